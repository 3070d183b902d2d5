#pragma once
// The host's snake_case commands and the platform-free services (files), registered into one table.
#include "commands/command_table.h"
#include "commands/host_context.h"

namespace qv {

// get_app_local_data_dir, get_opened_urls and the commands whose behaviour arrives later.
void registerHostCommands(CommandTable& table, HostContext& ctx);

// download_owned_pack on the task pool. Progress goes out as "pack-download-progress" through
// ctx.emitEvent.
void registerDownloadCommands(CommandTable& table, HostContext& ctx);

// fs.* operations, every path checked against ctx.scope.
void registerFileCommands(CommandTable& table, HostContext& ctx);

// night.journal, night.read and night.clear: the night journal (main window only).
void registerNightCommands(CommandTable& table, HostContext& ctx);

// room.*: the room service for phones (start, stop, the phones' view, its teams). Its events
// ("room-joined", "room-status") go out through ctx.emitEvent.
void registerRoomCommands(CommandTable& table, HostContext& ctx);

// Everything that needs no window: host commands, files, library. The shell adds dialogs,
// windows and the opener on top.
void registerCoreCommands(CommandTable& table, HostContext& ctx);

}  // namespace qv
