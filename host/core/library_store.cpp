#include "core/library_store.h"

#include "core/media_paths.h"

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingPrefix = "tmp_import_";
constexpr const char* kAsidePrefix = "tmp_replaced_";
// A pack folder on its way out: "deleting" until the registry no longer lists it (a crash then
// puts it back), "deleted" once it may be removed (a crash then finishes the removal).
constexpr const char* kDeletingPrefix = "tmp_deleting_";
constexpr const char* kDeletedPrefix = "tmp_deleted_";
// Names the target of an export while it is written, so the next start can remove the temporary
// file a kill left beside it (the user's folder is never searched for anything else).
constexpr const char* kExportRecordPrefix = "tmp_export_";
// In a pack folder while a change of its registry entry is not yet written (see reconcile()).
constexpr const char* kPendingName = ".qv-pending-entry.json";
constexpr const char* kUnsafeId = "This pack id cannot be used as a folder name.";

// The value of a member when it is present and not null.
const Json* given(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    return value && !value->is_null() ? value : nullptr;
}

// One descriptive member of a pack, with the value it takes when no source gives one.
struct SummaryField {
    const char* name;
    Json fallback;
};

// The single list behind the manifest, the saved document, the recovered entry and the installed
// entry. A field added here therefore appears in all four, and its fallback must suit each of
// them.
const std::vector<SummaryField>& summaryFields() {
    static const std::vector<SummaryField> fields = {
        {"description", ""},      {"author", ""},          {"category", ""},   {"difficulty", "Easy"},
        {"audience", "All Ages"}, {"tags", Json::array()}, {"coverImage", ""}, {"theme", "quorvane-classic"},
    };
    return fields;
}

// The first object wins, then the second, then the fallback. Null counts as absent but an empty
// string does not: a theme of null in a and "dark" in b gives "dark", while "" in a gives "".
Json firstGiven(const Json& a, const Json& b, const char* name, const Json& fallback) {
    if (const Json* value = given(a, name)) return *value;
    if (const Json* value = given(b, name)) return *value;
    return fallback;
}

// Counts of a pack document: from its questions when they are a list, else its own members.
void countsFromDocument(const Json& document, Json& entry) {
    // An actual question list outranks stored counts, so numbers that no longer match the list are
    // ignored.
    const Json* questions = member(document, "questions");
    if (questions && questions->is_array()) {
        entry["questionCount"] = questionCount(*questions);
        entry["roundCount"] = libraryRoundCount(*questions);
        return;
    }
    // Without a list, only numbers other than zero are believed. A document with questionCount 12
    // and roundCount 0 gives 12 questions and 1 round; with neither member it gives 0 and 1.
    const Json* ownQuestions = given(document, "questionCount");
    const Json* ownRounds = given(document, "roundCount");
    entry["questionCount"] = ownQuestions && ownQuestions->is_number() && ownQuestions->get<double>() != 0
                                 ? *ownQuestions
                                 : Json(0);
    entry["roundCount"] =
        ownRounds && ownRounds->is_number() && ownRounds->get<double>() != 0 ? *ownRounds : Json(1);
}

// Contents sent inline take precedence over a path. A path goes through the caller's reader when
// one is set, and otherwise is read without a root, unlike the reads of pack documents.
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
    // The same bytes under the same name share one file; different bytes move on to the next free
    // number. Claiming "a.png" with contents X, then Y, then Y again gives "a.png", "a_2.png" and
    // "a_2.png": the third call passes the first name because X differs, then matches Y at the
    // second.
    std::string claim(const std::string& cleaned, const std::string& bytes) {
        std::string name = cleaned;
        for (int n = 2;; ++n) {
            auto it = used_.find(name);
            if (it == used_.end()) {
                used_.emplace(name, bytes);
                return name;
            }
            if (it->second == bytes) return name;
            // The number goes before the last dot, so "map.old.png" becomes "map.old_2.png". A
            // name with no dot, or only a leading one, is all stem: ".map" becomes ".map_2".
            // Cutting from cleaned rather than name keeps a later try at "_3" instead of "_2_3".
            size_t dot = cleaned.rfind('.');
            std::string stem = dot == std::string::npos || dot == 0 ? cleaned : cleaned.substr(0, dot);
            std::string ext = dot == std::string::npos || dot == 0 ? "" : cleaned.substr(dot);
            name = stem + "_" + std::to_string(n) + ext;
        }
    }

private:
    // Name to full contents, for the files claimed so far. It knows nothing of files already in
    // the media folder.
    std::map<std::string, std::string> used_;
};

// The registry entry a pack folder's document gives when the registry has none for it.
Json recoveredEntry(const std::string& id, const Json& document) {
    // The id comes from the folder, not from the document, because the registry key and the folder
    // name have to agree.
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
    // Only the exact string "official" counts; a missing member or any other value makes the pack
    // local.
    bool official = source && source->is_string() && source->get<std::string>() == "official";
    entry["source"] = official ? "official" : "local";
    const Json* readonly = member(document, "isReadonly");
    if (readonly && readonly->is_boolean() && readonly->get<bool>()) entry["isReadonly"] = true;
    return entry;
}

