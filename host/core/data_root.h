#pragma once
// The local data folder as one held descriptor. Every path below it is walked from that
// descriptor one component at a time, never following a symbolic link at any level, so a link
// another program plants at any folder of the data folder can neither redirect a read, a write,
// a rename nor a removal. The path up to the data folder itself may hold links (a linked home
// folder is the user's own choice).
//
// Paths given to the member functions are relative to the root ("" is the root itself) and may
// not climb out of it. A link met on the way throws LinkRefused with the sentence the user sees;
// a failing system call throws FileError with one sentence.
#include "core/atomic_file.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class DataRoot {
public:
    // Opens `root` (creating it and its parents when `create`).
    explicit DataRoot(const fs::path& root, bool create = true);

    const fs::path& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // `absolute` lexically below the root as a relative path; throws for a path outside it.
    fs::path relative(const fs::path& absolute) const;

    enum class Kind { Missing, File, Folder, Link, Other };
    struct Entry {
        std::string name;
        Kind kind;
    };

    // The folder `rel`; `create` makes missing folders on the way.
    UniqueFd folder(const fs::path& rel, bool create = false) const;
    // What `rel` is, without following it; a link on the way to it throws LinkRefused.
    Kind kind(const fs::path& rel) const;
    bool isFolder(const fs::path& rel) const { return kind(rel) == Kind::Folder; }
    bool isFile(const fs::path& rel) const { return kind(rel) == Kind::File; }
    bool exists(const fs::path& rel) const { return kind(rel) != Kind::Missing; }
    // The folder's entries in listing order; empty when it is missing.
    std::vector<Entry> list(const fs::path& rel) const;

    // The whole file, or nullopt when it is missing or unreadable.
    std::optional<std::string> read(const fs::path& rel) const;
    // The one atomic write (see writeFileAtomic); the parent folder must exist.
    void writeAtomic(const fs::path& rel, std::string_view data, const StepHook& hook = {}) const;
    void writeAtomic(const fs::path& rel, const std::function<void(const ChunkSink&)>& produce,
                     const StepHook& hook = {}) const;
    // Creates or truncates the file and writes it whole; `sync` flushes it before returning.
    void writeWhole(const fs::path& rel, std::string_view data, bool sync) const;
    // The same, with the flush left to `flushes`.
    void writeWhole(const fs::path& rel, std::string_view data, FlushBatch& flushes) const;
    // Opens a file with `flags` (O_NOFOLLOW is always added); throws FileError when it cannot.
    UniqueFd openFile(const fs::path& rel, int flags, int mode = 0644) const;

    // Removes a file or a link (never its target); a missing entry is no error.
    void remove(const fs::path& rel) const;
    // Removes `rel` with everything below it; links inside are removed, never followed.
    void removeAll(const fs::path& rel) const;
    // Renames within the root, replacing a file or empty folder at `to`.
    void rename(const fs::path& from, const fs::path& to) const;
    // Flushes a folder's entries to disk.
    void sync(const fs::path& rel) const;

private:
    fs::path path_;
    UniqueFd fd_;
};

// Removes the entry `name` of the folder `parent` with everything below it, never following a
// link. A missing entry is no error. `shown` names it in a failure.
void removeTreeAt(int parent, const std::string& name, const fs::path& shown);

}  // namespace qv
