#include "engine_fixtures.h"

#include "core/media_paths.h"

namespace qv {
namespace {

using namespace qv::testing;

// The rounds are 1 and 3, so a count of distinct rounds gives 2 while the highest round number
// would give 3. The name is pasted into the JSON text unescaped, so it must not contain quotes or
// backslashes.
Json studioPack(const std::string& name = "Pub Night") {
    return Json::parse(R"({"name":")" + name + R"(","tags":["pub"],"questions":[
      {"round":1,"type":"text","question":"Capital of France?","answer":"Paris","media":"","notes":"kept"},
      {"round":3,"type":"text","question":"2+2?","answer":"4"}]})");
}

// Builds the inline form of a picked file, with its bytes as Base64 under "data"; the other form
// names a staged file by "path".
Json pickedFile(const std::string& name, const std::string& bytes) {
    return Json{{"name", name}, {"data", toBase64(bytes)}};
}

class LibraryStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::string> logs;
    // The options receive a pointer to logs, so logs is declared first: it is then built before
    // the store and destroyed after it.
    LibraryStore store{dir.path(), quietOptions(&logs)};
    // Only composes the path and creates nothing, so tests can also use it for packs that should
    // not exist.
    fs::path pack(const std::string& id) const { return dir.path() / "quizzes" / id; }
    // Reads the stored file itself. listQuizzes may repair the registry and adds resolved
    // addresses, so it can't show what is on disk.
    Json registryFile() const { return Json::parse(readAll(dir / "library.json")); }
};

TEST_F(LibraryStoreTest, SaveWritesTheThreeDocumentsInTheirLayout) {
    store.saveQuiz("custom-1", studioPack());
    Json document = Json::parse(readAll(pack("custom-1") / "quiz.json"));
    std::vector<std::string> keys;
    // Collecting the keys in iteration order lets the comparison below check the order of the
    // members as well as their presence.
    for (auto& [key, value] : document.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"packVersion", "name", "description", "author", "category",
                                              "difficulty", "audience", "tags", "coverImage", "theme",
                                              "questionCount", "roundCount", "questions"}));
    // The studio pack carries no packVersion, so this is the default that a save fills in.
    EXPECT_EQ(document["packVersion"], "1.0.0");
    EXPECT_EQ(document["roundCount"], 2);
    EXPECT_EQ(document["questions"][0]["notes"], "kept");
    // Parsing and dumping again must give the same bytes, which pins the indentation and not just
    // the content.
    EXPECT_EQ(readAll(pack("custom-1") / "quiz.json"), dumpIndented(document));
    Json manifest = Json::parse(readAll(pack("custom-1") / "manifest.json"));
    EXPECT_EQ(manifest.begin().key(), "formatVersion");
    EXPECT_EQ(manifest["id"], "custom-1");
    EXPECT_EQ(manifest["type"], "qvquiz");
    // The registry is compact after a save and indented after marking official.
    std::string registry = readAll(dir / "library.json");
    EXPECT_EQ(registry, dumpCompact(Json::parse(registry)));
    EXPECT_EQ(registryFile()["custom-1"]["source"], "local");
    // Marking writes to two places, the registry entry and the pack's quiz.json; the rebuild of a
    // lost registry depends on the second.
    EXPECT_TRUE(store.markOfficialPack("custom-1", "2.0.0"));
    EXPECT_EQ(readAll(dir / "library.json"), dumpIndented(registryFile()));
    EXPECT_EQ(registryFile()["custom-1"]["isReadonly"], true);
    Json marked = Json::parse(readAll(pack("custom-1") / "quiz.json"));
    EXPECT_EQ(marked["source"], "official");
    EXPECT_EQ(marked["packVersion"], "2.0.0");

    std::string before = readAll(dir / "library.json");
    // An unknown id returns false and leaves the registry byte for byte as it was, where even a
    // rewrite in the other layout would show.
    EXPECT_FALSE(store.markOfficialPack("not-stored", nullptr));
    EXPECT_EQ(readAll(dir / "library.json"), before);
}