// The registry entry of a pack saved from the studio: its document's summary members.
Json savedEntry(const std::string& id, const Json& document) {
    // Everything except the questions is copied, so whatever saveQuiz() puts in the document also
    // decides the entry. That is what lets reconcile() rebuild the entry from quiz.json alone.
    Json entry = Json::object();
    entry["id"] = id;
    for (auto& [key, value] : document.items()) {
        if (key != "questions") entry[key] = value;
    }
    // Set after the copy so that a source member in the document cannot override it.
    entry["source"] = "local";
    return entry;
}

}  // namespace

// Each value is looked for in the document, then in pack, then in the defaults. saveQuiz() passes
// an empty pack, so only the document counts there; exportPackage() passes the record from
// getQuiz(), so registry values can fill the gaps.
Json buildManifest(const Json& document, const Json& pack, const std::string& id) {
    Json manifest = Json::object();
    manifest["formatVersion"] = 1;
    manifest["id"] = firstGiven(document, pack, "id", id);
    manifest["packVersion"] = firstGiven(document, pack, "packVersion", "1.0.0");
    manifest["name"] = firstGiven(document, pack, "name", "Quorvane Quiz");
    manifest["type"] = "qvquiz";
    for (const SummaryField& field : summaryFields()) {
        Json value = firstGiven(document, pack, field.name, field.fallback);
        // The cover is the one summary field that is a path, so it is reduced to a relative media
        // path; a value that is not a string becomes empty.
        if (std::string_view(field.name) == "coverImage")
            value = sanitizeRelativeMediaPath(value.is_string() ? value.get<std::string>() : "");
        manifest[field.name] = value;
    }
    const Json* questions = member(document, "questions");
    manifest["questionCount"] = questions ? questionCount(*questions) : 0;
    manifest["roundCount"] = questions ? libraryRoundCount(*questions) : 1;
    return manifest;
}

