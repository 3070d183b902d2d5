#include "core/library_store.h"

#include "core/media_paths.h"

#include <chrono>
#include <iostream>
#include <map>
#include <set>

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingPrefix = "tmp_import_";
constexpr const char* kAsidePrefix = "tmp_replaced_";
// In a pack folder while a change of its registry entry is not yet written (see reconcile()).
constexpr const char* kPendingName = ".qv-pending-entry.json";
constexpr const char* kUnsafeId = "This pack id cannot be used as a folder name.";

// The value of a member when it is present and not null.
const Json* given(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    return value && !value->is_null() ? value : nullptr;
}

struct SummaryField {
    const char* name;
    Json fallback;
};

const std::vector<SummaryField>& summaryFields() {
    static const std::vector<SummaryField> fields = {
        {"description", ""},      {"author", ""},          {"category", ""},   {"difficulty", "Easy"},
        {"audience", "All Ages"}, {"tags", Json::array()}, {"coverImage", ""}, {"theme", "quorvane-classic"},
    };
    return fields;
}

Json firstGiven(const Json& a, const Json& b, const char* name, const Json& fallback) {
    if (const Json* value = given(a, name)) return *value;
    if (const Json* value = given(b, name)) return *value;
    return fallback;
}

// Documents are read below the library root without following links.
Json parseDocument(const fs::path& path, const fs::path& root) {
    restoreFromBackup(path);
    std::optional<std::string> text = readFileWhole(path, root);
    if (!text) throw std::runtime_error("Could not read " + path.string() + ".");
    return parseJson(*text);
}

// Counts of a pack document: from its questions when they are a list, else its own members.
void countsFromDocument(const Json& document, Json& entry) {
    const Json* questions = member(document, "questions");
    if (questions && questions->is_array()) {
        entry["questionCount"] = questionCount(*questions);
        entry["roundCount"] = libraryRoundCount(*questions);
        return;
    }
    const Json* ownQuestions = given(document, "questionCount");
    const Json* ownRounds = given(document, "roundCount");
    entry["questionCount"] = ownQuestions && ownQuestions->is_number() && ownQuestions->get<double>() != 0
                                 ? *ownQuestions
                                 : Json(0);
    entry["roundCount"] =
        ownRounds && ownRounds->is_number() && ownRounds->get<double>() != 0 ? *ownRounds : Json(1);
}

std::string bytesOfTempFile(const Json& file, const LibraryOptions& options) {
    if (const Json* data = given(file, "data"); data && data->is_string())
        return fromBase64(data->get<std::string>());
    if (const Json* path = given(file, "path"); path && path->is_string()) {
        std::string name = path->get<std::string>();
        if (options.readPickedFile) return options.readPickedFile(name);
        std::optional<std::string> bytes = readFileWhole(name);
        if (!bytes) throw LibraryError("Could not read the picked file " + name + ".");
        return *bytes;
    }
    throw LibraryError("A picked file arrived without its contents.");
}

// Picked files of one save: two different files whose cleaned names meet get distinct names.
class PickedNames {
public:
    std::string claim(const std::string& cleaned, const std::string& bytes) {
        std::string name = cleaned;
        for (int n = 2;; ++n) {
            auto it = used_.find(name);
            if (it == used_.end()) {
                used_.emplace(name, bytes);
                return name;
            }
            if (it->second == bytes) return name;
            size_t dot = cleaned.rfind('.');
            std::string stem = dot == std::string::npos || dot == 0 ? cleaned : cleaned.substr(0, dot);
            std::string ext = dot == std::string::npos || dot == 0 ? "" : cleaned.substr(dot);
            name = stem + "_" + std::to_string(n) + ext;
        }
    }

private:
    std::map<std::string, std::string> used_;
};

