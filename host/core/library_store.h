#pragma once
// The library on disk: "library.json" (the registry), "quizzes/<id>/" (quiz.json, manifest.json,
// media/) and the staging folders of installations, all below one root folder. Every operation
// is synchronous; callers run them one at a time (the host on its single library worker).
#include "core/atomic_file.h"
#include "core/data_root.h"
#include "core/json_io.h"
#include "core/package_archive.h"
#include "core/serial_worker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct LibraryOptions {
    // Absolute folder the display URLs are built from; defaults to the root. Set `noDisplayUrls`
    // when media should get no URL (the UI does not know the folder).
    std::string displayRoot;
    bool noDisplayUrls = false;
    // Milliseconds since the Unix epoch (ids of "-imported-" copies).
    std::function<int64_t()> clock;
    // Technical detail for the console; one line each.
    std::function<void(std::string_view)> log;
    // Reads a picked file named by path in a save request; the host checks its path scope here.
    std::function<std::string(const std::string& path)> readPickedFile;
    // Flush installed files to disk (all of them when they replace a stored pack).
    bool syncInstalledFiles = true;
    // Where exports compress and installations flush besides the calling thread; none: that thread alone.
    TaskPool* pool = nullptr;
    StepHook hook;
    PackageLimits limits;
};

// Steps of a replacing installation, in order (besides the steps of the atomic registry write).
inline constexpr std::string_view kInstallSteps[] = {"staged", "aside", "renamed-in", "registry-written",
                                                     "aside-removed"};
// Steps of a delete: the folder moved aside, the registry written, the folder doomed (its removal
// may begin), removed.
inline constexpr std::string_view kDeleteSteps[] = {"delete-aside", "registry-written", "delete-doomed",
                                                    "delete-removed"};

class LibraryStore {
public:
    explicit LibraryStore(std::filesystem::path root, LibraryOptions options = {});

    const std::filesystem::path& root() const { return root_; }

    // Creates "quizzes" and finishes what an interrupted installation left (runs once, lazily).
    void init();

    // The registry: pack id to entry, in registry order, each with `resolvedCoverImage` where a
    // display URL can be made.
    Json listQuizzes();
    // The whole pack, or nullopt.
    std::optional<Json> getQuiz(const std::string& id);
    // Creates or replaces a stored pack from the studio's data (with its save-request members).
    void saveQuiz(const std::string& id, Json packData);
    void deleteQuiz(const std::string& id);
    // Marks a stored pack official and read-only; false when it is not stored.
    bool markOfficialPack(const std::string& id, const Json& packVersion);
    // Writes a package of the stored pack to `target` (replacing any file there). With `walkFrom`,
    // the target's folders below it are walked without following links (the host passes "/" for
    // a target whose links its scope check resolved).
    void exportPackage(const std::string& id, const std::filesystem::path& target,
                       const std::filesystem::path& walkFrom = {});
    // Installs a package from its entries; answers the id it was stored under.
    std::string installPackage(const PackageEntries& entries, const std::optional<std::string>& requestedId,
                               const std::optional<std::string>& overrideName, bool official);

    // The library media URL of a reference of a pack, where one can be made.
    std::optional<std::string> mediaUrl(const std::string& id, std::string_view reference) const;

private:
    struct SavePlan;
    struct InstallPlan;

    // The data folder, opened anew at the start of every public operation (so a folder replaced
    // while the app runs is found again) and walked without following links below it.
    const DataRoot& data() const { return *data_; }
    class Session;

    Json readRegistry();
    Json recoverLibrary();
    void writeRegistry(const Json& registry, bool indented);
    void writeDocument(const std::filesystem::path& rel, const Json& value, bool indented);
    Json parseDocument(const std::filesystem::path& rel);
    bool restoreFromBackup(const std::filesystem::path& rel);
    void decorateCover(const std::string& id, Json& entry) const;
    void finishInterruptedChanges();
    void finishExport(const std::string& record);
    void reconcile();
    void writePending(const std::string& id, const Json& change);
    void clearPending(const std::string& id);
    // The registry with `entry` put under `id` must read back: refuses past the JSON bounds.
    void requireRegistryFits(const Json& registry, const std::string& id, const Json& entry) const;

    // Steps of saveQuiz.
    void copyMediaFromPack(SavePlan& plan);
    void storePickedFiles(SavePlan& plan);
    void checkReferences(SavePlan& plan);
    void commitSave(SavePlan& plan);
    void pruneMedia(const SavePlan& plan);
    // Steps of installPackage.
    InstallPlan planInstall(const PackageEntries& entries, const std::optional<std::string>& requestedId,
                            const std::optional<std::string>& overrideName, bool official);
    void stageInstall(const PackageEntries& entries, const InstallPlan& plan);
    void commitInstall(InstallPlan& plan);

    void log(std::string_view line) const;
    void step(std::string_view name) const;
    int64_t now() const;

    std::filesystem::path root_;
    LibraryOptions options_;
    bool ready_ = false;
    std::optional<DataRoot> data_;
    int depth_ = 0;
};

// The manifest a stored pack's folder carries (and export writes), built from the stored document
// first, then `pack`, then the defaults.
Json buildManifest(const Json& document, const Json& pack, const std::string& id);
// The document as it goes into a package: media references in their stored form, run-time members gone.
Json cleanDocumentForPackage(Json document);

}  // namespace qv
