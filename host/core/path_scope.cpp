#include "core/path_scope.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qv {

bool isWithinTree(const std::string& path, const std::string& root) {
    if (path == root) return true;
    // The root folder ends in the separator itself, so the general test below, which wants a slash
    // right after the root's text, would miss /etc.
    if (root == "/") return !path.empty() && path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

std::optional<std::string> PathScope::resolve(const std::string& path) {
    // Calls that take a C string stop at a NUL, so such a path could be checked as one name and
    // opened as another.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    fs::path p(path);
    if (!p.is_absolute()) return std::nullopt;
    std::error_code ec;
    // weakly_canonical resolves links of the part that exists, so a link inside an allowed folder
    // cannot lead the check outside it; the rest is normalised lexically.
    fs::path resolved = fs::weakly_canonical(p.lexically_normal(), ec);
    if (ec) resolved = p.lexically_normal();
    // Trailing slashes go, so a tree given as /data/ is stored as /data and isWithinTree() finds
    // its separator.
    std::string s = resolved.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

void PathScope::allowTree(const std::string& path) {
    auto r = resolve(path);
    if (!r) return;
    std::lock_guard lock(mutex_);
    if (std::find(trees_.begin(), trees_.end(), *r) == trees_.end()) trees_.push_back(*r);
}

void PathScope::allowPath(const std::string& path) {
    auto r = resolve(path);
    if (!r) return;
    std::lock_guard lock(mutex_);
    if (std::find(paths_.begin(), paths_.end(), *r) == paths_.end()) paths_.push_back(*r);
}

bool PathScope::allows(const std::string& path) const {
    auto r = resolve(path);
    return r && allowsResolved(*r);
}

bool PathScope::allowsResolved(const std::string& resolved) const {
    std::lock_guard lock(mutex_);
    for (const auto& t : trees_)
        if (isWithinTree(resolved, t)) return true;
    return std::find(paths_.begin(), paths_.end(), resolved) != paths_.end();
}

std::string PathScope::refusal(const std::string& path) {
    return "The app is not allowed to access " + path + ".";
}

}  // namespace qv
