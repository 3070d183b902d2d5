#pragma once
// Registration point of the library.* and package.* operations. Each runs on the serial library
// worker: register with table.addLibrary(name, requiredStringArgs, handler); a handler answers
// JSON or throws CommandError with one sentence. File paths coming from the UI must pass
// ctx.checkedPath(...); paths the user picked are already in ctx.scope.
#include "commands/command_table.h"
#include "commands/host_context.h"

namespace qv {

void registerLibraryCommands(CommandTable& table, HostContext& ctx);

}  // namespace qv
