// The library.* and package.* commands as the page calls them, without a window.
#include "engine_fixtures.h"

#include "commands/command_table.h"
#include "commands/host_context.h"
#include "commands/library_commands.h"

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <tuple>

namespace qv {
namespace {

using namespace qv::testing;

// Each test gets its own fixture, so its own temporary folder, library and command table. The data
// folder sits one level below that temporary folder, so a file placed directly in dir lies outside
// it and can stand for one the user picked elsewhere. Members are initialised in declaration
// order: dir must come before dataDir, and dataDir before ctx, which is built from it.
class LibraryCommandsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string dataDir = (dir.path() / "com.quorvane.host").string();
    // The posting function runs its work at once on the calling thread, so no event loop is needed
    // here.
    HostContext ctx{dataDir, [](std::function<void()> f) { f(); }};
    CommandTable table;

    void SetUp() override {
        fs::create_directories(dataDir);
        registerLibraryCommands(table, ctx);
    }

    // Turns the callback style of dispatch into a plain return value: the callback fills the
    // promise and get() blocks until that has happened, whichever thread replies. A command that
    // never replied would hang the test, and a second reply would throw, since a promise takes one
    // value.
    Outcome call(const std::string& name, const Json& args) {
        std::promise<Outcome> done;
        table.dispatch(name, args, ctx, [&](Outcome outcome) { done.set_value(std::move(outcome)); });
        return done.get_future().get();
    }
    // Uses EXPECT, not ASSERT, so a failed command is reported with its name and error and the
    // test still goes on with whatever value came back.
    Json ok(const std::string& name, const Json& args) {
        Outcome outcome = call(name, args);
        EXPECT_TRUE(outcome.ok) << name << ": " << outcome.error;
        return outcome.value;
    }
};

TEST_F(LibraryCommandsTest, StagedFilesGoOnlyOnceTheSaveHasStoredThem) {
    // Stages the bytes through ctx.staging and returns the path that the page would later send as
    // the "path" of a picked file.
    auto staged = [&](const std::string& bytes) {
        // The flag is on the heap because the reader must remember between calls that it has
        // delivered; a bool captured by value would be read-only in this lambda.
        auto done = std::make_shared<bool>(false);
        return ctx.staging.receive("pic.png", [bytes, done](char* buffer, std::size_t size) -> std::size_t {
            // The content is handed over in a single piece, "PNG" as 3 bytes on the first call,
            // and the next call returns 0.
            if (*done || size < bytes.size()) return 0;
            *done = true;
            std::memcpy(buffer, bytes.data(), bytes.size());
            return bytes.size();
        });
    };
    std::string picture = staged("PNG");
    std::string cover = staged("COVER");
    // Both saves send the same staged paths. Only the media of the second question differs, and
    // that decides whether the save is refused.
    auto request = [&](const std::string& extraMedia) {
        return Json{
            {"name", "Staged"},
            {"_tempCoverFile", Json{{"name", "c.png"}, {"path", cover}}},
            {"questions", Json::array({Json{{"round", 1},
                                            {"type", "image"},
                                            {"question", "q"},
                                            {"answer", "a"},
                                            {"_tempFile", Json{{"name", "pic.png"}, {"path", picture}}}},
                                       Json{{"round", 1},
                                            {"type", "image"},
                                            {"question", "q"},
                                            {"answer", "a"},
                                            {"media", extraMedia}}})}};
    };
    // A refused save keeps what it was given for the next try.
    EXPECT_FALSE(call("library.save", {{"id", "staged"}, {"pack", request("media/missing.png")}}).ok);
    EXPECT_TRUE(fs::exists(picture) && fs::exists(cover));
    // With an empty media reference the retry can succeed, using the very files the refused save
    // left in place.
    ok("library.save", {{"id", "staged"}, {"pack", request("")}});
    // The check is false only if both files are gone, so one leftover is enough to fail it.
    EXPECT_FALSE(fs::exists(picture) || fs::exists(cover));
    EXPECT_EQ(readFileWhole(fs::path(dataDir) / "quizzes/staged/media/pic.png"), "PNG");
    EXPECT_EQ(readFileWhole(fs::path(dataDir) / "quizzes/staged/media/cover_c.png"), "COVER");
}

TEST_F(LibraryCommandsTest, SaveListGetExportOpenInstall) {
    Json pack = {{"name", "Bridge Pack"},
                 {"questions",
                  Json::array({Json{{"round", 1},
                                    {"type", "image"},
                                    {"question", "q"},
                                    {"answer", "a"},
                                    {"_tempFile", Json{{"name", "pic.png"}, {"data", toBase64("PNG")}}}}})}};
    ok("library.save", {{"id", "custom-9"}, {"pack", pack}});
    EXPECT_EQ(ok("library.list", Json::object())["custom-9"]["name"], "Bridge Pack");
    Json loaded = ok("library.get", {{"id", "custom-9"}});
    EXPECT_TRUE(loaded["questions"][0]["resolvedMedia"].get<std::string>().starts_with("asset://localhost/"));
    EXPECT_TRUE(ok("library.get", {{"id", "nope"}}).is_null());

    // Export goes only to a path the user picked (or below the data folder).
    EXPECT_FALSE(call("library.export", {{"id", "custom-9"}, {"path", "/etc/out.qvquiz"}}).ok);
    std::string target = (dir.path() / "picked.qvquiz").string();
    ctx.allowPicked(target);
    EXPECT_EQ(ok("library.export", {{"id", "custom-9"}, {"path", target}}), true);

    Json opened = ok("package.open", {{"path", target}});
    EXPECT_EQ(opened["name"], "Bridge Pack");
    EXPECT_EQ(opened["id"], "custom-9");
    std::string handle = opened["handle"];
    std::string installed =
        ok("package.install", {{"handle", handle}, {"id", nullptr}, {"name", nullptr}, {"official", false}});
    EXPECT_TRUE(installed.starts_with("custom-9-imported-")) << installed;
    EXPECT_EQ(ok("library.get", {{"id", installed}})["questions"].size(), 1u);
    EXPECT_FALSE(call("package.install", {{"handle", handle}}).ok);  // released once installed

    Json again = ok("package.open", {{"path", target}});
    EXPECT_EQ(ok("package.discard", {{"handle", again["handle"]}}), true);
    EXPECT_EQ(call("package.install", {{"handle", again["handle"]}}).error,
              "The package is no longer open; import it again.");
    // Packages arrive by path only: no archive travels through the bridge as Base64.
    EXPECT_EQ(call("package.open", {{"data", toBase64(readAll(target))}}).error,
              "package.open needs the path of a package.");

    EXPECT_EQ(ok("library.markOfficial", {{"id", "custom-9"}, {"packVersion", "1.4.0"}}), true);
    EXPECT_EQ(ok("library.markOfficial", {{"id", "ghost"}}), false);
    ok("library.delete", {{"id", "custom-9"}});
    EXPECT_FALSE(ok("library.list", Json::object()).contains("custom-9"));
}

TEST_F(LibraryCommandsTest, FailuresAreOneSentence) {
    EXPECT_EQ(call("package.open", {{"path", (dir.path() / "absent.qvquiz").string()}}).ok, false);
    // The junk file is put below the data folder, so the expected error comes from reading the
    // archive and not from the path being refused.
    std::string junk = (fs::path(dataDir) / "junk.qvquiz").string();
    writeText(junk, "not a zip");
    EXPECT_EQ(call("package.open", {{"path", junk}}).error, "Not a zip archive");
    EXPECT_EQ(call("library.save", {{"id", "x"}}).error, "The pack to save is missing.");
    EXPECT_EQ(call("library.delete", {{"id", "../.."}}).error,
              "This pack id cannot be used as a folder name.");
    // A picked file outside the scope is refused, not read.
    Json pack = {
        {"name", "P"},
        {"questions", Json::array({Json{{"round", 1},
                                        {"type", "image"},
                                        {"question", "q"},
                                        {"answer", "a"},
                                        {"_tempFile", Json{{"name", "passwd"}, {"path", "/etc/passwd"}}}}})}};
    Outcome refused = call("library.save", {{"id", "p"}, {"pack", pack}});
    EXPECT_FALSE(refused.ok);
    // Beyond the refusal itself, this makes sure that no copy of the file was left in the pack's
    // media folder.
    EXPECT_FALSE(fs::exists(fs::path(dataDir) / "quizzes" / "p" / "media" / "passwd"));
}

// A failing system call at any step of a change reaches the page as one plain sentence that
// says what happened and what to do: never a path of the app's internals, an errno name or a
// C++ type.
TEST(PlainSentences, EachCommonCauseOfAFailingChange) {
    const std::vector<std::pair<int, std::string>> causes = {
        {ENOSPC, "the disk is full; free some space and try again."},
        {EACCES, "the app is not allowed to write there; check the folder's permissions and try again."},
        {EROFS, "the disk is read-only; make it writable or choose another place and try again."},
        {ENAMETOOLONG, "a file name is too long; choose a shorter name and try again."},
        {ENOENT, "a folder it needs is missing; restart the app and try again."},
    };
    using Change = std::function<void(LibraryStore&)>;
    const std::vector<std::tuple<std::string, std::string, Change>> changes = {
        {"Could not save the pack", "tmp-written",
         [](LibraryStore& s) {
             s.saveQuiz("p", Json{{"name", "New"}, {"questions", Json::array()}});
         }},
        {"Could not install the pack", "staged",
         [](LibraryStore& s) {
             s.installPackage(entriesOf(sampleFiles()), std::string("p"), std::nullopt, false);
         }},
        {"Could not delete the pack", "delete-aside", [](LibraryStore& s) { s.deleteQuiz("p"); }},
    };
    for (const auto& [doing, at, change] : changes) {
        for (const auto& [error, cause] : causes) {
            TempDir dir;
            LibraryStore(dir.path(), quietOptions())
                .saveQuiz("p", Json{{"name", "Old"}, {"questions", Json::array()}});
            LibraryOptions options = quietOptions();
            options.hook = [&, error = error](std::string_view step) {
                if (step == at)
                    throw FileError("Could not write " + (dir.path() / "quizzes/p/.x").string() + ": " +
                                        std::strerror(error) + ".",
                                    error);
            };
            LibraryStore store(dir.path(), options);
            std::string sentence;
            try {
                change(store);
            } catch (const std::exception& failure) {
                sentence = plainFailure(doing, failure);
            }
            EXPECT_EQ(sentence, doing + ": " + cause) << doing << " " << error;
            EXPECT_EQ(sentence.find('/'), std::string::npos) << sentence;
            EXPECT_EQ(sentence.find("std::"), std::string::npos) << sentence;
            // The pack as it was is still there, in this run and the next.
            EXPECT_EQ(store.getQuiz("p").value_or(Json())["name"], "Old") << doing << " " << error;
            EXPECT_EQ(LibraryStore(dir.path(), quietOptions()).getQuiz("p").value_or(Json())["name"], "Old")
                << doing << " " << error;
        }
    }
}

}  // namespace
}  // namespace qv