TEST_F(LibraryStoreTest, GetQuizMergesRegistryAndResolvesMedia) {
    Json data = studioPack();
    // The space and the two brackets each become an underscore and a cover gets the prefix
    // "cover_", so "My Photo (1).jpg" is stored as "cover_My_Photo__1_.jpg".
    data["_tempCoverFile"] = pickedFile("My Photo (1).jpg", "jpeg bytes");
    data["questions"][0]["_tempFile"] = pickedFile("clip one.mp3", "mp3 bytes");
    data["questions"][0]["_tempObjectUrl"] = "blob:x";
    store.saveQuiz("custom-2", data);
    EXPECT_EQ(readAll(pack("custom-2") / "media" / "cover_My_Photo__1_.jpg"), "jpeg bytes");
    std::optional<Json> loaded = store.getQuiz("custom-2");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->begin().key(), "id");
    EXPECT_EQ((*loaded)["source"], "local");
    EXPECT_EQ((*loaded)["coverImage"], "media/cover_My_Photo__1_.jpg");
    EXPECT_EQ((*loaded)["resolvedCoverImage"],
              *resolveLibraryMediaUrl(dir.path().string(), "custom-2", "media/cover_My_Photo__1_.jpg"));
    const Json& question = (*loaded)["questions"][0];
    EXPECT_EQ(question["media"], "media/clip_one.mp3");
    // The %2F is the encoded leading slash of the absolute path to the library folder.
    EXPECT_TRUE(question["resolvedMedia"].get<std::string>().starts_with("asset://localhost/%2F"));
    EXPECT_FALSE(question.contains("_tempFile"));
    EXPECT_FALSE(question.contains("_tempObjectUrl"));
    // Run-time members never reach the stored documents.
    std::string stored = readAll(pack("custom-2") / "quiz.json") + readAll(dir / "library.json");
    // Searching both files for the bare word "resolved" catches resolvedMedia and
    // resolvedCoverImage in one check.
    EXPECT_EQ(stored.find("resolved"), std::string::npos);
    EXPECT_FALSE(store.getQuiz("absent"));
    // An id that cannot be a folder name gives an empty result here, whereas deleteQuiz fails on
    // the same id.
    EXPECT_FALSE(store.getQuiz(".."));
}

TEST_F(LibraryStoreTest, PickedFilesWhoseNamesCollideKeepTheirOwnBytes) {
    Json data = studioPack();
    data["questions"][0]["_tempFile"] = pickedFile("photo 1.png", "first");
    // The space and the question mark are both replaced when names are cleaned, so these two
    // different names end up as the same one.
    data["questions"][1]["_tempFile"] = pickedFile("photo?1.png", "second");
    data["questions"].push_back(Json::parse(R"({"round":1,"type":"image","question":"q","answer":"a"})"));
    data["questions"][2]["_tempFile"] = pickedFile("photo 1.png", "first");  // the same file twice: one copy
    store.saveQuiz("custom-3", data);
    Json document = Json::parse(readAll(pack("custom-3") / "quiz.json"));
    std::string a = document["questions"][0]["media"], b = document["questions"][1]["media"];
    // Only the difference between the names is required, not how it is made; the bytes read back
    // below show that neither file overwrote the other.
    EXPECT_NE(a, b);
    EXPECT_EQ(document["questions"][2]["media"], a);
    EXPECT_EQ(readAll(pack("custom-3") / a), "first");
    EXPECT_EQ(readAll(pack("custom-3") / b), "second");
}