// The registry entry a pack folder's document gives when the registry has none for it.
Json recoveredEntry(const std::string& id, const Json& document) {
    Json entry = Json::object();
    entry["id"] = id;
    // A pack marked official keeps its version, source and read-only flag in its document.
    if (const Json* version = member(document, "packVersion");
        version && (version->is_string() || version->is_null()))
        entry["packVersion"] = *version;
    if (const Json* name = member(document, "name")) entry["name"] = *name;
    for (const SummaryField& field : summaryFields()) {
        const Json* value = given(document, field.name);
        entry[field.name] = value ? *value : field.fallback;
    }
    countsFromDocument(document, entry);
    const Json* source = member(document, "source");
    bool official = source && source->is_string() && source->get<std::string>() == "official";
    entry["source"] = official ? "official" : "local";
    const Json* readonly = member(document, "isReadonly");
    if (readonly && readonly->is_boolean() && readonly->get<bool>()) entry["isReadonly"] = true;
    return entry;
}

// The registry entry of a pack saved from the studio: its document's summary members.
Json savedEntry(const std::string& id, const Json& document) {
    Json entry = Json::object();
    entry["id"] = id;
    for (auto& [key, value] : document.items()) {
        if (key != "questions") entry[key] = value;
    }
    entry["source"] = "local";
    return entry;
}

void removeAllQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

Json buildManifest(const Json& document, const Json& pack, const std::string& id) {
    Json manifest = Json::object();
    manifest["formatVersion"] = 1;
    manifest["id"] = firstGiven(document, pack, "id", id);
    manifest["packVersion"] = firstGiven(document, pack, "packVersion", "1.0.0");
    manifest["name"] = firstGiven(document, pack, "name", "Quorvane Quiz");
    manifest["type"] = "qvquiz";
    for (const SummaryField& field : summaryFields()) {
        Json value = firstGiven(document, pack, field.name, field.fallback);
        if (std::string_view(field.name) == "coverImage")
            value = sanitizeRelativeMediaPath(value.is_string() ? value.get<std::string>() : "");
        manifest[field.name] = value;
    }
    const Json* questions = member(document, "questions");
    manifest["questionCount"] = questions ? questionCount(*questions) : 0;
    manifest["roundCount"] = questions ? libraryRoundCount(*questions) : 1;
    return manifest;
}

Json cleanDocumentForPackage(Json document) {
    const Json* cover = member(document, "coverImage");
    document["coverImage"] =
        sanitizeRelativeMediaPath(cover && cover->is_string() ? cover->get<std::string>() : "");
    document.erase("resolvedCoverImage");
    document.erase("_tempCoverFile");
    if (document.contains("questions") && document["questions"].is_array()) {
        for (Json& question : document["questions"]) {
            if (!question.is_object()) continue;
            const Json* media = member(question, "media");
            question["media"] =
                sanitizeRelativeMediaPath(media && media->is_string() ? media->get<std::string>() : "");
            question.erase("resolvedMedia");
            question.erase("_tempFile");
            question.erase("_tempObjectUrl");
        }
    }
    return document;
}

LibraryStore::LibraryStore(fs::path root, LibraryOptions options)
    : root_(fs::absolute(root).lexically_normal()), options_(std::move(options)) {
    std::string text = root_.string();
    if (text.size() > 1 && text.back() == '/') root_ = text.substr(0, text.size() - 1);
    if (options_.displayRoot.empty()) options_.displayRoot = root_.string();
}

void LibraryStore::log(std::string_view line) const {
    if (options_.log) {
        options_.log(line);
    } else {
        std::cerr << line << '\n';
    }
}

void LibraryStore::step(std::string_view name) const {
    if (options_.hook) options_.hook(name);
}

