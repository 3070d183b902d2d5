// A crash after every step of a change leaves a library that reads back complete: the registry
// parses, the pack loads with either its old or its new content, and every media file its
// questions name is there. The crash is real: the change runs in a child process that ends with
// _exit at the step, so nothing is unwound or flushed that was not flushed already.
#include "engine_fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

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

constexpr int kCrashed = 42;

// Runs `change` over the library at `root` in a child process that ends at step `crashAt` (or
// runs to its end); answers whether it ended at that step.
bool runAndCrash(const fs::path& root, const std::function<void(LibraryStore&)>& change, size_t crashAt) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        LibraryOptions options = quietOptions();
        size_t seen = 0;
        options.hook = [&](std::string_view) {
            if (seen++ == crashAt) ::_exit(kCrashed);
        };
        try {
            LibraryStore store(root, options);
            change(store);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == kCrashed;
}

// The steps a change passes, in order.
std::vector<std::string> stepsOf(const std::function<void(LibraryStore&)>& prepare,
                                 const std::function<void(LibraryStore&)>& change) {
    std::vector<std::string> steps;
    TempDir dir;
    {
        LibraryStore store(dir.path(), quietOptions());
        prepare(store);
    }
    LibraryOptions options = quietOptions();
    options.hook = [&](std::string_view step) { steps.emplace_back(step); };
    LibraryStore recording(dir.path(), options);
    change(recording);
    return steps;
}

