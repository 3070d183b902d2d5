#include "commands/host_context.h"

#include <filesystem>
#include <system_error>

#include "core/app_identity.h"

namespace qv {

HostContext::HostContext(std::string dir, std::function<void(std::function<void()>)> post,
                         unsigned taskThreads)
    : localDataDir(std::move(dir)),
      staging(std::filesystem::path(localDataDir) / "studio-staging"),
      postToMain(std::move(post)),
      libraryWorker_(std::make_unique<SerialWorker>()),
      tasks_(std::make_unique<TaskPool>(taskThreads)) {
    if (!localDataDir.empty()) {
        scope.allowTree(localDataDir);
        // The phones' answers are appended one by one between the room's snapshots.
        journal_ = std::make_unique<NightJournal>(
            localDataDir, std::map<std::string, NightJournal::Replay>{{"phones", room::replayAnswer}});
    }
}

void HostContext::shutdown() {
    quitting = true;
    if (room) room->stop();
    libraryWorker_->shutdown();
    tasks_->shutdown();
}

void HostContext::allowPicked(const std::string& path) {
    std::error_code ec;
    // With `ec` a missing path does not throw; it counts as a file and is allowed by itself.
    if (std::filesystem::is_directory(path, ec))
        scope.allowTree(path);
    else
        scope.allowPath(path);
}

namespace {

std::string absoluteOf(const std::string& path, const std::string& baseDir, const std::string& localDataDir) {
    if (baseDir == "appLocalData" && !path.empty() && path[0] != '/') {
        if (localDataDir.empty()) throw CommandError(PathScope::refusal(path));
        return (std::filesystem::path(localDataDir) / path).string();
    }
    if (!baseDir.empty() && baseDir != "appLocalData")
        throw CommandError("The base folder " + baseDir + " is not known.");
    return path;
}

}  // namespace

std::string HostContext::checkedPath(const std::string& path, const std::string& baseDir) const {
    auto resolved = PathScope::resolve(absoluteOf(path, baseDir, localDataDir));
    if (!resolved || !scope.allowsResolved(*resolved)) throw CommandError(PathScope::refusal(path));
    return *resolved;
}

std::string HostContext::checkedEntry(const std::string& path, const std::string& baseDir) const {
    std::filesystem::path full =
        std::filesystem::path(absoluteOf(path, baseDir, localDataDir)).lexically_normal();
    std::string leaf = full.filename().string();
    if (leaf.empty() || leaf == "." || leaf == ".." || !full.is_absolute()) return checkedPath(path, baseDir);
    auto parent = PathScope::resolve(full.parent_path().string());
    if (!parent) throw CommandError(PathScope::refusal(path));
    std::string entry = (std::filesystem::path(*parent) / leaf).string();
    if (!scope.allowsResolved(entry)) throw CommandError(PathScope::refusal(path));
    return entry;
}

std::string localDataDirFor(const std::string& xdgDataHome, const std::string& home) {
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    if (!xdgDataHome.empty() && xdgDataHome[0] == '/')
        base = xdgDataHome;
    else if (!home.empty() && home[0] == '/')
        base = std::filesystem::path(home) / ".local/share";
    else
        return {};
    // With no XDG value and home "/home/u" this gives "/home/u/.local/share/com.quorvane.host".
    return (base / std::string(kIdentifier)).lexically_normal().string();
}

}  // namespace qv
