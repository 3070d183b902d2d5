#pragma once
// Durable file writes for the library: a document is replaced in one rename after its new
// content is on disk, so a crash at any moment leaves either the old or the new text readable.
//
// Paths may be confined to a root folder: every folder below the root is then opened without
// following symbolic links, and so is the file itself, so a link another program planted inside
// the library can neither be read nor written through.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

namespace fs = std::filesystem;
class TaskPool;

// Test-only fault point: called with the name of each step just completed. Crash tests end the
// process there (_exit in a child), so nothing runs after it, as with a kill or a power cut.
using StepHook = std::function<void(std::string_view step)>;

// A failing system call; the message is one sentence, `error` its errno.
struct FileError : std::runtime_error {
    FileError(const std::string& message, int code) : std::runtime_error(message), error(code) {}
    int error;
};

// What a failing system call means for the user, as the end of a sentence that says what to do:
// "the disk is full; free some space and try again." Never an errno name or a path.
std::string plainCause(int error);

// A symbolic link met below a confining root; the message is the sentence the user sees.
struct LinkRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
std::string linkRefusal(const fs::path& shown);

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Steps of writeFileAtomic, in order.
inline constexpr std::string_view kAtomicSteps[] = {"tmp-written", "tmp-synced", "renamed", "dir-synced"};

// The folder `dir`, opened for openat(). With a `root`, `dir` must lie lexically inside it and
// every component below the root is opened without following links (LinkRefused on a link);
// `create` makes missing folders on the way.
UniqueFd openFolder(const fs::path& dir, const fs::path& root = {}, bool create = false);

// The one atomic write: the data goes to a new temporary file of a unique name beside the target
// (never an existing file), is flushed, renamed over the target and the folder is flushed. A
// replaced file keeps its permissions. Throws std::runtime_error with a plain sentence on
// failure, after removing the temporary file.
void writeFileAtomic(const fs::path& path, std::string_view data, const StepHook& hook = {},
                     const fs::path& root = {});
// The same with the content produced piece by piece: `produce` calls its argument with each piece.
using ChunkSink = std::function<void(std::string_view)>;
void writeFileAtomic(const fs::path& path, const std::function<void(const ChunkSink&)>& produce,
                     const StepHook& hook = {}, const fs::path& root = {});

// The atomic write into an open folder: `leaf` is the file name in it, `shown` names the target
// in a failure.
void writeFileAtomicAt(int folder, const std::string& leaf, const fs::path& shown,
                       const std::function<void(const ChunkSink&)>& produce, const StepHook& hook = {});
// Walks `rel` (relative, no "..") down from the open folder `base` without following links;
// `shownBase` prefixes the link named in a refusal. `create` makes missing folders on the way.
UniqueFd walkFolder(int base, const fs::path& rel, bool create, const fs::path& shownBase = {});

// Writes a whole file (create or truncate); `sync` flushes it to disk before returning.
void writeFileWhole(const fs::path& path, std::string_view data, bool sync, const fs::path& root = {});

// The flushes of many files written one after another. Each file's write-back starts as soon as
// it is written, and wait() then flushes them all (one fdatasync each, most of the writing already
// done), so the disk works while the rest is written instead of stopping once per file.
class FlushBatch {
public:
    // With a pool, the flushes run side by side on its threads and the caller's.
    explicit FlushBatch(TaskPool* pool = nullptr) : pool_(pool) {}
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;
    // Takes the open file; past a few hundred open files the batch flushes what it holds first.
    void add(UniqueFd fd, const fs::path& path);
    // Every file added is on disk; throws FileError for the first that is not.
    void wait();

private:
    struct Pending {
        UniqueFd fd;
        fs::path path;
    };
    TaskPool* pool_;
    std::vector<Pending> pending_;
};
// Everything left to read from an open descriptor, or nullopt when a read fails.
std::optional<std::string> readDescriptorWhole(int fd);

// The whole file, or nullopt when it cannot be opened. Below a `root`, a link throws LinkRefused.
std::optional<std::string> readFileWhole(const fs::path& path, const fs::path& root = {});

// True for the temporary files writeFileAtomic leaves when a crash cuts it off.
bool isAtomicTemporaryName(std::string_view name);
// The same, for a temporary file of the target named `target` (".<target>.tmp-" and 12 hex digits).
bool isAtomicTemporaryNameOf(std::string_view name, std::string_view target);

// "exists" that never throws (a permission problem counts as absent).
bool pathExists(const fs::path& path);
bool isDirectory(const fs::path& path);
bool isRegularFile(const fs::path& path);

}  // namespace qv
