#pragma once
// What each command answers, in TypeScript type notation: the source of the UI's generated
// command types (scripts/gen-command-types.mjs). Named shapes other than the ones below come from
// the UI's pack model (LibraryEntry, QuizPack).
#include "commands/command_table.h"

namespace qv {

// Describes the result of every command registerCoreCommands and declareShellServices declare;
// throws std::logic_error for a name the table does not have.
void describeResults(CommandTable& table);

}  // namespace qv