int64_t LibraryStore::now() const {
    if (options_.clock) return options_.clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> LibraryStore::mediaUrl(const std::string& id, std::string_view reference) const {
    if (options_.noDisplayUrls) return std::nullopt;
    return resolveLibraryMediaUrl(options_.displayRoot, id, reference);
}

void LibraryStore::init() {
    if (ready_) return;
    fs::create_directories(quizzesDir());
    finishInterruptedInstalls();
    ready_ = true;
    reconcile();
}

void LibraryStore::refuseLinks(const fs::path& path) const {
    if (auto link = firstLinkBelow(root_, path))
        throw LibraryError(linkRefusal(link->lexically_relative(root_)));
}

void LibraryStore::writePending(const std::string& id, const Json& change) {
    writeFileAtomic(packDir(id) / kPendingName, dumpCompact(change), options_.hook, root_);
}

void LibraryStore::clearPending(const std::string& id) {
    std::error_code ignored;
    fs::remove(packDir(id) / kPendingName, ignored);
}

// After a crash: every pack folder gets the registry entry its last change meant to write, and
// a folder the registry does not list is listed again from its document (never deleted).
// Temporary files a cut-off write left in the pack folders go.
void LibraryStore::reconcile() {
    std::vector<std::string> ids;
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(quizzesDir(), error)) {
        if (folder.is_symlink() || !folder.is_directory()) continue;
        std::string id = folder.path().filename().string();
        if (isSafePackId(id)) ids.push_back(id);
    }
    if (ids.empty()) return;
    Json registry;
    try {
        registry = readRegistry();
    } catch (const SimulatedCrash&) {
        throw;
    } catch (const std::exception& failure) {
        log(std::string("Could not check the library after a restart: ") + failure.what());
        return;
    }
    bool changed = false;
    std::vector<std::pair<std::string, Json>> marks;
    std::vector<std::string> settled;
    for (const std::string& id : ids) {
        const fs::path folder = packDir(id);
        for (const auto& file : fs::directory_iterator(folder, error)) {
            if (isAtomicTemporaryName(file.path().filename().string())) fs::remove(file.path(), error);
        }
        // Documents are parsed only where one is needed: a start with many packs stays quick.
        auto document = [&, parsed = std::optional<Json>()]() mutable -> const Json& {
            if (!parsed) {
                try {
                    parsed = parseDocument(folder / "quiz.json", root_);
                } catch (const SimulatedCrash&) {
                    throw;
                } catch (const std::exception&) {
                    parsed = Json(nullptr);
                }
            }
            return *parsed;
        };
        Json pending;
        try {
            std::optional<std::string> text = readFileWhole(folder / kPendingName, root_);
            if (text && !tryParseJson(*text, pending)) pending = nullptr;
        } catch (const LinkRefused&) {
            pending = nullptr;
        }
        if (pending.is_object()) {
            settled.push_back(id);
            if (const Json* entry = member(pending, "entry"); entry && entry->is_object()) {
                log("Finishing the registry entry of " + id + " after an interrupted change.");
                registry[id] = *entry;
                registry[id]["id"] = id;
                changed = true;
                continue;
            }
            if (member(pending, "fromDocument") && document().is_object()) {
                log("Finishing the registry entry of " + id + " after an interrupted save.");
                registry[id] = savedEntry(id, document());
                changed = true;
                continue;
            }
            if (const Json* version = member(pending, "markOfficial")) marks.emplace_back(id, *version);
        }
        if (!registry.contains(id) && document().is_object()) {
            log("Listing the pack " + id + ", which the registry had lost.");
            registry[id] = recoveredEntry(id, document());
            changed = true;
        }
    }
    if (changed) writeRegistry(registry, true);
    for (const std::string& id : settled) clearPending(id);
    for (const auto& [id, version] : marks) markOfficialPack(id, version);
}

// An installation stopped between moving the old pack aside and removing it: keep whichever
// copy is complete. Staging folders are only ever half-written copies and go.
void LibraryStore::finishInterruptedInstalls() {
    std::error_code error;
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(root_, error)) leftovers.push_back(entry.path());
    for (const fs::path& path : leftovers) {
        std::string name = path.filename().string();
        if (!isDirectory(path)) continue;
        if (name.starts_with(kAsidePrefix)) {
            std::string id = name.substr(std::string_view(kAsidePrefix).size());
            if (!isSafePackId(id)) continue;
            if (isDirectory(packDir(id))) {
                removeAllQuietly(path);
            } else {
                log("Restoring pack " + id + " after an interrupted installation.");
                fs::rename(path, packDir(id), error);
                if (!error) syncDirectory(quizzesDir());
            }
        } else if (name.starts_with(kStagingPrefix)) {
            removeAllQuietly(path);
        }
    }
}