TEST_F(LibraryStoreTest, MissingReferenceFailsBeforeAnythingIsReplaced) {
    store.saveQuiz("custom-4", studioPack("First"));
    std::string registry = readAll(dir / "library.json");
    // The references are a file that is not there, a path that climbs out of the media folder, and
    // inline data that names no file. They share one message, which quotes the reference in its
    // sanitized form.
    for (const char* reference :
         {"media/absent.png", "media/../../library.json", "data:image/png;base64,AA"}) {
        Json data = studioPack("Second");
        data["questions"][0]["media"] = reference;
        EXPECT_EQ(failureOf([&] { store.saveQuiz("custom-4", data); }),
                  std::string("Referenced media file is missing: ") + sanitizeRelativeMediaPath(reference));
    }
    // The old name and the unchanged registry bytes show that references are checked before the
    // stored pack is touched.
    EXPECT_EQ(store.getQuiz("custom-4").value()["name"], "First");
    EXPECT_EQ(readAll(dir / "library.json"), registry);
}

// Whatever a save or an installation would write must read back: past the bounds every read
// applies, it is refused before a file is written, with the same sentence a read gives.
TEST_F(LibraryStoreTest, NothingIsWrittenThatTheLibraryCouldNotReadBack) {
    auto nested = [](size_t depth) {
        Json value = "deep";
        for (size_t i = 0; i < depth; ++i) value = Json::array({value});
        return value;
    };
    store.saveQuiz("kept", studioPack("Kept"));
    const std::string registryBefore = readAll(dir / "library.json");
    // The pack sits one level below the registry: 98 lists in a member still read back, 99 do not.
    for (size_t depth : {150, 99}) {
        Json deep = studioPack();
        deep["description"] = nested(depth);
        deep["_tempCoverFile"] = pickedFile("c.png", "cover");
        EXPECT_EQ(failureOf([&] { store.saveQuiz("deep", deep); }), "The pack nests deeper than 100 levels.")
            << depth;
        EXPECT_FALSE(fs::exists(pack("deep"))) << depth;
        EXPECT_EQ(readAll(dir / "library.json"), registryBefore) << depth;
    }
    Json fits = studioPack("Fits");
    fits["description"] = nested(98);
    store.saveQuiz("deep", fits);
    EXPECT_EQ(LibraryStore(dir.path(), quietOptions()).listQuizzes()["deep"]["description"], nested(98));

    // A package document that reads within the bounds, whose entry would not.
    Json document = sampleDocument();
    document["tags"] = nested(99);
    EXPECT_EQ(failureOf([&] {
                  store.installPackage(entriesOf(sampleFiles(sampleManifest("tagged"), document)),
                                       std::nullopt, std::nullopt, false);
              }),
              "The pack nests deeper than 100 levels.");
    EXPECT_FALSE(fs::exists(pack("tagged")));
    EXPECT_FALSE(fs::exists(dir / "tmp_import_tagged"));
    EXPECT_EQ(LibraryStore(dir.path(), quietOptions()).listQuizzes().size(), 2u);
    EXPECT_TRUE(std::none_of(logs.begin(), logs.end(), [](const std::string& line) {
        return line.find("attempting recovery") != std::string::npos;
    }));
}

TEST_F(LibraryStoreTest, PruningRemovesUnreferencedFilesButKeepsSubFolders) {
    // The files are on disk before the first save of this id, so the save has to work with an
    // existing media folder and not start from an empty one.
    writeText(pack("custom-5") / "media" / "keep.png", "k");
    writeText(pack("custom-5") / "media" / "stale.png", "s");
    writeText(pack("custom-5") / "media" / "sub" / "inner.png", "i");
    Json data = studioPack();
    data["coverImage"] = "keep.png";  // a bare name is taken as a library file
    store.saveQuiz("custom-5", data);
    EXPECT_TRUE(fs::exists(pack("custom-5") / "media" / "keep.png"));
    // Nothing refers to stale.png or to sub/inner.png, but pruning looks only at files directly in
    // the media folder, so just the first goes.
    EXPECT_FALSE(fs::exists(pack("custom-5") / "media" / "stale.png"));
    EXPECT_TRUE(fs::exists(pack("custom-5") / "media" / "sub" / "inner.png"));
}

