#include "core/media_staging.h"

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
    PartFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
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
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    int fd_;
    bool kept_ = false;
};

}  // namespace

MediaStaging::MediaStaging(fs::path dir, std::uint64_t limit) : dir_(std::move(dir)), limit_(limit) {}

std::string MediaStaging::receive(const std::string& displayName,
                                  const std::function<std::size_t(char*, std::size_t)>& read) {
    const std::string failed = "The picked file " + displayName + " could not be handed to the library";
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) throw StagingError(failed + ": " + ec.message() + ".");

    std::string stem = "staged-" + token() + "-" + std::to_string(++counter_);
    fs::path partPath = dir_ / (stem + ".part");
    int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw StagingError(failed + ": " + std::strerror(errno) + ".");
    PartFile part(partPath, fd);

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
            part.write(buffer.data(), n);
        }
        part.finish();
    } catch (const StagingError&) {
        throw;
    } catch (const std::exception& error) {
        throw StagingError(failed + ": " + error.what() + ".");
    }

    fs::path finalPath = dir_ / (stem + ".bin");
    fs::rename(part.path(), finalPath, ec);
    if (ec) throw StagingError(failed + ": " + ec.message() + ".");
    part.keep();
    return fs::absolute(finalPath).lexically_normal().string();
}

bool MediaStaging::holds(const std::string& path) const {
    fs::path candidate = fs::path(path).lexically_normal();
    fs::path folder = fs::absolute(dir_).lexically_normal();
    if (candidate.parent_path() != folder) return false;
    return candidate.extension() == ".bin";
}

void MediaStaging::release(const std::string& path) {
    if (!holds(path)) return;
    std::error_code ec;
    fs::remove(path, ec);
}

void MediaStaging::clear() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void MediaStaging::prune(const std::set<std::string>& keep) {
    std::set<fs::path> kept;
    for (const std::string& path : keep)
        if (holds(path)) kept.insert(fs::path(path).lexically_normal());
    const std::string ours = "staged-" + token() + "-";
    const fs::path folder = fs::absolute(dir_).lexically_normal();
    std::error_code ec;
    std::vector<fs::path> gone;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path().lexically_normal();
        if (path.filename().string().starts_with(ours) || kept.contains(path)) continue;
        gone.push_back(path);
    }
    for (const fs::path& path : gone) fs::remove_all(path, ec);
}

}  // namespace qv
