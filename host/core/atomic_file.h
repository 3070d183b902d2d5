#pragma once
// Durable file writes for the library: a document is replaced in one rename after its new
// content is on disk, so a crash at any moment leaves either the old or the new text readable.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

namespace fs = std::filesystem;

// Test-only fault point: called with the name of each step just completed. A test throws
// SimulatedCrash from it to stop an operation there, with no clean-up run (as a power cut would).
using StepHook = std::function<void(std::string_view step)>;

struct SimulatedCrash : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Steps of writeFileAtomic, in order.
inline constexpr std::string_view kAtomicSteps[] = {"tmp-written", "tmp-synced", "renamed", "dir-synced"};

// Writes `data` to `path` + ".tmp", flushes it, renames it over `path` and flushes the folder.
// Throws std::runtime_error with a plain sentence on failure (the ".tmp" file is then removed).
void writeFileAtomic(const fs::path& path, std::string_view data, const StepHook& hook = {});

// Writes a whole file (create or truncate); `sync` flushes it to disk before returning.
void writeFileWhole(const fs::path& path, std::string_view data, bool sync);

// The whole file, or nullopt when it cannot be opened.
std::optional<std::string> readFileWhole(const fs::path& path);

// Flushes a folder's entries (renames, creations) to disk.
void syncDirectory(const fs::path& folder);

// A document whose write was cut off by an older writer (target renamed to ".bak" and the new
// one not yet in place) is put back from its ".bak" copy. Answers true when it restored one.
bool restoreFromBackup(const fs::path& path);

// "exists" that never throws (a permission problem counts as absent).
bool pathExists(const fs::path& path);
bool isDirectory(const fs::path& path);
bool isRegularFile(const fs::path& path);

}  // namespace qv