TEST_F(LibraryStoreTest, CopyingMediaFromAnotherPack) {
    Json source = studioPack();
    source["questions"][0]["_tempFile"] = pickedFile("a.png", "A");
    store.saveQuiz("orig", source);
    Json copy = *store.getQuiz("orig");
    copy.erase("id");
    copy["_copyMediaFromQuizId"] = "orig";
    store.saveQuiz("copy", copy);
    EXPECT_EQ(readAll(pack("copy") / "media" / "a.png"), "A");

    store.deleteQuiz("orig");
    EXPECT_FALSE(fs::exists(pack("orig")));
    EXPECT_FALSE(store.listQuizzes().contains("orig"));
    copy["_copyMediaFromQuizId"] = "orig";
    EXPECT_EQ(failureOf([&] { store.saveQuiz("copy-2", copy); }),
              "Cannot copy quiz media: source folder for orig is missing.");
    Json plain = studioPack();
    plain["_copyMediaFromQuizId"] = "orig";
    EXPECT_EQ(failureOf([&] { store.saveQuiz("copy-3", plain); }), "");
    EXPECT_EQ(failureOf([&] { store.deleteQuiz("never-stored"); }), "");
    EXPECT_EQ(failureOf([&] { store.deleteQuiz(".."); }), "This pack id cannot be used as a folder name.");
    EXPECT_TRUE(fs::exists(dir / "library.json"));
    // The Pack ID rules hold in the store itself: such a save writes no folder and no entry.
    for (const std::string& id :
         {std::string(80, 'x'), std::string("a:b"), std::string(".quiz"), std::string("NUL")}) {
        EXPECT_NE(failureOf([&] { store.saveQuiz(id, studioPack()); }), "") << id;
        EXPECT_FALSE(fs::exists(pack(id))) << id;
        EXPECT_FALSE(store.listQuizzes().contains(id)) << id;
    }
}

TEST_F(LibraryStoreTest, RegistryIsRebuiltWhenMissingOrCorrupt) {
    store.saveQuiz("local-pack", studioPack("Local"));
    store.installPackage(entriesOf(sampleFiles()), std::string("official-pack"), std::nullopt, true);
    EXPECT_TRUE(store.markOfficialPack("official-pack", "3.1.0"));
    // These two folders must be passed over by the rebuild, one for its unreadable document and
    // one for having none. That is why 2 entries are expected from 4 folders.
    writeText(pack("broken") / "quiz.json", "{ not json");
    writeText(pack("no-document") / "media" / "x.png", "x");

    // The registry is removed, cut off in the middle of its JSON, or replaced by valid JSON of the
    // wrong shape, a list where an object is needed. Each turn damages the file that the turn
    // before rebuilt.
    for (const char* damage : {"delete", "corrupt", "list"}) {
        if (std::string(damage) == "delete") fs::remove(dir / "library.json");
        if (std::string(damage) == "corrupt") writeText(dir / "library.json", "{\"local-pack\": ");
        if (std::string(damage) == "list") writeText(dir / "library.json", "[1,2]");
        // A new store is used so that nothing the first one may hold in memory can stand in for
        // reading the folders.
        LibraryStore fresh(dir.path(), quietOptions(&logs));
        Json registry = fresh.listQuizzes();
        EXPECT_EQ(registry.size(), 2u) << damage;
        EXPECT_EQ(registry["local-pack"]["source"], "local") << damage;
        EXPECT_EQ(registry["local-pack"]["questionCount"], 2) << damage;
        // Official marking lives in the pack document too, so it survives the rebuild.
        EXPECT_EQ(registry["official-pack"]["source"], "official") << damage;
        EXPECT_EQ(registry["official-pack"]["isReadonly"], true) << damage;
        EXPECT_EQ(registry["official-pack"]["packVersion"], "3.1.0") << damage;
        EXPECT_EQ(registry["official-pack"]["resolvedCoverImage"],
                  *resolveLibraryMediaUrl(dir.path().string(), "official-pack", "media/cover.png"))
            << damage;
        // The address is computed for the returned list but not written, as it contains the
        // absolute library path and would be wrong after a move.
        EXPECT_EQ(readAll(dir / "library.json").find("resolvedCoverImage"), std::string::npos) << damage;
    }
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Recovering library.json from quizzes directory..."),
              logs.end());
}