void LibraryStore::writeDocument(const fs::path& path, const Json& value, bool indented) {
    writeFileAtomic(path, indented ? dumpIndented(value) : dumpCompact(value), options_.hook, root_);
}

void LibraryStore::writeRegistry(const Json& registry, bool indented) {
    Json stored = registry;
    for (auto& [id, entry] : stored.items()) {
        if (entry.is_object()) entry.erase("resolvedCoverImage");
    }
    writeDocument(registryPath(), stored, indented);
}

void LibraryStore::decorateCover(const std::string& id, Json& entry) const {
    const Json* cover = member(entry, "coverImage");
    if (!cover || !cover->is_string() || !cover->get<std::string>().starts_with("media/")) return;
    if (auto url = mediaUrl(id, cover->get<std::string>())) entry["resolvedCoverImage"] = *url;
}

Json LibraryStore::recoverLibrary() {
    log("Recovering library.json from quizzes directory...");
    Json registry = Json::object();
    std::error_code error;
    if (isDirectory(quizzesDir())) {
        for (const auto& folder : fs::directory_iterator(quizzesDir(), error)) {
            if (!isDirectory(folder.path())) continue;
            std::string id = folder.path().filename().string();
            fs::path documentPath = folder.path() / "quiz.json";
            restoreFromBackup(documentPath);
            if (!pathExists(documentPath)) continue;
            Json document;
            try {
                document = parseDocument(documentPath, root_);
                if (!document.is_object()) throw std::runtime_error("The pack document is not an object.");
            } catch (const std::exception& failure) {
                log("Failed to parse " + documentPath.string() + " during recovery: " + failure.what());
                continue;
            }
            registry[id] = recoveredEntry(id, document);
        }
    }
    writeRegistry(registry, false);
    for (auto& [id, entry] : registry.items()) decorateCover(id, entry);
    return registry;
}

Json LibraryStore::readRegistry() {
    init();
    restoreFromBackup(registryPath());
    if (!pathExists(registryPath())) return recoverLibrary();
    Json registry;
    try {
        std::optional<std::string> text = readFileWhole(registryPath(), root_);
        if (!text) throw std::runtime_error("Could not read " + registryPath().string() + ".");
        registry = parseJson(*text);
        if (!registry.is_object()) throw std::runtime_error("The registry is not a JSON object.");
    } catch (const std::exception& failure) {
        log(std::string("Failed to read library.json, attempting recovery... ") + failure.what());
        return recoverLibrary();
    }

    // Entries are cleaned in place: building a second ordered object costs a linear search per key.
    bool changed = false;
    bool dropped = false;
    for (auto& [id, entry] : registry.items()) {
        // Only objects can be listed; anything else is dropped (and gone at the next write).
        if (!entry.is_object()) {
            dropped = changed = true;
            continue;
        }
        entry.erase("resolvedCoverImage");
        if (const Json* cover = member(entry, "coverImage");
            cover && cover->is_string() && cover->get<std::string>().find("asset://") != std::string::npos) {
            entry["coverImage"] = sanitizeRelativeMediaPath(cover->get<std::string>());
            changed = true;
        }
        decorateCover(id, entry);
        if (!entry.contains("questionCount") || !entry.contains("roundCount")) {
            fs::path documentPath = isSafePackId(id) ? packDir(id) / "quiz.json" : fs::path();
            if (!documentPath.empty() && pathExists(documentPath)) {
                try {
                    Json document = parseDocument(documentPath, root_);
                    Json counted = entry;
                    countsFromDocument(document, counted);
                    entry = std::move(counted);
                    changed = true;
                } catch (const std::exception& failure) {
                    log("Failed to enrich legacy registry item " + id + " " + failure.what());
                }
            }
        }
    }
    if (dropped) {
        Json kept = Json::object();
        for (auto& [id, entry] : registry.items()) {
            if (entry.is_object()) kept[id] = std::move(entry);
        }
        registry = std::move(kept);
    }
    Json& entries = registry;
    if (changed) {
        try {
            writeRegistry(entries, true);
        } catch (const SimulatedCrash&) {
            throw;
        } catch (const std::exception& failure) {
            log(std::string("Failed to read library.json, attempting recovery... ") + failure.what());
            return recoverLibrary();
        }
    }
    return entries;
}

