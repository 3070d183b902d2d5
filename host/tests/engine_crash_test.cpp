// A crash simulated after every step of a change leaves a library that reads back complete:
// the registry parses, the pack loads with either its old or its new content, and every media
// file its questions name is there.
#include "engine_fixtures.h"

namespace qv {
namespace {

using namespace qv::testing;

// The picture travels inside the question as base64 under `_tempFile`. Saving has to turn it into
// a file in the pack's media folder, which the completeness checks look for afterwards.
Json oldPack() {
    return Json{{"name", "Old"},
                {"questions",
                 Json::array({Json{{"round", 1},
                                   {"type", "image"},
                                   {"question", "q"},
                                   {"answer", "a"},
                                   {"_tempFile", Json{{"name", "old.png"}, {"data", toBase64("old")}}}}})}};
}

// Differs from oldPack in name, question count and picture, so a mix of the two shows up: a
// registry entry counting 1 question beside a document holding 2, for example.
Json newPack() {
    return Json{{"name", "New"},
                {"questions",
                 Json::array({Json{{"round", 1},
                                   {"type", "image"},
                                   {"question", "q"},
                                   {"answer", "a"},
                                   {"_tempFile", Json{{"name", "new.png"}, {"data", toBase64("new")}}}},
                              Json{{"round", 2}, {"type", "text"}, {"question", "q2"}, {"answer", "b"}}})}};
}

// Every pack folder is listed, with the name, counts and source its document says.
void expectRegistryMatchesFolders(const fs::path& root, const std::string& context) {
    // The listing comes before the walk over the folders, so whatever the store repairs while
    // opening or listing is already on disk when each quiz.json is read directly.
    Json registry = LibraryStore(root, quietOptions()).listQuizzes();
    for (const auto& folder : fs::directory_iterator(root / "quizzes")) {
        std::string id = folder.path().filename().string();
        Json document = Json::parse(readAll(folder.path() / "quiz.json"));
        // A fatal assertion leaves only this helper; the calling test carries on. The context
        // string is what identifies the crash point in the output.
        ASSERT_TRUE(registry.contains(id)) << context << " " << id;
        EXPECT_EQ(registry[id]["name"], document["name"]) << context << " " << id;
        EXPECT_EQ(registry[id]["questionCount"], document["questions"].size()) << context << " " << id;
        // A missing source counts as local on both sides, so a document without the member agrees
        // with a registry entry that says "local".
        EXPECT_EQ(registry[id].value("source", "local"), document.value("source", "local"))
            << context << " " << id;
    }
}

// Opens the folder with a fresh store that has no hook, as a restarted program would, and judges
// the state after that store's recovery. `names` lists the acceptable pack names: two where either
// the old or the new content may survive, one where the outcome is fixed.
void expectComplete(const fs::path& root, const std::string& id, const std::vector<std::string>& names,
                    const std::string& context) {
    LibraryStore store(root, quietOptions());
    Json registry = store.listQuizzes();
    ASSERT_TRUE(registry.contains(id)) << context;
    std::optional<Json> pack = store.getQuiz(id);
    ASSERT_TRUE(pack) << context;
    EXPECT_NE(std::find(names.begin(), names.end(), (*pack)["name"].get<std::string>()), names.end())
        << context;
    for (const Json& question : (*pack)["questions"]) {
        std::string media = question.value("media", "");
        // Questions without media, such as the text question in newPack, have no file to look for.
        if (!media.empty()) {
            EXPECT_TRUE(fs::is_regular_file(root / "quizzes" / id / media)) << context << " " << media;
        }
    }
    // Reads the raw file rather than asking the store. A missing registry fails too, because
    // readAll then returns "<missing>", which is not JSON.
    EXPECT_TRUE(Json::accept(readAll(root / "library.json"))) << context;
    expectRegistryMatchesFolders(root, context);
    // Looks for leftovers only after the store has been opened, so a crash may leave a tmp_ entry
    // behind as long as the next start removes it.
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with("tmp_")) << context << " " << entry.path();
}

// Runs `change` once to learn its steps, then once per step with a crash right after it.
void crashAfterEveryStep(const std::function<void(LibraryStore&)>& prepare,
                         const std::function<void(LibraryStore&)>& change, const std::string& id,
                         const std::vector<std::string>& names, size_t minimumSteps) {
    std::vector<std::string> steps;
    {
        TempDir dir;
        // The preparation runs without a hook, so its steps are not recorded and the indexes below
        // count the steps of the recording store alone.
        LibraryStore store(dir.path(), quietOptions());
        prepare(store);
        LibraryOptions options = quietOptions();
        options.hook = [&](std::string_view step) { steps.emplace_back(step); };
        LibraryStore recording(dir.path(), options);
        change(recording);
    }
    // Guards against a hollow pass: if the store stopped reporting steps, the loop below would run
    // few times or not at all and still succeed.
    ASSERT_GE(steps.size(), minimumSteps);
    for (size_t crashAt = 0; crashAt < steps.size(); ++crashAt) {
        // Each crash point starts from a newly prepared folder, so the change passes through the
        // same steps as in the recording and steps[crashAt] names the right one.
        TempDir dir;
        {
            LibraryStore store(dir.path(), quietOptions());
            prepare(store);
        }
        LibraryOptions options = quietOptions();
        size_t seen = 0;
        options.hook = [&](std::string_view step) {
            // The step has already happened when the hook throws. With crashAt 2, the calls
            // numbered 0 and 1 pass and the third throws. The counter keeps rising, so any later
            // call passes again.
            if (seen++ == crashAt) throw SimulatedCrash(std::string(step));
        };
        LibraryStore crashing(dir.path(), options);
        // The exception must come out with its own type; a store that swallowed it or turned it
        // into an ordinary failure message would fail here.
        EXPECT_THROW(change(crashing), SimulatedCrash);
        expectComplete(dir.path(), id, names,
                       "crash after step " + std::to_string(crashAt) + " " + steps[crashAt]);
    }
}

TEST(CrashSafety, SavingOverAStoredPack) {
    crashAfterEveryStep([](LibraryStore& s) { s.saveQuiz("p", oldPack()); },
                        [](LibraryStore& s) { s.saveQuiz("p", newPack()); }, "p", {"Old", "New"}, 12);
}

// Marking changes the source but not the name, so "Old" is the one acceptable name. The comparison
// of source between registry and document catches a half-finished marking.
TEST(CrashSafety, MarkingOfficial) {
    crashAfterEveryStep([](LibraryStore& s) { s.saveQuiz("p", oldPack()); },
                        [](LibraryStore& s) { s.markOfficialPack("p", "2.0.0"); }, "p", {"Old"}, 8);
}

TEST(CrashSafety, ReplacingInstallation) {
    crashAfterEveryStep([](LibraryStore& s) { s.saveQuiz("trivia-pack", oldPack()); },
                        [](LibraryStore& s) {
                            s.installPackage(entriesOf(sampleFiles()), std::string("trivia-pack"),
                                             std::nullopt, false);
                        },
                        "trivia-pack", {"Old", "Trivia Pack"}, 8);
}

// Doesn't use crashAfterEveryStep, because there is no earlier pack to fall back on: after an
// early crash the id may rightly be absent, which expectComplete would report as a failure.
TEST(CrashSafety, InstallationUnderANewId) {
    std::vector<std::string> steps;
    {
        TempDir dir;
        // Opens and lists the library once without a hook, so first-time setup is done before
        // steps are counted. The crash runs below do the same, which keeps the indexes aligned.
        LibraryStore(dir.path(), quietOptions()).listQuizzes();
        LibraryOptions options = quietOptions();
        options.hook = [&](std::string_view step) { steps.emplace_back(step); };
        LibraryStore(dir.path(), options)
            .installPackage(entriesOf(sampleFiles()), std::nullopt, std::nullopt, false);
    }
    for (size_t crashAt = 0; crashAt < steps.size(); ++crashAt) {
        TempDir dir;
        LibraryStore(dir.path(), quietOptions()).listQuizzes();
        LibraryOptions options = quietOptions();
        size_t seen = 0;
        options.hook = [&](std::string_view step) {
            if (seen++ == crashAt) throw SimulatedCrash(std::string(step));
        };
        // The store is constructed inside the expectation, as it was inside the recording, so a
        // step reported while opening counts as a crash point too.
        EXPECT_THROW(LibraryStore(dir.path(), options)
                         .installPackage(entriesOf(sampleFiles()), std::nullopt, std::nullopt, false),
                     SimulatedCrash);
        // Either nothing was installed, or the pack is listed: never a folder the library forgets.
        std::string context = "crash after step " + std::to_string(crashAt) + " " + steps[crashAt];
        expectRegistryMatchesFolders(dir.path(), context);
        // The full check applies only if the folder exists. If it does, the pack must be whole and
        // listed.
        if (fs::exists(dir / "quizzes/trivia-pack"))
            expectComplete(dir.path(), "trivia-pack", {"Trivia Pack"}, context);
    }
}

TEST(CrashSafety, AFolderTheRegistryLostIsListedAgain) {
    TempDir dir;
    {
        LibraryStore store(dir.path(), quietOptions());
        store.saveQuiz("kept", oldPack());
        store.saveQuiz("lost", newPack());
    }
    // A registry written by an older run that never learnt of "lost".
    Json registry = Json::parse(readAll(dir / "library.json"));
    // Only the registry entry goes and the folder stays intact, so name and count have to be
    // rebuilt from the pack's own quiz.json.
    registry.erase("lost");
    writeText(dir / "library.json", registry.dump());
    // A half-written temporary file beside the intact document must neither be read in its place
    // nor survive the next opening.
    writeText(dir / "quizzes/lost/.quiz.json.tmp-0123456789ab", "{\"half");
    expectComplete(dir.path(), "lost", {"New"}, "lost folder");
    EXPECT_FALSE(fs::exists(dir / "quizzes/lost/.quiz.json.tmp-0123456789ab"));
}

TEST(CrashSafety, FailedExportLeavesOnlyWhatWasThere) {
    TempDir dir;
    LibraryStore store(dir / "lib", quietOptions());
    store.saveQuiz("p", oldPack());
    // The user's own file beside the target is never used as the temporary file.
    fs::create_directories(dir / "out/pack.qvquiz/inside");
    writeText(dir / "out/pack.qvquiz.tmp", "the user's own");
    // A folder stands where the package should go, so the export cannot put its file there and has
    // to fail.
    EXPECT_NE(failureOf([&] { store.exportPackage("p", dir / "out/pack.qvquiz"); }), "");
    EXPECT_EQ(readAll(dir / "out/pack.qvquiz.tmp"), "the user's own");
    // The two entries are the blocking folder and the user's file. A temporary file left by the
    // failed export would make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
    fs::remove_all(dir / "out/pack.qvquiz");
    store.exportPackage("p", dir / "out/pack.qvquiz");
    EXPECT_EQ(readAll(dir / "out/pack.qvquiz.tmp"), "the user's own");
    EXPECT_NE(unpackArchiveFile(dir / "out/pack.qvquiz").find("quiz.json"), nullptr);
}

TEST(CrashSafety, FailedReplacementPutsTheOldPackBack) {
    TempDir dir;
    LibraryStore(dir.path(), quietOptions()).saveQuiz("trivia-pack", oldPack());
    // The registry write fails (a full disk) once the new folder is in place.
    LibraryOptions options = quietOptions();
    bool inPlace = false;
    options.hook = [&](std::string_view step) {
        // Once the new folder is in place, each "tmp-written" step fails, including one reached
        // while the old pack is being put back.
        if (step == "renamed-in") inPlace = true;
        if (inPlace && step == "tmp-written") throw std::runtime_error("No space left on device.");
    };
    LibraryStore store(dir.path(), options);
    // An ordinary runtime_error, unlike a simulated crash, is handled by the store, which rolls
    // back and reports it behind its own opening words.
    EXPECT_EQ(failureOf([&] {
                  store.installPackage(entriesOf(sampleFiles()), std::string("trivia-pack"), std::nullopt,
                                       false);
              }),
              "Could not install the pack: No space left on device.");
    expectComplete(dir.path(), "trivia-pack", {"Old"}, "failed registry write");
    // The old pack has one question and the refused one has two, so the count confirms that the
    // content came back as well as the name.
    EXPECT_EQ(LibraryStore(dir.path(), quietOptions()).getQuiz("trivia-pack").value()["questions"].size(),
              1u);
}

TEST(CrashSafety, DocumentLeftOnlyAsBackupIsRestored) {
    TempDir dir;
    {
        LibraryStore store(dir.path(), quietOptions());
        store.saveQuiz("p", oldPack());
    }
    // What a writer that renames the old file aside first leaves when it stops half-way.
    fs::rename(dir / "library.json", dir / "library.json.bak");
    fs::rename(dir / "quizzes/p/quiz.json", dir / "quizzes/p/quiz.json.bak");
    // With the real registry gone, both a backup and a broken temporary file are present. The
    // store must restore from the backup and not take the half-written text.
    writeText(dir / "library.json.tmp", "{\"half");
    expectComplete(dir.path(), "p", {"Old"}, "backup only");
}

}  // namespace
}  // namespace qv
