#pragma once
// Registration point of the library.* and package.* operations. Each runs on the serial library
// worker: register with table.addLibrary(name, requiredStringArgs, handler); a handler answers
// JSON or throws CommandError with one sentence. File paths coming from the UI must pass
// ctx.checkedPath(...); paths the user picked are already in ctx.scope.
#include "commands/command_table.h"
#include "commands/host_context.h"

namespace qv {

void registerLibraryCommands(CommandTable& table, HostContext& ctx);

// The sentence a failure of the library engine reaches the page as: its own sentence when it has
// one, else "<doing>: " and what a failing system call means for the user (no path, no errno
// name, no C++ type). `doing` is how the sentence starts, as "Could not save the pack".
std::string plainFailure(std::string_view doing, const std::exception& failure);

}  // namespace qv