TEST_F(LibraryStoreTest, LegacyEntriesAreEnrichedAndCleaned) {
    store.saveQuiz("legacy", studioPack());
    // The first entry has no counts, a full address as its cover and a stale resolved one. The
    // second has no pack folder to take counts from.
    writeText(
        dir / "library.json",
        R"({"legacy":{"id":"legacy","name":"Old","coverImage":"asset://localhost/%2Fold%2Fquizzes%2Flegacy%2Fmedia%2Fc.png","resolvedCoverImage":"stale","source":"local"},"gone":{"id":"gone","name":"No folder","source":"local"}})");
    Json registry = store.listQuizzes();
    EXPECT_EQ(registry["legacy"]["questionCount"], 2);
    EXPECT_EQ(registry["legacy"]["roundCount"], 2);
    // The address is cut down to the part from "media/" on, so it no longer depends on the old
    // folder.
    EXPECT_EQ(registry["legacy"]["coverImage"], "media/c.png");
    // An entry without a folder stays in the list and is simply not enriched.
    EXPECT_FALSE(registry["gone"].contains("questionCount"));
    Json written = registryFile();
    // The repairs are also written back, in the indented layout, and not just returned.
    EXPECT_EQ(readAll(dir / "library.json"), dumpIndented(written));
    EXPECT_EQ(written["legacy"]["questionCount"], 2);
    EXPECT_FALSE(written["legacy"].contains("resolvedCoverImage"));
    // getQuiz takes summary fields from the registry, questions from the document.
    EXPECT_EQ(store.getQuiz("legacy").value()["name"], "Old");
}

TEST_F(LibraryStoreTest, ExportThenInstallIntoAFreshLibrary) {
    // The new name is given for the library only, so library and package disagree on it, which the
    // manifest checks below rely on.
    store.installPackage(entriesOf(sampleFiles()), std::nullopt, std::string("Renamed In Library"), false);
    store.exportPackage("trivia-pack", dir / "out.qvquiz");
    OpenedPackage opened = openPackage(unpackArchiveFile(dir / "out.qvquiz"));
    std::vector<std::string> names;
    for (const PackageEntry& entry : opened.entries.items()) names.push_back(entry.name);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "manifest.json");
    EXPECT_EQ(names[1], "quiz.json");
    Json manifest = parseJson(opened.entries.find("manifest.json")->data);
    EXPECT_EQ(manifest["name"], "Trivia Pack");  // the document's name wins over the library's
    EXPECT_EQ(manifest["author"],
              "Manifest Author");  // ... and its absent author comes from the library entry
    EXPECT_EQ(manifest["packVersion"], "1.2.0");
    EXPECT_EQ(opened.entries.find("manifest.json")->data, dumpIndented(manifest));

    TempDir other;
    LibraryStore fresh(other.path(), quietOptions());
    // The new library has no pack with this id, so the packaged id is kept without a suffix.
    EXPECT_EQ(fresh.installPackage(opened.entries, std::nullopt, std::nullopt, false), "trivia-pack");
    Json original = *store.getQuiz("trivia-pack"), copied = *fresh.getQuiz("trivia-pack");
    EXPECT_EQ(copied["questions"].size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copied["questions"][i]["media"], original["questions"][i]["media"]);
        EXPECT_EQ(copied["questions"][i]["notes"], original["questions"][i]["notes"]);
    }
    EXPECT_EQ(copied["coverImage"], "media/cover.png");
    // Includes a file in a sub folder, so the round trip must keep the folders below media and not
    // flatten them.
    for (const char* file : {"media/cover.png", "media/kiwi.png", "media/sounds/roar.wav"})
        EXPECT_EQ(readAll(other.path() / "quizzes" / "trivia-pack" / file),
                  readAll(pack("trivia-pack") / file))
            << file;
    EXPECT_EQ(failureOf([&] { store.exportPackage("absent", dir / "x.qvquiz"); }), "Quiz not found");
    // A failed export leaves no empty or partial file at the target.
    EXPECT_FALSE(fs::exists(dir / "x.qvquiz"));
}

