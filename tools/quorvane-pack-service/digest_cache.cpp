/*
 * Keeps the SHA-256 digests of one folder's .qvquiz files in memory and in a JSON file beside
 * them. refreshAll reconciles that file with the folder, digestOf answers for one open file, and
 * both write through save. A digest is reused only while the file's size and modification time
 * equal the stamp stored with it. The entries are shared between threads and guarded by mutex_.
 */
#include "digest_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/sha256.h"

namespace qvsvc {

namespace fs = std::filesystem;

FileStamp stampOf(const struct stat& st) {
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns become 2000000005.
    return {static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

DigestCache::DigestCache(std::string packsDir) : dir_(std::move(packsDir)) {}

int DigestCache::refreshAll() {
    std::lock_guard lock(mutex_);
    std::map<std::string, Entry> cached;
    {
        std::ifstream in(cachePath());
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions off, a missing or damaged cache parses to a discarded value that is no
        // object, so cached stays empty and every package is hashed.
        auto doc = nlohmann::json::parse(text.str(), nullptr, false);
        if (doc.is_object() && doc.contains("files") && doc["files"].is_object()) {
            for (auto& [name, v] : doc["files"].items()) {
                if (!v.is_object() || !v.value("sha256", nlohmann::json()).is_string()) continue;
                cached[name] = {{v.value("size", std::uint64_t{0}), v.value("mtimeNs", std::int64_t{0})},
                                v["sha256"].get<std::string>()};
            }
        }
    }
    int hashed = 0;
    std::map<std::string, Entry> fresh;
    std::error_code ec;
    // The error code keeps a missing folder from throwing; the loop then has nothing to visit.
    for (const auto& item : fs::directory_iterator(dir_, ec)) {
        std::string name = item.path().filename().string();
        if (item.path().extension() != ".qvquiz") continue;
        int fd = ::open(item.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Asks the descriptor, not the path, so stamp and digest describe the same file even if
        // the name is replaced meanwhile.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            FileStamp stamp = stampOf(st);
            auto it = cached.find(name);
            // A SHA-256 digest is 64 hex digits; a cached text of another length is hashed anew.
            if (it != cached.end() && it->second.stamp == stamp && it->second.sha256.size() == 64) {
                fresh[name] = it->second;
            } else {
                std::string digest = qv::sha256OfFd(fd);
                if (!digest.empty()) {
                    fresh[name] = {stamp, digest};
                    ++hashed;
                }
            }
        }
        ::close(fd);
    }
    // The size comparison catches packages that vanished when nothing was hashed: two cached and
    // one found still rewrites the file.
    bool changed = hashed > 0 || fresh.size() != cached.size();
    entries_ = std::move(fresh);
    if (changed) save();
    return hashed;
}

std::string DigestCache::digestOf(const std::string& name, int fd, const FileStamp& stamp) {
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(name);
        if (it != entries_.end() && it->second.stamp == stamp) return it->second.sha256;
    }
    // Hashed outside the lock so other packages keep being served meanwhile.
    ::lseek(fd, 0, SEEK_SET);
    std::string digest = qv::sha256OfFd(fd);
    // An empty digest means the hashing failed; it is handed back but not stored, so the next call
    // tries again.
    if (digest.empty()) return digest;
    std::lock_guard lock(mutex_);
    entries_[name] = {stamp, digest};
    save();
    return digest;
}

void DigestCache::save() {
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [name, e] : entries_)
        files[name] = {{"size", e.stamp.size}, {"mtimeNs", e.stamp.mtimeNs}, {"sha256", e.sha256}};
    nlohmann::json doc = {{"files", files}};
    // Several instances may share the folder: each writes its own temporary name, then renames,
    // so a reader sees one whole cache file or another, never a mix.
    std::string tmp = cachePath() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << doc.dump(2) << "\n";
        if (!out) {
            std::remove(tmp.c_str());
            return;  // a read-only folder only costs re-hashing at the next start
        }
    }
    if (std::rename(tmp.c_str(), cachePath().c_str()) != 0) std::remove(tmp.c_str());
}

}  // namespace qvsvc
