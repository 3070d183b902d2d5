#pragma once
// The set of paths the UI's file operations may touch: the local data folder and everything below
// it, plus what the user picked, dropped or opened during this run. Thread-safe: the library worker
// checks paths too.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// Component-wise "is below or equal" of two normalised absolute paths: /a/bc is not below /a/b.
bool isWithinTree(const std::string& path, const std::string& root);

class PathScope {
public:
    // A folder allowed with everything below it (the data folder, a dropped folder).
    void allowTree(const std::string& path);
    // One path allowed by itself (a picked or opened file, a save target).
    void allowPath(const std::string& path);

    // True when the path, made absolute, normalised and with links of its existing part resolved,
    // is an allowed path or lies below an allowed tree. Relative paths are never allowed.
    bool allows(const std::string& path) const;
    // The same for a path already in its resolved form (nothing is resolved again).
    bool allowsResolved(const std::string& resolved) const;

    // The refusal the UI receives for a path outside the scope.
    static std::string refusal(const std::string& path);

    // Lexically normalised absolute form with the links of the longest existing prefix resolved;
    // nothing when the path is relative or empty.
    static std::optional<std::string> resolve(const std::string& path);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> trees_;
    std::vector<std::string> paths_;
};

}  // namespace qv
