#include "core/media_staging.h"

#include "core/data_root.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

namespace qv {

namespace fs = std::filesystem;

namespace {

// The seed is drawn once per process, so names are unlikely to meet an earlier run's leftovers;
// counter_ tells the files of one MediaStaging apart.
std::string token() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    return std::to_string(seed ^ static_cast<std::uint64_t>(::getpid()));
}

// Closes the descriptor and removes the half-written file unless the write was completed.
class PartFile {
public:
    PartFile(int folder, std::string name, int fd) : folder_(folder), name_(std::move(name)), fd_(fd) {}
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void write(const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category());
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    void finish() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw std::system_error(errno, std::generic_category());
    }
    void keep() { kept_ = true; }
    const std::string& name() const { return name_; }

private:
    int folder_;
    std::string name_;
    int fd_;
    bool kept_ = false;
};

// Bytes the staged files of the folder take already.
std::uint64_t stagedBytes(int folder) {
    std::uint64_t total = 0;
    int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0) ::close(copy);
        return 0;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            total += static_cast<std::uint64_t>(st.st_size);
    }
    ::closedir(dir);
    return total;
}

}  // namespace

MediaStaging::MediaStaging(fs::path dir, std::uint64_t limit, std::uint64_t totalLimit)
    : dir_(fs::absolute(dir).lexically_normal()), limit_(limit), totalLimit_(totalLimit) {}

std::string MediaStaging::receive(const std::string& displayName,
                                  const std::function<std::size_t(char*, std::size_t)>& read) {
    const std::string failed = "The picked file " + displayName + " could not be handed to the library";
    UniqueFd folder;
    try {
        DataRoot root(dir_.parent_path());
        folder = root.folder(dir_.filename(), true);
    } catch (const LinkRefused& refused) {
        throw StagingError(refused.what());
    } catch (const std::exception& error) {
        throw StagingError(failed + ": " + error.what());
    }
    const std::uint64_t already = stagedBytes(folder.get());

    std::string stem = "staged-" + token() + "-" + std::to_string(++counter_);
    std::string partName = stem + ".part";
    int fd =
        ::openat(folder.get(), partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw StagingError(failed + ": " + std::strerror(errno) + ".");
    PartFile part(folder.get(), partName, fd);

    std::vector<char> buffer(256 * 1024);
    std::uint64_t total = 0;
    try {
        for (;;) {
            std::size_t n = read(buffer.data(), buffer.size());
            if (n == 0) break;
            total += n;
            if (total > limit_)
                throw StagingError("The picked file " + displayName +
                                   " is larger than the library accepts (" +
                                   std::to_string(limit_ / (1024 * 1024)) + " MB at most).");
            if (already + total > totalLimit_)
                throw StagingError(
                    "The picked file " + displayName + " does not fit beside the files waiting for a save (" +
                    std::to_string(totalLimit_ / (1024 * 1024)) + " MB at most); save the pack first.");
            part.write(buffer.data(), n);
        }
        part.finish();
    } catch (const StagingError&) {
        throw;
    } catch (const std::exception& error) {
        throw StagingError(failed + ": " + error.what() + ".");
    }

    std::string finalName = stem + ".bin";
    if (::renameat(folder.get(), part.name().c_str(), folder.get(), finalName.c_str()) != 0)
        throw StagingError(failed + ": " + std::strerror(errno) + ".");
    part.keep();
    return (dir_ / finalName).string();
}

bool MediaStaging::holds(const std::string& path) const {
    fs::path candidate = fs::path(path).lexically_normal();
    if (candidate.parent_path() != dir_) return false;
    return candidate.extension() == ".bin";
}

void MediaStaging::release(const std::string& path) {
    if (!holds(path)) return;
    try {
        DataRoot(dir_.parent_path(), false).remove(dir_.filename() / fs::path(path).filename());
    } catch (const std::exception&) {
        // Left for the next start's clearing; a link in place of the folder is never followed.
    }
}

void MediaStaging::clear() {
    try {
        DataRoot(dir_.parent_path(), false).removeAll(dir_.filename());
    } catch (const std::exception&) {
    }
}

void MediaStaging::prune(const std::set<std::string>& keep) {
    std::set<std::string> kept;
    for (const std::string& path : keep)
        if (holds(path)) kept.insert(fs::path(path).filename().string());
    const std::string ours = "staged-" + token() + "-";
    try {
        // Reached like every other access: a link in place of the folder is never followed.
        DataRoot root(dir_.parent_path(), false);
        for (const DataRoot::Entry& entry : root.list(dir_.filename())) {
            if (entry.name.starts_with(ours) || kept.contains(entry.name)) continue;
            root.removeAll(dir_.filename() / entry.name);
        }
    } catch (const std::exception&) {
        // What cannot go now goes at a later start.
    }
}

}  // namespace qv
