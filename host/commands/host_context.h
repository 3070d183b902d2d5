#pragma once
// What every command can reach: the local data folder, the path scope, the opened-file list, the
// serial library worker and the task pool, and the way back to the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "core/media_staging.h"
#include "core/night_journal.h"
#include "core/opened_urls.h"
#include "core/path_scope.h"
#include "core/serial_worker.h"
#include "room/room_service.h"

namespace qv {

struct HostContext {
    // `localDataDir` must be absolute; it is allowed in the scope with everything below it.
    HostContext(std::string localDataDir, std::function<void(std::function<void()>)> postToMain,
                unsigned taskThreads = 4);
    // Running downloads are told to stop first, so quitting never waits for a slow transfer.
    ~HostContext() { quitting = true; }
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    // Set while the host shuts down; long task-pool work checks it.
    std::atomic<bool> quitting{false};

    // $XDG_DATA_HOME/com.quorvane.host (never created here); empty with `localDataDirError` set
    // when it cannot be resolved.
    std::string localDataDir;
    std::string localDataDirError;

    PathScope scope;
    OpenedUrls openedUrls;
    // The program and the arguments it was started with, file arguments made absolute the way
    // the open request names them (get_cli_args).
    std::vector<std::string> commandLine;
    // Picked studio files streamed in by the page, below the local data folder.
    MediaStaging staging;

    // Runs a function on the main thread (g_main_context_invoke in the app; a queue in tests).
    std::function<void(std::function<void()>)> postToMain;

    // Sends an event to every page; callable from any thread (the shell hands it to the main
    // thread). Unset without a window: events are dropped.
    std::function<void(const std::string& event, const Json& payload)> emitEvent;

    // At the end of the app, after the main loop: `quitting` is set first, so running downloads
    // stop at once instead of being waited for; then the library worker and the task pool finish
    // the job each thread is running and drop what has not started; nothing is run after.
    void shutdown();

    // Hands an address to the system's default handler and reports, on the main thread, whether
    // the hand-over worked. Unset: nothing can be opened.
    std::function<void(const std::string& url, std::function<void(bool opened)> done)> openAddress;

    // The night journal in the local data folder; null when that folder cannot be resolved.
    NightJournal* nightJournal() { return journal_.get(); }

    // The phone page's files for the room service (the shell serves them from the compiled-in
    // resources). Unset: the room service serves nothing but its socket.
    room::AssetLookup phoneAssets;
    // The room service, made on the first room.start; it listens only while phone answers are on.
    std::shared_ptr<room::RoomService> room;

    SerialWorker& libraryWorker() { return *libraryWorker_; }
    TaskPool& tasks() { return *tasks_; }

    // Paths the user picked, dropped or opened: a file by itself, a folder with everything below.
    void allowPicked(const std::string& path);
    void allowPath(const std::string& path) { scope.allowPath(path); }

    // The path the UI named (relative paths are taken against the local data folder when
    // `baseDir` is "appLocalData") with every link of its existing part resolved; throws
    // CommandError with the refusal sentence when that lies outside the scope. The answer holds
    // no link: open it with openChecked() and friends, which follow none, so a folder swapped for
    // a link after the check can never redirect the use.
    std::string checkedPath(const std::string& path, const std::string& baseDir = {}) const;
    // The same for an operation on the entry itself (write, remove, rename): the parent folder
    // resolved, the last name kept as given, so a link there is replaced or removed, never followed.
    std::string checkedEntry(const std::string& path, const std::string& baseDir = {}) const;

private:
    std::unique_ptr<NightJournal> journal_;
    std::unique_ptr<SerialWorker> libraryWorker_;
    std::unique_ptr<TaskPool> tasks_;
};

// The local data folder for an XDG data home ("" means unset: ~/.local/share), or nothing.
std::string localDataDirFor(const std::string& xdgDataHome, const std::string& home);

}  // namespace qv