TEST_F(LibraryStoreTest, InstallEntryAndIdClash) {
    // Writes the pack folder by hand, so it exists on disk without a registry entry.
    writeText(pack("trivia-pack") / "quiz.json", studioPack("Mine").dump());
    store.listQuizzes();  // the folder is now registered
    std::string id = store.installPackage(entriesOf(sampleFiles()), std::nullopt, std::nullopt, false);
    // The number in the suffix is compared literally, so it has to be the same on each run.
    EXPECT_EQ(id, "trivia-pack-imported-1700000000000");
    EXPECT_EQ(store.getQuiz("trivia-pack").value()["name"], "Mine");
    Json entry = registryFile()[id];
    std::vector<std::string> keys;
    for (auto& [key, value] : entry.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "author", "category", "difficulty",
                                              "audience", "tags", "coverImage", "theme", "questionCount",
                                              "roundCount", "packVersion", "source", "isReadonly"}));
    EXPECT_EQ(entry["description"], "Two questions");  // from the document
    EXPECT_EQ(entry["author"], "Manifest Author");     // from the manifest
    EXPECT_EQ(entry["isReadonly"], false);
    EXPECT_EQ(readAll(pack(id) / "manifest.json"), sampleManifest().dump(2));  // bytes unchanged
    // The import passes through a temporary folder beside quizzes, named after the final id, which
    // must be gone once the install is done.
    EXPECT_FALSE(fs::exists(dir / ("tmp_import_" + id)));

    // A requested id replaces what is stored there.
    EXPECT_EQ(store.installPackage(entriesOf(sampleFiles()), std::string("trivia-pack"),
                                   std::string("Override"), true),
              "trivia-pack");
    Json replaced = *store.getQuiz("trivia-pack");
    EXPECT_EQ(replaced["name"], "Override");
    EXPECT_EQ(replaced["source"], "official");
    EXPECT_EQ(replaced["questions"].size(), 2u);
}

TEST_F(LibraryStoreTest, RebuiltRegistryKeepsHowEachPackWasInstalled) {
    // The package's own document claims to be official, but the last argument of the install
    // decides: false must give a local pack.
    Json carried = sampleDocument();
    carried["source"] = "official";  // exported from a library where it was official
    carried["isReadonly"] = true;
    store.installPackage(entriesOf(sampleFiles(sampleManifest(), carried)), std::string("as-local"),
                         std::nullopt, false);
    store.installPackage(entriesOf(sampleFiles()), std::string("as-official"), std::nullopt, true);
    // With the registry gone, the rebuild has only the pack folders to go by, so the install must
    // have recorded the right source there.
    fs::remove(dir / "library.json");
    Json registry = store.listQuizzes();
    EXPECT_EQ(registry["as-local"]["source"], "local");
    // A rebuilt local entry has no isReadonly member at all, while an entry written by an install
    // holds false.
    EXPECT_FALSE(registry["as-local"].contains("isReadonly"));
    EXPECT_EQ(registry["as-official"]["source"], "official");
    EXPECT_EQ(registry["as-official"]["isReadonly"], true);
}

TEST_F(LibraryStoreTest, ManifestWithoutVersionInstallsWithNull) {
    Json manifest = sampleManifest();
    manifest.erase("packVersion");
    store.installPackage(entriesOf(sampleFiles(manifest)), std::nullopt, std::nullopt, false);
    // The entry keeps the member with a null value; the "1.0.0" that a save fills in is not used
    // here.
    EXPECT_TRUE(registryFile()["trivia-pack"]["packVersion"].is_null());
}

}  // namespace
}  // namespace qv
