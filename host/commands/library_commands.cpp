#include "commands/library_commands.h"

namespace qv {

void registerLibraryCommands(CommandTable&, HostContext&) {}

}  // namespace qv