// Runs `change` once to learn its steps, then once per step with a crash right after it.
void crashAfterEveryStep(const std::function<void(LibraryStore&)>& prepare,
                         const std::function<void(LibraryStore&)>& change, const std::string& id,
                         const std::vector<std::string>& names, size_t minimumSteps) {
    std::vector<std::string> steps = stepsOf(prepare, change);
    ASSERT_GE(steps.size(), minimumSteps);
    for (size_t crashAt = 0; crashAt < steps.size(); ++crashAt) {
        TempDir dir;
        {
            LibraryStore store(dir.path(), quietOptions());
            prepare(store);
        }
        EXPECT_TRUE(runAndCrash(dir.path(), change, crashAt));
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

TEST(CrashSafety, InstallationUnderANewId) {
    auto prepare = [](LibraryStore& s) { s.listQuizzes(); };
    auto install = [](LibraryStore& s) {
        s.installPackage(entriesOf(sampleFiles()), std::nullopt, std::nullopt, false);
    };
    std::vector<std::string> steps = stepsOf(prepare, install);
    for (size_t crashAt = 0; crashAt < steps.size(); ++crashAt) {
        TempDir dir;
        LibraryStore(dir.path(), quietOptions()).listQuizzes();
        EXPECT_TRUE(runAndCrash(dir.path(), install, crashAt));
        // Either nothing was installed, or the pack is listed: never a folder the library forgets.
        std::string context = "crash after step " + std::to_string(crashAt) + " " + steps[crashAt];
        expectRegistryMatchesFolders(dir.path(), context);
        if (fs::exists(dir / "quizzes/trivia-pack"))
            expectComplete(dir.path(), "trivia-pack", {"Trivia Pack"}, context);
    }
}

// A delete stopped at any step leaves the pack whole and listed, or gone and unlisted: never a
// listed pack with part of its media. One stopped while its files were being removed finishes.
TEST(CrashSafety, Deleting) {
    auto prepare = [](LibraryStore& s) {
        s.saveQuiz("p", oldPack());
        s.saveQuiz("other", newPack());
    };
    auto remove = [](LibraryStore& s) { s.deleteQuiz("p"); };
    std::vector<std::string> steps = stepsOf(prepare, remove);
    ASSERT_GE(steps.size(), 4u);
    for (size_t crashAt = 0; crashAt < steps.size(); ++crashAt) {
        TempDir dir;
        {
            LibraryStore store(dir.path(), quietOptions());
            prepare(store);
        }
        EXPECT_TRUE(runAndCrash(dir.path(), remove, crashAt));
        std::string context = "crash after step " + std::to_string(crashAt) + " " + steps[crashAt];
        Json registry = LibraryStore(dir.path(), quietOptions()).listQuizzes();
        if (registry.contains("p")) {
            expectComplete(dir.path(), "p", {"Old"}, context);
            EXPECT_TRUE(fs::is_regular_file(dir / "quizzes/p/media/old.png")) << context;
        } else {
            EXPECT_FALSE(fs::exists(dir / "quizzes/p")) << context;
        }
        expectComplete(dir.path(), "other", {"New"}, context);
    }

    // Killed half-way through removing a doomed folder: the next start removes the rest.
    TempDir dir;
    {
        LibraryStore store(dir.path(), quietOptions());
        prepare(store);
    }
    size_t doomed = std::find(steps.begin(), steps.end(), "delete-doomed") - steps.begin();
    ASSERT_LT(doomed, steps.size());
    EXPECT_TRUE(runAndCrash(dir.path(), remove, doomed));
    ASSERT_TRUE(fs::exists(dir / "tmp_deleted_p"));
    fs::remove(dir / "tmp_deleted_p/media/old.png");
    Json registry = LibraryStore(dir.path(), quietOptions()).listQuizzes();
    EXPECT_FALSE(registry.contains("p"));
    EXPECT_FALSE(fs::exists(dir / "tmp_deleted_p"));
    EXPECT_FALSE(fs::exists(dir / "quizzes/p"));
}

// The attack's form: a pack of many media files and SIGKILL at varying moments of its delete.
TEST(CrashSafety, KilledDuringDelete) {
    for (int attempt = 0; attempt < 12; ++attempt) {
        TempDir dir;
        Json pack = Json{{"name", "Many"}, {"questions", Json::array()}};
        for (int i = 0; i < 200; ++i)
            pack["questions"].push_back(Json{{"round", 1},
                                             {"type", "image"},
                                             {"question", "q"},
                                             {"answer", "a"},
                                             {"_tempFile", Json{{"name", "m" + std::to_string(i) + ".png"},
                                                                {"data", toBase64("bytes")}}}});
        LibraryStore(dir.path(), quietOptions()).saveQuiz("many", pack);
        std::fflush(nullptr);
        pid_t child = ::fork();
        if (child == 0) {
            LibraryStore(dir.path(), quietOptions()).deleteQuiz("many");
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(attempt * 150));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        LibraryStore store(dir.path(), quietOptions());
        Json registry = store.listQuizzes();
        std::string context = "kill " + std::to_string(attempt);
        if (registry.contains("many")) {
            std::optional<Json> loaded = store.getQuiz("many");
            ASSERT_TRUE(loaded) << context;
            for (const Json& question : (*loaded)["questions"])
                EXPECT_TRUE(fs::is_regular_file(dir / "quizzes/many" / question["media"].get<std::string>()))
                    << context;
        } else {
            EXPECT_FALSE(fs::exists(dir / "quizzes/many")) << context;
        }
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("tmp_"))
                << context << " " << entry.path();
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

// The temporary files a kill leaves go at the next start: the registry's own in the library root
// and an export's beside its target. Only names the app made are touched, never a user's file.
TEST(CrashSafety, TemporariesAKillLeftGoAtTheNextStart) {
    TempDir dir;
    const fs::path root = dir / "lib", out = dir / "out";
    fs::create_directories(out);
    {
        LibraryStore store(root, quietOptions());
        store.saveQuiz("p", oldPack());
        store.exportPackage("p", out / "pack.qvquiz");
    }
    // A finished export leaves no record of itself.
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with("tmp_export_")) << entry.path();
    const std::vector<std::string> ours = {".library.json.tmp-0123456789ab"};
    const std::vector<std::string> users = {".library.json.tmp-mine", "library.json.tmp",
                                            "notes.tmp-0123456789ab"};
    for (const std::string& name : ours) writeText(root / name, "{\"half");
    for (const std::string& name : users) writeText(root / name, "the user's own");
    // What a kill during an export leaves: its record in the library and the temporary file.
    writeText(root / "tmp_export_17.json", Json{{"target", (out / "pack.qvquiz").string()}}.dump());
    writeText(out / ".pack.qvquiz.tmp-00112233aabb", "half an archive");
    writeText(out / ".other.qvquiz.tmp-00112233aabb", "another file's");
    writeText(out / ".pack.qvquiz.tmp-mine", "the user's own");

    LibraryStore(root, quietOptions()).listQuizzes();
    for (const std::string& name : ours) EXPECT_FALSE(fs::exists(root / name)) << name;
    for (const std::string& name : users) EXPECT_EQ(readAll(root / name), "the user's own") << name;
    EXPECT_FALSE(fs::exists(root / "tmp_export_17.json"));
    EXPECT_FALSE(fs::exists(out / ".pack.qvquiz.tmp-00112233aabb"));
    EXPECT_TRUE(fs::exists(out / ".other.qvquiz.tmp-00112233aabb"));
    EXPECT_TRUE(fs::exists(out / ".pack.qvquiz.tmp-mine"));
    EXPECT_NE(unpackArchiveFile(out / "pack.qvquiz").find("quiz.json"), nullptr);
}

TEST(CrashSafety, FailedReplacementPutsTheOldPackBack) {
    TempDir dir;
    LibraryStore(dir.path(), quietOptions()).saveQuiz("trivia-pack", oldPack());
    // The registry write fails (a full disk) once the new folder is in place.
    LibraryOptions options = quietOptions();
    bool inPlace = false;
    options.hook = [&](std::string_view step) {
        if (step == "renamed-in") inPlace = true;
        if (inPlace && step == "tmp-written") throw FileError("No space left on device.", ENOSPC);
    };
    LibraryStore store(dir.path(), options);
    EXPECT_EQ(failureOf([&] {
                  store.installPackage(entriesOf(sampleFiles()), std::string("trivia-pack"), std::nullopt,
                                       false);
              }),
              "No space left on device.");
    expectComplete(dir.path(), "trivia-pack", {"Old"}, "failed registry write");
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