Json LibraryStore::listQuizzes() { return readRegistry(); }

std::optional<Json> LibraryStore::getQuiz(const std::string& id) {
    init();
    if (!isSafePackId(id)) return std::nullopt;
    fs::path documentPath = packDir(id) / "quiz.json";
    restoreFromBackup(documentPath);
    if (!pathExists(documentPath)) return std::nullopt;
    try {
        Json document = parseDocument(documentPath, root_);
        if (!document.is_object() || !document.contains("questions") || !document["questions"].is_array())
            throw std::runtime_error("The pack document has no questions list.");
        document.erase("resolvedCoverImage");
        decorateCover(id, document);
        for (Json& question : document["questions"]) {
            if (!question.is_object()) continue;
            question.erase("resolvedMedia");
            const Json* media = member(question, "media");
            if (media && media->is_string() && media->get<std::string>().starts_with("media/")) {
                if (auto url = mediaUrl(id, media->get<std::string>())) question["resolvedMedia"] = *url;
            }
        }
        Json registry = readRegistry();
        const Json* entry = member(registry, id);
        Json pack = Json::object();
        pack["id"] = id;
        pack["source"] = "local";
        for (auto& [key, value] : document.items()) pack[key] = value;
        if (entry && entry->is_object()) {
            for (auto& [key, value] : entry->items()) pack[key] = value;
        }
        pack["questions"] = document["questions"];
        return pack;
    } catch (const SimulatedCrash&) {
        throw;
    } catch (const std::exception& failure) {
        log("Failed to load quiz " + id + " " + failure.what());
        return std::nullopt;
    }
}

