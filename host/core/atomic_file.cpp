#include "core/atomic_file.h"

#include "core/serial_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <random>

namespace qv {

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw FileError("Could not " + what + " " + path.string() + ": " + std::strerror(error) + ".", error);
}

void step(const StepHook& hook, std::string_view name) {
    if (hook) hook(name);
}

void writeAll(int fd, std::string_view data, const fs::path& path) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // write() may take less than asked: if it takes 4 of 10 bytes, the next round starts at
        // the fifth with 6 left.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", path, errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

bool isLinkAt(int dirfd, const char* name) {
    struct stat st {};
    return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The part of `path` below `root`, or an empty path when it does not lie inside it.
fs::path below(const fs::path& root, const fs::path& path) {
    // With root "/lib", "/lib/a/../b" gives "b", while "/lib/../etc" gives "../etc" and is
    // rejected.
    fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") return {};
    return rel;
}

std::string temporaryName(const fs::path& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string name(1, '.');
    name.append(target.filename().string()).append(".tmp-");
    uint64_t bits = random();
    for (int i = 0; i < 12; ++i, bits >>= 4) name += digits[bits & 15];
    return name;
}

// Parent folder and file name of a path to open below `root` (or anywhere when it is empty).
struct Place {
    UniqueFd folder;
    std::string leaf;
};

Place placeOf(const fs::path& path, const fs::path& root, bool create) {
    fs::path parent = path.parent_path();
    return Place{openFolder(parent.empty() ? fs::path(".") : parent, root, create), path.filename().string()};
}

}  // namespace

std::string plainCause(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT: return "the disk is full; free some space and try again.";
        case EACCES:
        case EPERM:
            return "the app is not allowed to write there; check the folder's permissions and try again.";
        case EROFS: return "the disk is read-only; make it writable or choose another place and try again.";
        case ENAMETOOLONG: return "a file name is too long; choose a shorter name and try again.";
        case ENOENT:
        case ENOTDIR: return "a folder it needs is missing; restart the app and try again.";
        case EIO: return "the disk reported a fault; check the disk and try again.";
        case EMFILE:
        case ENFILE: return "too many files are open; close other programs and try again.";
        default: return "the file system refused it; try again.";
    }
}

std::string linkRefusal(const fs::path& shown) {
    return "The library does not follow the symbolic link " + shown.generic_string() + ".";
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

UniqueFd walkFolder(int base, const fs::path& rel, bool create, const fs::path& shownBase) {
    UniqueFd fd(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    if (!fd) fail("open the folder", shownBase, errno);
    fs::path walked;
    for (const fs::path& part : rel) {
        if (part == "." || part.empty()) continue;
        if (part == "..") throw std::runtime_error("The folder " + rel.string() + " climbs out of its root.");
        walked /= part;
        const char* name = part.c_str();
        int next = ::openat(fd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd.get(), name, 0755) != 0 && errno != EEXIST)
                fail("create the folder", shownBase / walked, errno);
            next = ::openat(fd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            int error = errno;
            if (error == ELOOP || isLinkAt(fd.get(), name)) throw LinkRefused(linkRefusal(walked));
            fail("open the folder", shownBase / walked, error);
        }
        fd.reset(next);
    }
    return fd;
}

UniqueFd openFolder(const fs::path& dir, const fs::path& root, bool create) {
    if (root.empty()) {
        UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) fail("open the folder", dir, errno);
        return fd;
    }
    fs::path rel = dir.lexically_normal() == root.lexically_normal() ? fs::path(".") : below(root, dir);
    if (rel.empty())
        throw std::runtime_error("The folder " + dir.string() + " lies outside " + root.string() + ".");
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) fail("open the folder", root, errno);
    return walkFolder(fd.get(), rel, create, root);
}

void writeFileWhole(const fs::path& path, std::string_view data, bool sync, const fs::path& root) {
    Place place = placeOf(path, root, false);
    // O_TRUNC empties the target at once, so an interrupted write leaves it short; writeFileAtomic
    // keeps the old content until its rename.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (root.empty() ? 0 : O_NOFOLLOW);
    UniqueFd fd(::openat(place.folder.get(), place.leaf.c_str(), flags, 0644));
    if (!fd) {
        if (!root.empty() && errno == ELOOP) throw LinkRefused(linkRefusal(below(root, path)));
        fail("create", path, errno);
    }
    writeAll(fd.get(), data, path);
    if (sync && ::fdatasync(fd.get()) != 0) fail("flush", path, errno);
    // close() can report a delayed write error, so it is checked; release() keeps the destructor
    // from closing the descriptor again.
    if (::close(fd.release()) != 0) fail("write", path, errno);
}

