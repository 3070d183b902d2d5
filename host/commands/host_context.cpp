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
    if (!localDataDir.empty()) scope.allowTree(localDataDir);
}

void HostContext::shutdown() {
    quitting = true;
    libraryWorker_->shutdown();
    tasks_->shutdown();
}

void HostContext::allowPicked(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        scope.allowTree(path);
    else
        scope.allowPath(path);
}

std::string HostContext::checkedPath(const std::string& path, const std::string& baseDir) const {
    std::string full = path;
    if (baseDir == "appLocalData" && !path.empty() && path[0] != '/') {
        if (localDataDir.empty()) throw CommandError(PathScope::refusal(path));
        full = (std::filesystem::path(localDataDir) / path).string();
    } else if (!baseDir.empty() && baseDir != "appLocalData") {
        throw CommandError("The base folder " + baseDir + " is not known.");
    }
    auto resolved = PathScope::resolve(full);
    if (!resolved || !scope.allows(*resolved)) throw CommandError(PathScope::refusal(path));
    // Work on the lexically normalised form; the scope check above already followed the links.
    std::string normal = std::filesystem::path(full).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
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
    return (base / std::string(kIdentifier)).lexically_normal().string();
}

}  // namespace qv