void LibraryStore::saveQuiz(const std::string& id, Json packData) {
    init();
    // The Pack ID rules hold here too, whoever calls: the studio's field limit is not enough.
    if (auto problem = packIdProblem(id)) throw LibraryError(*problem);
    if (!packData.is_object()) throw LibraryError("The pack to save is not a pack record.");
    const fs::path folder = packDir(id);
    const fs::path mediaDir = folder / "media";
    // A linked pack or media folder would have this save write, and its pruning delete, elsewhere.
    refuseLinks(mediaDir);
    openFolder(folder, root_, true);

    // Held apart from packData: members of an ordered object move when others are added or erased.
    Json questionStore = packData.contains("questions") && packData["questions"].is_array()
                             ? std::move(packData["questions"])
                             : Json(nullptr);
    Json* questions = questionStore.is_array() ? &questionStore : nullptr;
    auto refersToMedia = [&] {
        const Json* cover = member(packData, "coverImage");
        if (cover && cover->is_string() && !sanitizeRelativeMediaPath(cover->get<std::string>()).empty())
            return true;
        if (!questions) return false;
        for (const Json& question : *questions) {
            const Json* media = member(question, "media");
            if (media && media->is_string() && !sanitizeRelativeMediaPath(media->get<std::string>()).empty())
                return true;
        }
        return false;
    };

    // Media of another pack (a copy, or a pack whose id changed).
    if (const Json* from = given(packData, "_copyMediaFromQuizId");
        from && from->is_string() && from->get<std::string>() != id) {
        std::string sourceId = from->get<std::string>();
        fs::path sourceMedia = isSafePackId(sourceId) ? packDir(sourceId) / "media" : fs::path();
        if (!sourceMedia.empty() && isDirectory(sourceMedia)) {
            refuseLinks(sourceMedia);
            openFolder(mediaDir, root_, true);
            for (auto it = fs::recursive_directory_iterator(sourceMedia);
                 it != fs::recursive_directory_iterator(); ++it) {
                fs::path relative = it->path().lexically_relative(sourceMedia);
                fs::path target = mediaDir / relative;
                if (it->is_symlink()) throw LibraryError(linkRefusal(it->path().lexically_relative(root_)));
                if (it->is_directory()) {
                    openFolder(target, root_, true);
                } else if (it->is_regular_file() && !pathExists(target)) {
                    std::optional<std::string> bytes = readFileWhole(it->path(), root_);
                    if (!bytes) throw LibraryError("Could not read " + it->path().string() + ".");
                    writeFileAtomic(target, *bytes, options_.hook, root_);
                }
            }
        } else if (refersToMedia()) {
            throw LibraryError("Cannot copy quiz media: source folder for " + sourceId + " is missing.");
        }
    }
    packData.erase("_copyMediaFromQuizId");

    PickedNames picked;
    auto writePicked = [&](const Json& file, const std::string& prefix) {
        std::string bytes = bytesOfTempFile(file, options_);
        std::string name =
            picked.claim(cleanMediaFileName(prefix + stringMember(file, "name", "file")), bytes);
        openFolder(mediaDir, root_, true);
        writeFileAtomic(mediaDir / name, bytes, options_.hook, root_);
        return "media/" + name;
    };

    if (const Json* coverFile = given(packData, "_tempCoverFile"); coverFile && coverFile->is_object()) {
        // The prefix goes on after cleaning so it always reads "cover_".
        std::string bytes = bytesOfTempFile(*coverFile, options_);
        std::string name =
            picked.claim("cover_" + cleanMediaFileName(stringMember(*coverFile, "name", "file")), bytes);
        openFolder(mediaDir, root_, true);
        writeFileAtomic(mediaDir / name, bytes, options_.hook, root_);
        packData["coverImage"] = "media/" + name;
    } else {
        const Json* cover = member(packData, "coverImage");
        packData["coverImage"] =
            sanitizeRelativeMediaPath(cover && cover->is_string() ? cover->get<std::string>() : "");
    }
    packData.erase("_tempCoverFile");

    if (questions) {
        for (Json& question : *questions) {
            if (!question.is_object()) continue;
            if (const Json* file = given(question, "_tempFile"); file && file->is_object()) {
                std::string stored = writePicked(*file, "");
                question["media"] = stored;
            } else {
                const Json* media = member(question, "media");
                question["media"] =
                    sanitizeRelativeMediaPath(media && media->is_string() ? media->get<std::string>() : "");
            }
            question.erase("_tempFile");
            question.erase("_tempObjectUrl");
            question.erase("resolvedMedia");
        }
    }

    // Every reference must name a file inside this pack's folder before anything is replaced.
    std::vector<std::string> references;
    references.push_back(packData["coverImage"].get<std::string>());
    if (questions) {
        for (const Json& question : *questions) {
            if (question.is_object()) references.push_back(stringMember(question, "media"));
        }
    }
    std::set<std::string> kept;
    for (const std::string& reference : references) {
        if (reference.empty()) continue;
        if (!isContainedRelativePath(reference))
            throw LibraryError("Referenced media file is missing: " + reference);
        refuseLinks(folder / reference);
        if (!isRegularFile(folder / reference))
            throw LibraryError("Referenced media file is missing: " + reference);
        if (reference.starts_with("media/")) kept.insert(reference.substr(6));
    }

    Json emptyQuestions = Json::array();
    const Json& questionList = questions ? *questions : emptyQuestions;
    Json document = Json::object();
    const Json* version = given(packData, "packVersion");
    document["packVersion"] =
        version && !(version->is_string() && version->get<std::string>().empty()) ? *version : Json("1.0.0");
    if (const Json* name = given(packData, "name")) document["name"] = *name;
    for (const SummaryField& field : summaryFields()) {
        const Json* value = given(packData, field.name);
        document[field.name] = value ? *value : field.fallback;
    }
    document["questionCount"] = questionCount(questionList);
    document["roundCount"] = libraryRoundCount(questionList);
    document["questions"] = questionList;
    // Until the registry is written too, the next start takes the entry from the saved document.
    writePending(id, Json{{"fromDocument", true}});
    writeDocument(folder / "quiz.json", document, true);
    writeDocument(folder / "manifest.json", buildManifest(document, Json::object(), id), true);

    Json registry = readRegistry();
    registry[id] = savedEntry(id, document);
    writeRegistry(registry, false);
    clearPending(id);

    // Pruned only once the new documents are in place: until then the old document may still
    // name these files.
    if (isDirectory(mediaDir)) {
        try {
            for (const auto& file : fs::directory_iterator(mediaDir)) {
                if (file.is_directory()) continue;
                if (!kept.count(file.path().filename().string())) fs::remove(file.path());
            }
        } catch (const std::exception& failure) {
            log("Failed to cleanup unreferenced media in " + mediaDir.string() + " " + failure.what());
        }
    }
}

