#include "core/data_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw FileError("Could not " + what + " " + path.string() + ": " + std::strerror(error) + ".", error);
}

// The part of a relative path that must stay inside the root.
fs::path checkedRelative(const fs::path& rel) {
    if (rel.is_absolute()) throw std::invalid_argument("The path " + rel.string() + " is not relative.");
    fs::path normal = rel.lexically_normal();
    if (normal == ".") return {};
    if (!normal.empty() && *normal.begin() == "..")
        throw std::invalid_argument("The path " + rel.string() + " climbs out of the data folder.");
    return normal;
}

// Parent folder and leaf of a relative path; the leaf of the root itself is empty.
struct Place {
    UniqueFd folder;
    std::string leaf;
};

DataRoot::Kind kindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return DataRoot::Kind::Link;
    if (S_ISDIR(st.st_mode)) return DataRoot::Kind::Folder;
    if (S_ISREG(st.st_mode)) return DataRoot::Kind::File;
    return DataRoot::Kind::Other;
}

std::vector<DataRoot::Entry> listFolder(int fd, const fs::path& shown) {
    std::vector<DataRoot::Entry> entries;
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) fail("list the folder", shown, errno);
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        int error = errno;
        ::close(copy);
        fail("list the folder", shown, error);
    }
    ::rewinddir(dir);
    while (struct dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        DataRoot::Kind kind = DataRoot::Kind::Missing;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) kind = kindOf(st);
        if (kind != DataRoot::Kind::Missing) entries.push_back({std::string(name), kind});
    }
    ::closedir(dir);
    return entries;
}

}  // namespace

DataRoot::DataRoot(const fs::path& root, bool create) : path_(fs::absolute(root).lexically_normal()) {
    std::string text = path_.string();
    if (text.size() > 1 && text.back() == '/') path_ = text.substr(0, text.size() - 1);
    if (create) {
        std::error_code ignored;
        fs::create_directories(path_, ignored);
    }
    fd_.reset(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_) fail("open the folder", path_, errno);
}

fs::path DataRoot::relative(const fs::path& absolute) const {
    fs::path rel = absolute.lexically_normal().lexically_relative(path_);
    if (rel.empty() || *rel.begin() == "..")
        throw std::invalid_argument("The path " + absolute.string() + " lies outside the data folder.");
    return rel == "." ? fs::path() : rel;
}

UniqueFd DataRoot::folder(const fs::path& rel, bool create) const {
    return walkFolder(fd_.get(), checkedRelative(rel), create, path_);
}

namespace {

Place placeIn(const DataRoot& root, const fs::path& rel, bool create) {
    fs::path normal = checkedRelative(rel);
    if (normal.empty()) throw std::invalid_argument("The data folder itself is not a file.");
    return Place{root.folder(normal.parent_path(), create), normal.filename().string()};
}

}  // namespace