void FlushBatch::add(UniqueFd fd, const fs::path& path) {
    // Only starts the write-back (it does not wait, nor flush the disk's cache): wait() does that.
    ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    pending_.push_back({std::move(fd), path});
    if (pending_.size() >= 256) wait();
}

void FlushBatch::wait() {
    std::vector<Pending> pending;
    pending.swap(pending_);
    runShared(pool_, pending.size(), [&](size_t i) {
        Pending& file = pending[i];
        if (::fdatasync(file.fd.get()) != 0) fail("flush", file.path, errno);
        if (::close(file.fd.release()) != 0) fail("write", file.path, errno);
    });
}

std::optional<std::string> readFileWhole(const fs::path& path, const fs::path& root) {
    UniqueFd fd;
    if (root.empty()) {
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    } else {
        Place place;
        try {
            place = placeOf(path, root, false);
        } catch (const LinkRefused&) {
            throw;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        fd.reset(::openat(place.folder.get(), place.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd && errno == ELOOP) throw LinkRefused(linkRefusal(below(root, path)));
    }
    if (!fd) return std::nullopt;
    return readDescriptorWhole(fd.get());
}

std::optional<std::string> readDescriptorWhole(int fd) {
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

void writeFileAtomic(const fs::path& path, std::string_view data, const StepHook& hook,
                     const fs::path& root) {
    writeFileAtomic(
        path, [data](const ChunkSink& sink) { sink(data); }, hook, root);
}

void writeFileAtomic(const fs::path& path, const std::function<void(const ChunkSink&)>& produce,
                     const StepHook& hook, const fs::path& root) {
    Place place = placeOf(path, root, false);
    writeFileAtomicAt(place.folder.get(), place.leaf, path, produce, hook);
}

void writeFileAtomicAt(int dir, const std::string& leaf, const fs::path& path,
                       const std::function<void(const ChunkSink&)>& produce, const StepHook& hook) {
    std::string tmp;
    UniqueFd fd;
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        tmp = temporaryName(fs::path(leaf));
        fd.reset(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd && errno != EEXIST) fail("create a file beside", path, errno);
    }
    if (!fd) fail("create a file beside", path, EEXIST);
    try {
        produce([&](std::string_view piece) { writeAll(fd.get(), piece, path); });
        step(hook, "tmp-written");
        // A replaced file keeps its permissions (a link there is replaced, never followed).
        struct stat old {};
        if (::fstatat(dir, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd.get(), old.st_mode & 07777);
        if (::fsync(fd.get()) != 0) fail("flush", path, errno);
        if (::close(fd.release()) != 0) fail("write", path, errno);
        step(hook, "tmp-synced");
        // rename() replaces the target in one step: there is never a moment without it.
        if (::renameat(dir, tmp.c_str(), dir, leaf.c_str()) != 0) fail("replace", path, errno);
        step(hook, "renamed");
        if (::fsync(dir) != 0 && errno != EINVAL && errno != ENOTSUP)
            fail("flush folder", path.parent_path(), errno);
        step(hook, "dir-synced");
    } catch (...) {
        fd.reset();
        ::unlinkat(dir, tmp.c_str(), 0);
        throw;
    }
}

bool isAtomicTemporaryName(std::string_view name) {
    size_t mark = name.rfind(".tmp-");
    // 5 is the length of ".tmp-" and 12 the number of digits from temporaryName; the digits
    // themselves are not checked.
    return name.starts_with(".") && mark != std::string_view::npos && name.size() - mark == 5 + 12;
}

bool isAtomicTemporaryNameOf(std::string_view name, std::string_view target) {
    std::string prefix(1, '.');
    prefix.append(target).append(".tmp-");
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 12) return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    // Follows links, unlike pathExists: a link to a folder counts as a folder.
    return fs::is_directory(path, error);
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace qv