void LibraryStore::deleteQuiz(const std::string& id) {
    init();
    if (!isSafePackId(id)) throw LibraryError(kUnsafeId);
    if (pathExists(packDir(id))) fs::remove_all(packDir(id));
    Json registry = readRegistry();
    if (registry.contains(id)) {
        registry.erase(id);
        writeRegistry(registry, false);
    }
}

bool LibraryStore::markOfficialPack(const std::string& id, const Json& packVersion) {
    init();
    if (!isSafePackId(id)) return false;
    Json registry = readRegistry();
    if (!registry.contains(id) || !registry[id].is_object()) return false;
    auto mark = [&](Json& object) {
        Json version = nullptr;
        if (packVersion.is_string()) {
            version = packVersion;
        } else if (const Json* existing = given(object, "packVersion")) {
            version = *existing;
        }
        object["source"] = "official";
        object["isReadonly"] = true;
        object["packVersion"] = version;
    };
    mark(registry[id]);
    // Until both are written, the next start marks the pack again.
    if (isDirectory(packDir(id)))
        writePending(id, Json{{"markOfficial", packVersion.is_string() ? packVersion : Json(nullptr)}});
    writeRegistry(registry, true);
    fs::path documentPath = packDir(id) / "quiz.json";
    if (pathExists(documentPath)) {
        Json document = parseDocument(documentPath, root_);
        if (!document.is_object()) throw LibraryError("The pack document of " + id + " is damaged.");
        mark(document);
        writeDocument(documentPath, document, true);
    }
    if (isDirectory(packDir(id))) clearPending(id);
    return true;
}

void LibraryStore::exportPackage(const std::string& id, const fs::path& target) {
    std::optional<Json> pack = getQuiz(id);
    if (!pack) throw LibraryError("Quiz not found");
    Json document = parseDocument(packDir(id) / "quiz.json", root_);
    std::vector<ArchiveItem> items;
    items.push_back({"manifest.json", dumpIndented(buildManifest(document, *pack, id)), {}});
    items.push_back({"quiz.json", dumpIndented(cleanDocumentForPackage(document)), {}});
    fs::path mediaDir = packDir(id) / "media";
    refuseLinks(mediaDir);
    if (isDirectory(mediaDir)) {
        for (auto it = fs::recursive_directory_iterator(mediaDir); it != fs::recursive_directory_iterator();
             ++it) {
            // A linked file would put an outside file (under a name that climbs out) into the package.
            if (it->is_symlink()) throw LibraryError(linkRefusal(it->path().lexically_relative(root_)));
            if (!it->is_regular_file()) continue;
            std::string name = it->path().lexically_relative(mediaDir).generic_string();
            if (!isContainedRelativePath(name)) continue;
            items.push_back({"media/" + name, {}, it->path()});
        }
    }
    writeArchive(target, items, std::nullopt, root_);
}