// Works on its own copy, so the caller's document keeps its members. Display URLs and picked-file
// members mean something only in the running program and are taken out, and media references are
// brought to relative form.
Json cleanDocumentForPackage(Json document) {
    const Json* cover = member(document, "coverImage");
    document["coverImage"] =
        sanitizeRelativeMediaPath(cover && cover->is_string() ? cover->get<std::string>() : "");
    document.erase("resolvedCoverImage");
    document.erase("_tempCoverFile");
    if (document.contains("questions") && document["questions"].is_array()) {
        for (Json& question : document["questions"]) {
            // A list item that is not an object has no members to clean and stays in the list as
            // it is.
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

// The data folder of one public operation; nested calls share the one the outermost opened.
class LibraryStore::Session {
public:
    explicit Session(LibraryStore& store) : store_(store) {
        if (store_.depth_++ == 0) store_.data_.emplace(store_.root_);
    }
    ~Session() { --store_.depth_; }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    LibraryStore& store_;
};

LibraryStore::LibraryStore(fs::path root, LibraryOptions options)
    : root_(fs::absolute(root).lexically_normal()), options_(std::move(options)) {
    // Normalising keeps a trailing slash, so "/srv/library/" is cut to "/srv/library" and paths do
    // not depend on how the root was spelled. The length test keeps "/" itself from becoming
    // empty.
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

// Announces a named point to the hook. If the hook throws SimulatedCrash, the handlers for it
// rethrow before any clean-up, which leaves the disk as a real stop at that point would.
void LibraryStore::step(std::string_view name) const {
    if (options_.hook) options_.hook(name);
}

int64_t LibraryStore::now() const {
    if (options_.clock) return options_.clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// URLs are built from the display root, which may differ from the folder used for reading and
// writing. With no URL, callers leave the resolved member out instead of storing an empty one.
std::optional<std::string> LibraryStore::mediaUrl(const std::string& id, std::string_view reference) const {
    if (options_.noDisplayUrls) return std::nullopt;
    return resolveLibraryMediaUrl(options_.displayRoot, id, reference);
}

namespace {

fs::path packRel(const std::string& id) { return fs::path("quizzes") / id; }
const fs::path kRegistry = "library.json";

void removeAllQuietly(const DataRoot& data, const fs::path& rel) {
    try {
        data.removeAll(rel);
    } catch (const std::exception&) {
    }
}

}  // namespace

void LibraryStore::init() {
    Session session(*this);
    if (ready_) return;
    data().folder("quizzes", true);
    finishInterruptedChanges();
    ready_ = true;
    reconcile();
}

bool LibraryStore::restoreFromBackup(const fs::path& rel) {
    // A document whose write an older writer cut off: target renamed to ".bak", new one not in place.
    fs::path bak = rel;
    bak += ".bak";
    if (data().exists(rel) || !data().isFile(bak)) return false;
    try {
        data().rename(bak, rel);
    } catch (const FileError&) {
        return false;
    }
    return true;
}

Json LibraryStore::parseDocument(const fs::path& rel) {
    restoreFromBackup(rel);
    std::optional<std::string> text = data().read(rel);
    if (!text) throw std::runtime_error("Could not read " + (root_ / rel).string() + ".");
    return parseJson(*text);
}

void LibraryStore::writePending(const std::string& id, const Json& change) {
    data().writeAtomic(packRel(id) / kPendingName, dumpCompact(change), options_.hook);
}

void LibraryStore::clearPending(const std::string& id) {
    try {
        data().remove(packRel(id) / kPendingName);
    } catch (const std::exception&) {
    }
}

void LibraryStore::requireRegistryFits(const Json& registry, const std::string& id, const Json& entry) const {
    Json whole = registry;
    whole[id] = entry;
    if (JsonShape shape = measureJsonValue(whole); shape != JsonShape::Fits)
        throw LibraryError(jsonShapeRefusal(shape, "The pack"));
}

// After a crash: every pack folder gets the registry entry its last change meant to write, and
// a folder the registry does not list is listed again from its document (never deleted).
// Temporary files a cut-off write left in the pack folders go.
void LibraryStore::reconcile() {
    std::vector<std::string> ids;
    for (const DataRoot::Entry& folder : data().list("quizzes")) {
        if (folder.kind == DataRoot::Kind::Folder && isSafePackId(folder.name)) ids.push_back(folder.name);
    }
    if (ids.empty()) return;
    Json registry;
    try {
        registry = readRegistry();
    } catch (const std::exception& failure) {
        log(std::string("Could not check the library after a restart: ") + failure.what());
        return;
    }
    bool changed = false;
    std::vector<std::pair<std::string, Json>> marks;
    std::vector<std::string> settled;
    for (const std::string& id : ids) {
        const fs::path folder = packRel(id);
        for (const fs::path& place : {folder, folder / "media"}) {
            try {
                for (const DataRoot::Entry& file : data().list(place)) {
                    if (file.kind == DataRoot::Kind::File && isAtomicTemporaryName(file.name))
                        removeAllQuietly(data(), place / file.name);
                }
            } catch (const LinkRefused&) {
                // Left alone; the operations that would enter it refuse it.
            }
        }
        // Documents are parsed only where one is needed: a start with many packs stays quick.
        auto document = [&, parsed = std::optional<Json>()]() mutable -> const Json& {
            if (!parsed) {
                try {
                    parsed = parseDocument(folder / "quiz.json");
                } catch (const std::exception&) {
                    parsed = Json(nullptr);
                }
            }
            return *parsed;
        };
        Json pending;
        try {
            std::optional<std::string> text = data().read(folder / kPendingName);
            if (text && !tryParseJson(*text, pending)) pending = nullptr;
        } catch (const LinkRefused&) {
            pending = nullptr;
        }
        auto put = [&](Json entry) {
            if (measureJsonValue(entry, 1) != JsonShape::Fits) {
                log("The pack " + id + " is too complex to be listed.");
                return;
            }
            registry[id] = std::move(entry);
            changed = true;
        };
        if (pending.is_object()) {
            settled.push_back(id);
            if (const Json* entry = member(pending, "entry"); entry && entry->is_object()) {
                log("Finishing the registry entry of " + id + " after an interrupted change.");
                Json finished = *entry;
                finished["id"] = id;
                put(std::move(finished));
                continue;
            }
            if (member(pending, "fromDocument") && document().is_object()) {
                log("Finishing the registry entry of " + id + " after an interrupted save.");
                put(savedEntry(id, document()));
                continue;
            }
            if (const Json* version = member(pending, "markOfficial")) marks.emplace_back(id, *version);
        }
        if (!registry.contains(id) && document().is_object()) {
            log("Listing the pack " + id + ", which the registry had lost.");
            put(recoveredEntry(id, document()));
        }
    }
    if (changed) writeRegistry(registry, true);
    for (const std::string& id : settled) clearPending(id);
    for (const auto& [id, version] : marks) markOfficialPack(id, version);
}

// What a crash interrupted at the top of the data folder: an installation stopped between moving
// the old pack aside and removing it keeps whichever copy is complete; a delete is undone until
// the registry has let the pack go and finished after; staging folders are only ever half-written
// copies and go, and so do the registry's own temporary files.
void LibraryStore::finishInterruptedChanges() {
    auto restoreOrDrop = [&](const std::string& name, const std::string& id, const char* why) {
        if (data().isFolder(packRel(id))) {
            removeAllQuietly(data(), name);
            return;
        }
        log("Restoring pack " + id + " after an interrupted " + why + ".");
        try {
            data().rename(name, packRel(id));
            data().sync("quizzes");
        } catch (const std::exception& failure) {
            log("Could not restore pack " + id + ": " + failure.what());
        }
    };
    for (const DataRoot::Entry& entry : data().list("")) {
        const std::string& name = entry.name;
        if (entry.kind == DataRoot::Kind::File) {
            if (isAtomicTemporaryNameOf(name, "library.json")) removeAllQuietly(data(), name);
            if (name.starts_with(kExportRecordPrefix) && name.ends_with(".json")) finishExport(name);
            continue;
        }
        if (entry.kind != DataRoot::Kind::Folder) continue;
        auto idAfter = [&](std::string_view prefix) -> std::optional<std::string> {
            if (!name.starts_with(prefix)) return std::nullopt;
            std::string id = name.substr(prefix.size());
            return isSafePackId(id) ? std::optional(id) : std::nullopt;
        };
        if (auto id = idAfter(kAsidePrefix)) {
            restoreOrDrop(name, *id, "installation");
        } else if (auto deleting = idAfter(kDeletingPrefix)) {
            restoreOrDrop(name, *deleting, "delete");
        } else if (idAfter(kDeletedPrefix) || idAfter(kStagingPrefix)) {
            removeAllQuietly(data(), name);
        }
    }
}

// An export a kill cut off: its temporary file beside the target goes, and only that.
void LibraryStore::finishExport(const std::string& record) {
    Json target;
    if (std::optional<std::string> text = data().read(record); text && tryParseJson(*text, target)) {
        const Json* path = member(target, "target");
        if (path && path->is_string()) {
            fs::path file = path->get<std::string>();
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
                std::string name = entry.path().filename().string();
                if (isAtomicTemporaryNameOf(name, file.filename().string()) && entry.is_regular_file(error)) {
                    log("Removing " + entry.path().string() + ", left by an interrupted export.");
                    fs::remove(entry.path(), error);
                }
            }
        }
    }
    removeAllQuietly(data(), record);
}

void LibraryStore::writeDocument(const fs::path& rel, const Json& value, bool indented) {
    // Nothing is written that the next read would refuse.
    if (JsonShape shape = measureJsonValue(value); shape != JsonShape::Fits)
        throw LibraryError(jsonShapeRefusal(shape, rel == kRegistry ? "The library" : "The pack"));
    data().writeAtomic(rel, indented ? dumpIndented(value) : dumpCompact(value), options_.hook);
}

void LibraryStore::writeRegistry(const Json& registry, bool indented) {
    Json stored = registry;
    for (auto& [id, entry] : stored.items()) {
        if (entry.is_object()) entry.erase("resolvedCoverImage");
    }
    writeDocument(kRegistry, stored, indented);
}

void LibraryStore::decorateCover(const std::string& id, Json& entry) const {
    const Json* cover = member(entry, "coverImage");
    // Only references below "media/" get a URL. For any other cover the entry is left untouched,
    // which is why callers erase an old resolvedCoverImage first.
    if (!cover || !cover->is_string() || !cover->get<std::string>().starts_with("media/")) return;
    if (auto url = mediaUrl(id, cover->get<std::string>())) entry["resolvedCoverImage"] = *url;
}

Json LibraryStore::recoverLibrary() {
    log("Recovering library.json from quizzes directory...");
    Json registry = Json::object();
    for (const DataRoot::Entry& folder : data().list("quizzes")) {
        if (folder.kind != DataRoot::Kind::Folder) continue;
        const std::string& id = folder.name;
        fs::path documentPath = packRel(id) / "quiz.json";
        restoreFromBackup(documentPath);
        if (!data().exists(documentPath)) continue;
        Json document;
        try {
            document = parseDocument(documentPath);
            if (!document.is_object()) throw std::runtime_error("The pack document is not an object.");
        } catch (const std::exception& failure) {
            log("Failed to parse " + (root_ / documentPath).string() + " during recovery: " + failure.what());
            continue;
        }
        Json entry = recoveredEntry(id, document);
        if (measureJsonValue(entry, 1) != JsonShape::Fits) {
            log("The pack " + id + " is too complex to be listed.");
            continue;
        }
        registry[id] = std::move(entry);
    }
    writeRegistry(registry, false);
    for (auto& [id, entry] : registry.items()) decorateCover(id, entry);
    return registry;
}

Json LibraryStore::readRegistry() {
    init();
    Session session(*this);
    restoreFromBackup(kRegistry);
    if (!data().exists(kRegistry)) return recoverLibrary();
    Json registry;
    try {
        std::optional<std::string> text = data().read(kRegistry);
        if (!text) throw std::runtime_error("Could not read " + (root_ / kRegistry).string() + ".");
        registry = parseJson(*text);
        if (!registry.is_object()) throw std::runtime_error("The registry is not a JSON object.");
    } catch (const LinkRefused&) {
        throw;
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
            fs::path documentPath = isSafePackId(id) ? packRel(id) / "quiz.json" : fs::path();
            if (!documentPath.empty() && data().exists(documentPath)) {
                try {
                    Json document = parseDocument(documentPath);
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
    if (changed) {
        try {
            writeRegistry(registry, true);
        } catch (const std::exception& failure) {
            log(std::string("Failed to read library.json, attempting recovery... ") + failure.what());
            return recoverLibrary();
        }
    }
    return registry;
}

Json LibraryStore::listQuizzes() {
    Session session(*this);
    return readRegistry();
}

std::optional<Json> LibraryStore::getQuiz(const std::string& id) {
    Session session(*this);
    init();
    if (!isSafePackId(id)) return std::nullopt;
    fs::path documentPath = packRel(id) / "quiz.json";
    restoreFromBackup(documentPath);
    if (!data().exists(documentPath)) return std::nullopt;
    try {
        Json document = parseDocument(documentPath);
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
    } catch (const std::exception& failure) {
        log("Failed to load quiz " + id + " " + failure.what());
        return std::nullopt;
    }
}

// ---- saving ---------------------------------------------------------------------------------

struct LibraryStore::SavePlan {
    std::string id;
    fs::path folder;  // relative to the root
    fs::path media;
    Json pack;  // the request without its questions
    // Held apart from the pack: members of an ordered object move when others are added or erased.
    Json questions;
    std::set<std::string> kept;  // media file names the saved pack names
    Json registry;

    bool hasQuestions() const { return questions.is_array(); }
};

namespace {

// The pack document a save writes, members in their order, absent fields at their defaults.
Json savedDocument(const Json& pack, const Json& questions) {
    static const Json none = Json::array();
    const Json& list = questions.is_array() ? questions : none;
    Json document = Json::object();
    const Json* version = member(pack, "packVersion");
    bool hasVersion =
        version && !version->is_null() && !(version->is_string() && version->get<std::string>().empty());
    document["packVersion"] = hasVersion ? *version : Json("1.0.0");
    if (const Json* name = member(pack, "name"); name && !name->is_null()) document["name"] = *name;
    for (const SummaryField& field : summaryFields()) {
        const Json* value = member(pack, field.name);
        document[field.name] = value && !value->is_null() ? *value : field.fallback;
    }
    document["questionCount"] = questionCount(list);
    document["roundCount"] = libraryRoundCount(list);
    document["questions"] = list;
    return document;
}

bool refersToMedia(const Json& pack, const Json& questions) {
    const Json* cover = member(pack, "coverImage");
    if (cover && cover->is_string() && !sanitizeRelativeMediaPath(cover->get<std::string>()).empty())
        return true;
    if (!questions.is_array()) return false;
    for (const Json& question : questions) {
        const Json* media = member(question, "media");
        if (media && media->is_string() && !sanitizeRelativeMediaPath(media->get<std::string>()).empty())
            return true;
    }
    return false;
}

}  // namespace

void LibraryStore::saveQuiz(const std::string& id, Json packData) {
    Session session(*this);
    init();
    // The Pack ID rules hold here too, whoever calls: the studio's field limit is not enough.
    if (auto problem = packIdProblem(id)) throw LibraryError(*problem);
    if (!packData.is_object()) throw LibraryError("The pack to save is not a pack record.");
    // A pack the library could not read back is refused before anything is written.
    if (JsonShape shape = measureJsonValue(packData, 1); shape != JsonShape::Fits)
        throw LibraryError(jsonShapeRefusal(shape, "The pack"));

    SavePlan plan;
    plan.id = id;
    plan.folder = packRel(id);
    plan.media = plan.folder / "media";
    if (packData.contains("questions") && packData["questions"].is_array())
        plan.questions = std::move(packData["questions"]);
    packData.erase("questions");
    plan.pack = std::move(packData);
    plan.registry = readRegistry();
    requireRegistryFits(plan.registry, id, savedEntry(id, savedDocument(plan.pack, Json(nullptr))));
    // A linked pack or media folder would have this save write, and its pruning delete, elsewhere.
    if (data().kind(plan.media) == DataRoot::Kind::Link) throw LinkRefused(linkRefusal(plan.media));
    data().folder(plan.folder, true);

    copyMediaFromPack(plan);
    storePickedFiles(plan);
    checkReferences(plan);
    commitSave(plan);
    pruneMedia(plan);
}

// Media of another pack (a copy, or a pack whose id changed): copied where no file of the name is.
void LibraryStore::copyMediaFromPack(SavePlan& plan) {
    const Json* from = given(plan.pack, "_copyMediaFromQuizId");
    if (from && from->is_string() && from->get<std::string>() != plan.id) {
        std::string sourceId = from->get<std::string>();
        fs::path source = isSafePackId(sourceId) ? packRel(sourceId) / "media" : fs::path();
        if (!source.empty() && data().isFolder(source)) {
            data().folder(plan.media, true);
            std::vector<fs::path> pending{fs::path()};
            while (!pending.empty()) {
                fs::path sub = pending.back();
                pending.pop_back();
                for (const DataRoot::Entry& entry : data().list(source / sub)) {
                    fs::path relative = sub / entry.name;
                    if (entry.kind == DataRoot::Kind::Link)
                        throw LibraryError(linkRefusal(source / relative));
                    if (entry.kind == DataRoot::Kind::Folder) {
                        data().folder(plan.media / relative, true);
                        pending.push_back(relative);
                    } else if (entry.kind == DataRoot::Kind::File && !data().exists(plan.media / relative)) {
                        std::optional<std::string> bytes = data().read(source / relative);
                        if (!bytes)
                            throw LibraryError("Could not read " + (root_ / source / relative).string() +
                                               ".");
                        data().writeAtomic(plan.media / relative, *bytes, options_.hook);
                    }
                }
            }
        } else if (refersToMedia(plan.pack, plan.questions)) {
            throw LibraryError("Cannot copy quiz media: source folder for " + sourceId + " is missing.");
        }
    }
    plan.pack.erase("_copyMediaFromQuizId");
}

// The cover and the questions' picked files go into the media folder under their cleaned names;
// every other reference takes its stored form.
void LibraryStore::storePickedFiles(SavePlan& plan) {
    PickedNames picked;
    auto write = [&](const Json& file, const std::string& name) {
        std::string bytes = bytesOfTempFile(file, options_);
        std::string stored = picked.claim(name, bytes);
        data().folder(plan.media, true);
        data().writeAtomic(plan.media / stored, bytes, options_.hook);
        return "media/" + stored;
    };
    if (const Json* coverFile = given(plan.pack, "_tempCoverFile"); coverFile && coverFile->is_object()) {
        // The prefix goes on after cleaning so it always reads "cover_".
        plan.pack["coverImage"] =
            write(*coverFile, "cover_" + cleanMediaFileName(stringMember(*coverFile, "name", "file")));
    } else {
        const Json* cover = member(plan.pack, "coverImage");
        plan.pack["coverImage"] =
            sanitizeRelativeMediaPath(cover && cover->is_string() ? cover->get<std::string>() : "");
    }
    plan.pack.erase("_tempCoverFile");
    if (!plan.hasQuestions()) return;
    for (Json& question : plan.questions) {
        if (!question.is_object()) continue;
        if (const Json* file = given(question, "_tempFile"); file && file->is_object()) {
            question["media"] = write(*file, cleanMediaFileName(stringMember(*file, "name", "file")));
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
void LibraryStore::checkReferences(SavePlan& plan) {
    std::vector<std::string> references{plan.pack["coverImage"].get<std::string>()};
    if (plan.hasQuestions()) {
        for (const Json& question : plan.questions) {
            if (question.is_object()) references.push_back(stringMember(question, "media"));
        }
    }
    for (const std::string& reference : references) {
        if (reference.empty()) continue;
        if (!isContainedRelativePath(reference))
            throw LibraryError("Referenced media file is missing: " + reference);
        DataRoot::Kind kind = data().kind(plan.folder / reference);
        if (kind == DataRoot::Kind::Link) throw LinkRefused(linkRefusal(plan.folder / reference));
        if (kind != DataRoot::Kind::File)
            throw LibraryError("Referenced media file is missing: " + reference);
        if (reference.starts_with("media/")) plan.kept.insert(reference.substr(6));
    }
}

void LibraryStore::commitSave(SavePlan& plan) {
    Json document = savedDocument(plan.pack, plan.questions);
    // Until the registry is written too, the next start takes the entry from the saved document.
    writePending(plan.id, Json{{"fromDocument", true}});
    writeDocument(plan.folder / "quiz.json", document, true);
    writeDocument(plan.folder / "manifest.json", buildManifest(document, Json::object(), plan.id), true);
    plan.registry[plan.id] = savedEntry(plan.id, document);
    writeRegistry(plan.registry, false);
    clearPending(plan.id);
}

// Pruned only once the new documents are in place: until then the old document may still name
// these files. Sub-folders stay.
void LibraryStore::pruneMedia(const SavePlan& plan) {
    try {
        for (const DataRoot::Entry& file : data().list(plan.media)) {
            if (file.kind == DataRoot::Kind::Folder) continue;
            if (!plan.kept.count(file.name)) data().remove(plan.media / file.name);
        }
    } catch (const std::exception& failure) {
        log("Failed to cleanup unreferenced media in " + (root_ / plan.media).string() + " " +
            failure.what());
    }
}

// ---- deleting, marking, exporting -----------------------------------------------------------

void LibraryStore::deleteQuiz(const std::string& id) {
    Session session(*this);
    init();
    if (!isSafePackId(id)) throw LibraryError(kUnsafeId);
    Json registry = readRegistry();
    // The folder leaves the listing in one rename; its files go only once the registry no longer
    // names it, so a crash never leaves a listed pack with part of its media.
    const fs::path deleting = std::string(kDeletingPrefix) + id;
    const fs::path deleted = std::string(kDeletedPrefix) + id;
    bool moved = false;
    if (data().exists(packRel(id))) {
        data().removeAll(deleting);
        data().rename(packRel(id), deleting);
        moved = true;
    }
    try {
        if (moved) {
            data().sync("quizzes");
            data().sync("");
            step("delete-aside");
        }
        if (registry.contains(id)) {
            registry.erase(id);
            writeRegistry(registry, false);
        }
    } catch (...) {
        // Still listed: the pack goes back where it was.
        if (moved) {
            try {
                data().rename(deleting, packRel(id));
            } catch (const std::exception&) {
            }
        }
        throw;
    }
    if (!moved) return;
    data().rename(deleting, deleted);
    data().sync("");
    step("delete-doomed");
    data().removeAll(deleted);
    step("delete-removed");
}

bool LibraryStore::markOfficialPack(const std::string& id, const Json& packVersion) {
    Session session(*this);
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
    fs::path documentPath = packRel(id) / "quiz.json";
    // Links are met before anything is written.
    const bool hasDocument = data().exists(documentPath);
    const bool stored = data().isFolder(packRel(id));
    // Until both are written, the next start marks the pack again.
    if (stored)
        writePending(id, Json{{"markOfficial", packVersion.is_string() ? packVersion : Json(nullptr)}});
    writeRegistry(registry, true);
    if (hasDocument) {
        Json document = parseDocument(documentPath);
        if (!document.is_object()) throw LibraryError("The pack document of " + id + " is damaged.");
        mark(document);
        writeDocument(documentPath, document, true);
    }
    if (stored) clearPending(id);
    return true;
}

void LibraryStore::exportPackage(const std::string& id, const fs::path& target, const fs::path& walkFrom) {
    Session session(*this);
    std::optional<Json> pack = getQuiz(id);
    if (!pack) throw LibraryError("Quiz not found");
    Json document = parseDocument(packRel(id) / "quiz.json");
    std::vector<ArchiveItem> items;
    items.push_back({"manifest.json", dumpIndented(buildManifest(document, *pack, id)), {}});
    items.push_back({"quiz.json", dumpIndented(cleanDocumentForPackage(document)), {}});
    const fs::path media = packRel(id) / "media";
    // Depth first in listing order, as the folder gives its files.
    std::function<void(const fs::path&)> addFolder = [&](const fs::path& sub) {
        for (const DataRoot::Entry& entry : data().list(media / sub)) {
            fs::path relative = sub / entry.name;
            // A linked file would put an outside file (under a name that climbs out) into the package.
            if (entry.kind == DataRoot::Kind::Link) throw LibraryError(linkRefusal(media / relative));
            if (entry.kind == DataRoot::Kind::Folder) addFolder(relative);
            if (entry.kind != DataRoot::Kind::File) continue;
            std::string name = relative.generic_string();
            if (!isContainedRelativePath(name)) continue;
            items.push_back({"media/" + name, {}, root_ / media / relative});
        }
    };
    if (data().kind(media) == DataRoot::Kind::Link) throw LibraryError(linkRefusal(media));
    if (data().isFolder(media)) addFolder({});
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const fs::path record = std::string(kExportRecordPrefix) + std::to_string(random()) + ".json";
    data().writeAtomic(record,
                       dumpCompact(Json{{"target", fs::absolute(target).lexically_normal().string()}}));
    try {
        writeArchive(target, items, std::nullopt, root_, walkFrom, options_.pool);
    } catch (...) {
        removeAllQuietly(data(), record);
        throw;
    }
    removeAllQuietly(data(), record);
}

// ---- installing -----------------------------------------------------------------------------

struct LibraryStore::InstallPlan {
    CheckedPackage checked;
    bool documentChanged = false;
    std::string target;
    Json entry;
    Json registry;
    fs::path staging, aside, destination;  // relative to the root
    bool replacing = false;
};

std::string LibraryStore::installPackage(const PackageEntries& entries,
                                         const std::optional<std::string>& requestedId,
                                         const std::optional<std::string>& overrideName, bool official) {
    Session session(*this);
    init();
    InstallPlan plan = planInstall(entries, requestedId, overrideName, official);
    try {
        stageInstall(entries, plan);
        commitInstall(plan);
    } catch (...) {
        // The failure goes on as it is: the host turns a failing system call into its sentence.
        removeAllQuietly(data(), plan.staging);
        throw;
    }
    return plan.target;
}

// The checks, the target id and the registry entry: everything decided before a file is written.
LibraryStore::InstallPlan LibraryStore::planInstall(const PackageEntries& entries,
                                                    const std::optional<std::string>& requestedId,
                                                    const std::optional<std::string>& overrideName,
                                                    bool official) {
    InstallPlan plan{checkPackage(entries, requestedId, options_.limits)};
    if (requestedId && !isSafePackId(*requestedId)) throw LibraryError(kUnsafeId);
    // Where a pack comes from is the library's to say, not the package's: the document carries the
    // marking only when this installation is official, so a rebuilt registry tells the same.
    Json& document = plan.checked.document;
    plan.documentChanged = plan.checked.documentChanged;
    if (document.erase("source") > 0) plan.documentChanged = true;
    if (document.erase("isReadonly") > 0) plan.documentChanged = true;
    if (official) {
        document["source"] = "official";
        document["isReadonly"] = true;
        plan.documentChanged = true;
    }
    plan.registry = readRegistry();
    plan.target = requestedId ? *requestedId : plan.checked.packageId;
    if (!requestedId && plan.registry.contains(plan.target))
        plan.target += "-imported-" + std::to_string(now());

    const Json& manifest = plan.checked.manifest;
    Json& entry = plan.entry;
    entry = Json::object();
    entry["id"] = plan.target;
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
    requireRegistryFits(plan.registry, plan.target, entry);

    plan.staging = std::string(kStagingPrefix) + plan.target;
    plan.aside = std::string(kAsidePrefix) + plan.target;
    plan.destination = packRel(plan.target);
    DataRoot::Kind present = data().kind(plan.destination);
    if (present == DataRoot::Kind::Link) throw LinkRefused(linkRefusal(plan.destination));
    plan.replacing = present == DataRoot::Kind::Folder;
    return plan;
}

// Every entry written into a fresh staging folder beside "quizzes".
void LibraryStore::stageInstall(const PackageEntries& entries, const InstallPlan& plan) {
    data().removeAll(plan.staging);
    data().folder(plan.staging, true);
    std::set<fs::path> folders{plan.staging};
    // Everything is flushed before it replaces a stored pack, since the old copy is removed after.
    // A new pack flushes its two documents; its media are left to the kernel's write-back, so a
    // crash in that window can only touch the pack just installed (its package is still there).
    // The flushes go in one batch, waited for once everything is written.
    const bool sync = options_.syncInstalledFiles && plan.replacing;
    FlushBatch flushes(options_.pool);
    auto write = [&](const fs::path& path, std::string_view bytes, bool flush) {
        if (flush)
            data().writeWhole(path, bytes, flushes);
        else
            data().writeWhole(path, bytes, false);
    };
    for (const PackageEntry& item : entries.items()) {
        fs::path path = plan.staging / item.name;
        if (item.isDirectory()) {
            data().folder(path, true);
            folders.insert(path.parent_path());
            continue;
        }
        data().folder(path.parent_path(), true);
        folders.insert(path.parent_path());
        if (item.name == "quiz.json") {
            // Kept as received unless a member changed: hostile layout is never re-indented.
            write(path,
                  plan.documentChanged ? dumpIndented(plan.checked.document) : std::string_view(item.data),
                  options_.syncInstalledFiles);
        } else {
            write(path, item.data, sync || (options_.syncInstalledFiles && item.name == "manifest.json"));
        }
    }
    // The registry entry travels with the folder: a crash before the registry is written leaves
    // it for the next start to put in.
    write(plan.staging / kPendingName, dumpCompact(Json{{"entry", plan.entry}}), options_.syncInstalledFiles);
    flushes.wait();
    if (options_.syncInstalledFiles) {
        for (const fs::path& folder : folders) {
            if (sync || folder == plan.staging) data().sync(folder);
        }
    }
    step("staged");
}

// The staged folder takes the pack's place; an old pack goes aside first and comes back on failure.
void LibraryStore::commitInstall(InstallPlan& plan) {
    if (plan.replacing) {
        data().removeAll(plan.aside);
        data().rename(plan.destination, plan.aside);
        data().sync("quizzes");
        step("aside");
    }
    bool renamedIn = false;
    try {
        data().rename(plan.staging, plan.destination);
        renamedIn = true;
        data().sync("quizzes");
        data().sync("");
        step("renamed-in");
        plan.registry[plan.target] = plan.entry;
        writeRegistry(plan.registry, true);
        step("registry-written");
    } catch (...) {
        // Nothing is installed unless all of it is: the old pack goes back where it was.
        if (renamedIn) removeAllQuietly(data(), plan.destination);
        if (plan.replacing) {
            try {
                data().rename(plan.aside, plan.destination);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
    clearPending(plan.target);
    if (plan.replacing) {
        data().removeAll(plan.aside);
        step("aside-removed");
    }
}

}  // namespace qv
