#pragma once
// The signatures of the services that need a window (dialog.*, window.*, opener.*, event.*,
// app.info). They are declared here, without GTK, so the command table is complete wherever it is
// built (the table dump, the tests); the shell gives each its handler with CommandTable::implement.
#include "commands/command_table.h"

namespace qv {

// Until the shell implements one, each answers that it needs the app's window.
void declareShellServices(CommandTable& table);

}  // namespace qv