std::string LibraryStore::installPackage(const PackageEntries& entries,
                                         const std::optional<std::string>& requestedId,
                                         const std::optional<std::string>& overrideName, bool official) {
    init();
    CheckedPackage checked = checkPackage(entries, requestedId, options_.limits);
    if (requestedId && !isSafePackId(*requestedId)) throw LibraryError(kUnsafeId);
    // Where a pack comes from is the library's to say, not the package's: the document carries the
    // marking only when this installation is official, so a rebuilt registry tells the same.
    bool changed = checked.documentChanged;
    if (checked.document.erase("source") > 0) changed = true;
    if (checked.document.erase("isReadonly") > 0) changed = true;
    if (official) {
        checked.document["source"] = "official";
        checked.document["isReadonly"] = true;
        changed = true;
    }
    Json registry = readRegistry();
    std::string target = requestedId ? *requestedId : checked.packageId;
    if (!requestedId && registry.contains(target)) target += "-imported-" + std::to_string(now());

    const Json& document = checked.document;
    const Json& manifest = checked.manifest;
    Json entry = Json::object();
    entry["id"] = target;
    if (overrideName && !overrideName->empty()) {
        entry["name"] = *overrideName;
    } else {
        entry["name"] = document["name"];
    }
    for (const SummaryField& field : summaryFields())
        entry[field.name] = firstGiven(document, manifest, field.name, field.fallback);
    entry["questionCount"] = questionCount(document["questions"]);
    entry["roundCount"] = libraryRoundCount(document["questions"]);
    const Json* version = given(manifest, "packVersion");
    entry["packVersion"] = version ? *version : Json(nullptr);
    entry["source"] = official ? "official" : "local";
    entry["isReadonly"] = official;

    const fs::path staging = root_ / (kStagingPrefix + target);
    const fs::path aside = root_ / (kAsidePrefix + target);
    const fs::path destination = packDir(target);
    try {
        fs::remove_all(staging);
        fs::create_directory(staging);
        std::set<fs::path> folders{staging};
        // Everything is flushed before it replaces a stored pack, since the old copy is removed after.
        // A new pack flushes its two documents; its media are left to the kernel's write-back, so a
        // crash in that window can only touch the pack just installed (its package is still there).
        const bool replacing = isDirectory(destination);
        const bool sync = options_.syncInstalledFiles && replacing;
        for (const PackageEntry& item : entries.items()) {
            fs::path path = staging / item.name;
            if (item.isDirectory()) {
                openFolder(path, root_, true);
                folders.insert(path.parent_path());
                continue;
            }
            openFolder(path.parent_path(), root_, true);
            folders.insert(path.parent_path());
            if (item.name == "quiz.json") {
                // Kept as received unless a member changed: hostile layout is never re-indented.
                writeFileWhole(path, changed ? dumpIndented(document) : std::string_view(item.data),
                               options_.syncInstalledFiles, root_);
            } else {
                writeFileWhole(path, item.data,
                               sync || (options_.syncInstalledFiles && item.name == "manifest.json"), root_);
            }
        }
        // The registry entry travels with the folder: a crash before the registry is written leaves
        // it for the next start to put in.
        writeFileWhole(staging / kPendingName, dumpCompact(Json{{"entry", entry}}),
                       options_.syncInstalledFiles, root_);
        if (options_.syncInstalledFiles) {
            for (const fs::path& folder : folders) {
                if (sync || folder == staging) syncDirectory(folder);
            }
        }
        step("staged");

        const bool hadOld = replacing;
        if (hadOld) {
            fs::remove_all(aside);
            fs::rename(destination, aside);
            syncDirectory(quizzesDir());
            step("aside");
        }
        bool renamedIn = false;
        try {
            fs::rename(staging, destination);
            renamedIn = true;
            syncDirectory(quizzesDir());
            syncDirectory(root_);
            step("renamed-in");
            registry[target] = entry;
            writeRegistry(registry, true);
            step("registry-written");
        } catch (const SimulatedCrash&) {
            throw;
        } catch (...) {
            // Nothing is installed unless all of it is: the old pack goes back where it was.
            if (renamedIn) removeAllQuietly(destination);
            if (hadOld) {
                std::error_code ignored;
                fs::rename(aside, destination, ignored);
            }
            throw;
        }
        clearPending(target);
        if (hadOld) {
            fs::remove_all(aside);
            step("aside-removed");
        }
    } catch (const SimulatedCrash&) {
        throw;
    } catch (const LibraryError&) {
        removeAllQuietly(staging);
        throw;
    } catch (const std::exception& failure) {
        removeAllQuietly(staging);
        throw LibraryError(std::string("Could not install the pack: ") + failure.what());
    }
    return target;
}

}  // namespace qv
