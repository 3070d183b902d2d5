#pragma once
// SHA-256 digests of the published packages, cached beside them in "packs/.digests.json" and
// keyed by each file's size and modification time: a changed file is hashed again, an unchanged
// one never. The cache file is only an optimisation; deleting it costs one re-hash at start.
#include <sys/stat.h>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace qvsvc {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

class DigestCache {
public:
    explicit DigestCache(std::string packsDir);

    // Loads the cache file, hashes every package whose stamp changed, drops vanished ones and
    // writes the cache back. Answers the number of packages hashed.
    int refreshAll();

    // The digest of the open file `fd` named `name` with stamp `stamp`: from the cache when the
    // stamp matches, otherwise hashed from the descriptor (its offset is left unspecified).
    std::string digestOf(const std::string& name, int fd, const FileStamp& stamp);

    std::string cachePath() const { return dir_ + "/.digests.json"; }

private:
    struct Entry {
        FileStamp stamp;
        std::string sha256;
    };
    void save();  // caller holds mutex_

    std::string dir_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

FileStamp stampOf(const struct stat& st);

}  // namespace qvsvc
