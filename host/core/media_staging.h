#pragma once
// Picked studio files on their way into the library: the page streams each one into a staging
// folder below the local data folder (off the main thread), and a save then names the staged
// copy instead of carrying the bytes. Staged files are removed once a save has stored them; the
// studio's draft names the ones unsaved work still needs, so at start a past run's files go
// unless the draft names them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

namespace qv {

struct StagingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class MediaStaging {
public:
    // Larger than any file the studio accepts, small enough that a runaway body cannot fill the disk.
    static constexpr std::uint64_t kDefaultLimit = 256ull * 1024 * 1024;
    // All staged files together: any number of files could otherwise fill the disk before a save.
    static constexpr std::uint64_t kDefaultTotalLimit = 2048ull * 1024 * 1024;

    // `dir` is a folder directly inside the local data folder; it is reached from there without
    // following a link.
    explicit MediaStaging(std::filesystem::path dir, std::uint64_t limit = kDefaultLimit,
                          std::uint64_t totalLimit = kDefaultTotalLimit);

    const std::filesystem::path& dir() const { return dir_; }

    // Reads `read` until it answers 0 and writes the bytes to a new staged file; answers its absolute
    // path. `read` fills at most `size` bytes and throws on a failing source. On any failure
    // (source, disk, over a limit, a link in place of the folder) nothing is left behind and StagingError
    // carries one sentence naming `displayName`.
    std::string receive(const std::string& displayName,
                        const std::function<std::size_t(char*, std::size_t)>& read);

    // True when `path` is a file directly inside the staging folder.
    bool holds(const std::string& path) const;
    // Removes a staged file; any other path is left alone.
    void release(const std::string& path);
    // Removes everything staged.
    void clear();
    // Removes what past runs staged, except the files named in `keep`; this run's files stay.
    void prune(const std::set<std::string>& keep);

private:
    std::filesystem::path dir_;
    std::uint64_t limit_;
    std::uint64_t totalLimit_;
    std::atomic<std::uint64_t> counter_{0};
};

}  // namespace qv