DataRoot::Kind DataRoot::kind(const fs::path& rel) const {
    fs::path normal = checkedRelative(rel);
    if (normal.empty()) return Kind::Folder;
    UniqueFd parent;
    try {
        parent = folder(normal.parent_path());
    } catch (const FileError& error) {
        if (error.error == ENOENT || error.error == ENOTDIR) return Kind::Missing;
        throw;
    }
    struct stat st {};
    if (::fstatat(parent.get(), normal.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Kind::Missing;
        fail("read the status of", path_ / normal, errno);
    }
    return kindOf(st);
}

std::vector<DataRoot::Entry> DataRoot::list(const fs::path& rel) const {
    UniqueFd fd;
    try {
        fd = folder(rel);
    } catch (const FileError& error) {
        if (error.error == ENOENT || error.error == ENOTDIR) return {};
        throw;
    }
    return listFolder(fd.get(), path_ / rel);
}

std::optional<std::string> DataRoot::read(const fs::path& rel) const {
    Place place;
    try {
        place = placeIn(*this, rel, false);
    } catch (const FileError&) {
        return std::nullopt;
    }
    UniqueFd fd(::openat(place.folder.get(), place.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP) throw LinkRefused(linkRefusal(checkedRelative(rel)));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return readDescriptorWhole(fd.get());
}

void DataRoot::writeAtomic(const fs::path& rel, std::string_view data, const StepHook& hook) const {
    writeAtomic(
        rel, [data](const ChunkSink& sink) { sink(data); }, hook);
}

void DataRoot::writeAtomic(const fs::path& rel, const std::function<void(const ChunkSink&)>& produce,
                           const StepHook& hook) const {
    Place place = placeIn(*this, rel, false);
    writeFileAtomicAt(place.folder.get(), place.leaf, path_ / rel, produce, hook);
}

UniqueFd DataRoot::openFile(const fs::path& rel, int flags, int mode) const {
    Place place = placeIn(*this, rel, false);
    UniqueFd fd(::openat(place.folder.get(), place.leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
        if (errno == ELOOP) throw LinkRefused(linkRefusal(checkedRelative(rel)));
        fail("open", path_ / rel, errno);
    }
    return fd;
}

namespace {

// The file created (or truncated) and written whole, still open.
UniqueFd writtenWhole(const DataRoot& root, const fs::path& rel, std::string_view data) {
    UniqueFd fd = root.openFile(rel, O_WRONLY | O_CREAT | O_TRUNC);
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", root.path() / rel, errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return fd;
}

}  // namespace

void DataRoot::writeWhole(const fs::path& rel, std::string_view data, bool sync) const {
    UniqueFd fd = writtenWhole(*this, rel, data);
    if (sync && ::fdatasync(fd.get()) != 0) fail("flush", path_ / rel, errno);
    if (::close(fd.release()) != 0) fail("write", path_ / rel, errno);
}

void DataRoot::writeWhole(const fs::path& rel, std::string_view data, FlushBatch& flushes) const {
    flushes.add(writtenWhole(*this, rel, data), path_ / rel);
}

void DataRoot::remove(const fs::path& rel) const {
    Place place;
    try {
        place = placeIn(*this, rel, false);
    } catch (const FileError& error) {
        if (error.error == ENOENT) return;
        throw;
    }
    if (::unlinkat(place.folder.get(), place.leaf.c_str(), 0) == 0 || errno == ENOENT) return;
    if (errno == EISDIR && ::unlinkat(place.folder.get(), place.leaf.c_str(), AT_REMOVEDIR) == 0) return;
    fail("remove", path_ / rel, errno);
}

void removeTreeAt(int parent, const std::string& name, const fs::path& shown) {
    int opened = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        if (errno == ENOENT) return;
        // A file or a link: the entry itself goes, whatever a link points at.
        if (errno == ENOTDIR || errno == ELOOP) {
            if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) fail("remove", shown, errno);
            return;
        }
        fail("remove", shown, errno);
    }
    UniqueFd fd(opened);
    for (const DataRoot::Entry& entry : listFolder(fd.get(), shown)) {
        if (entry.kind == DataRoot::Kind::Folder) {
            removeTreeAt(fd.get(), entry.name, shown / entry.name);
        } else if (::unlinkat(fd.get(), entry.name.c_str(), 0) != 0 && errno != ENOENT) {
            fail("remove", shown / entry.name, errno);
        }
    }
    fd.reset();
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail("remove", shown, errno);
}

void DataRoot::removeAll(const fs::path& rel) const {
    Place place;
    try {
        place = placeIn(*this, rel, false);
    } catch (const FileError& error) {
        if (error.error == ENOENT || error.error == ENOTDIR) return;
        throw;
    }
    removeTreeAt(place.folder.get(), place.leaf, path_ / rel);
}

void DataRoot::rename(const fs::path& from, const fs::path& to) const {
    Place source = placeIn(*this, from, false);
    Place target = placeIn(*this, to, false);
    if (::renameat(source.folder.get(), source.leaf.c_str(), target.folder.get(), target.leaf.c_str()) != 0)
        fail("rename", path_ / from, errno);
}

void DataRoot::sync(const fs::path& rel) const {
    UniqueFd fd = folder(rel);
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        fail("flush folder", path_ / rel, errno);
}

}  // namespace qv
