#pragma once
// The .qvquiz package: a ZIP of manifest.json, quiz.json and media/. Reading unpacks into an
// in-memory entry table with the installation limits enforced while inflating; writing deflates
// (archive_writer.cpp).
#include "core/json_io.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

// A failure whose message is the one sentence the user sees.
struct LibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PackageLimits {
    size_t maxEntries = 500;
    uint64_t maxBytes = 52428800;  // per entry and for all entries together
    // Folders an installation creates, named or implied by the entries' names.
    size_t maxFolders = 500;
    // Entries of any kind an archive may hold before it is read at all (room for the "__MACOSX"
    // twin a Mac adds to each file and folder).
    size_t maxArchiveEntries() const { return 2 * (maxEntries + maxFolders); }
};

struct PackageEntry {
    std::string name;
    std::string data;
    // False when the total limit was passed before this entry was reached: its size is unknown
    // and it holds no bytes (the package cannot be installed anyway).
    bool inflated = true;
    // Known to inflate past the per-entry limit (its bytes are not kept).
    bool tooLarge = false;
    bool isDirectory() const { return inflated && data.empty() && !name.empty() && name.back() == '/'; }
};

// Entry table in archive order; a name given twice keeps its first place and its later bytes.
class PackageEntries {
public:
    void set(std::string name, std::string data, bool inflated = true);
    const PackageEntry* find(std::string_view name) const;
    bool erase(std::string_view name);
    void markTooLarge(size_t position);
    void markTooLarge(const PackageEntry* entry);
    // Frees the bytes of an entry about to be replaced by a later one of the same name.
    void releaseData(std::string_view name);
    // Removes `prefix` from every name that starts with it, moving (never copying) the bytes, and
    // drops the entry named `prefix` itself.
    void stripPrefix(const std::string& prefix);
    const std::vector<PackageEntry>& items() const { return items_; }
    size_t size() const { return items_.size(); }
    // Set when inflation stopped because all entries together passed the size limit.
    bool totalExceeded = false;

private:
    void reindex();
    std::vector<PackageEntry> items_;
    std::unordered_map<std::string, size_t> index_;
};

// Reads every entry of an archive (file or bytes), drops "__MACOSX" and ".DS_Store" entries and
// flattens a single top folder. Throws LibraryError with the archive reader's text when unreadable.
// With `walkFrom`, the file is opened from there without following a link at any level.
PackageEntries unpackArchiveFile(const std::filesystem::path& file, const PackageLimits& limits = {},
                                 const std::filesystem::path& walkFrom = {});
PackageEntries unpackArchiveBytes(std::string_view bytes, const PackageLimits& limits = {});

// What opening a package answers: the entries plus the manifest's name and id (null when the
// id is not a string). Throws LibraryError for a missing document or manifest name.
struct OpenedPackage {
    PackageEntries entries;
    std::string name;
    Json id;
};
OpenedPackage openPackage(PackageEntries entries);

// Outcome of every installation check that does not need the library.
struct CheckedPackage {
    Json document;                 // quiz.json cleaned of resolvedMedia
    bool documentChanged = false;  // false: the stored bytes of quiz.json may be kept as they are
    Json manifest;
    std::string packageId;  // trimmed manifest id
};
// Runs the path, size, document, question and manifest checks in their order and refuses
// built-in ids (also for `requestedId`). Throws LibraryError with the first failing message.
// `refuseBuiltInIds` false serves only the build of the built-in packs themselves.
CheckedPackage checkPackage(const PackageEntries& entries, const std::optional<std::string>& requestedId,
                            const PackageLimits& limits = {}, bool refuseBuiltInIds = true);

bool isBuiltInPackId(std::string_view id);

class TaskPool;

// One entry of an archive being written: bytes in memory, or a file read while writing.
struct ArchiveItem {
    std::string name;
    std::string data;
    std::filesystem::path file;  // used when not empty
};
// What one compression job reads at most; larger entries are compressed in chunks of this size.
inline constexpr size_t kArchiveChunkSize = size_t{1} << 20;
// Writes the items in order as a ZIP archive, replacing `target` through the atomic write (a
// unique temporary name, removed on every failure). Each entry is deflated, or stored when DEFLATE
// would not make it smaller. Entries are compressed on `pool` (and on the calling thread, which
// writes them in order); without one, on the calling thread alone. Item files are read below
// `confineTo` without following links when it is given. `fixedTime` (Unix seconds, taken as UTC)
// stamps every entry, for archives that must come out byte-identical from the same sources.
// The target's folders are walked from `targetWalkFrom` without following links when it is given.
// `chunkSize` 0 means kArchiveChunkSize.
void writeArchive(const std::filesystem::path& target, const std::vector<ArchiveItem>& items,
                  std::optional<int64_t> fixedTime = std::nullopt,
                  const std::filesystem::path& confineTo = {},
                  const std::filesystem::path& targetWalkFrom = {}, TaskPool* pool = nullptr,
                  size_t chunkSize = 0);

// The JSON reader's message without its library prefix, as one sentence.
std::string jsonErrorText(const std::exception& error);

}  // namespace qv
