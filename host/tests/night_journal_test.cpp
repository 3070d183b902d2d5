// The night journal: sections written whole and kept across a restart, a night's end removing the
// file, a link in its place refused, and its commands for the main window only.
#include "core/night_journal.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/permissions.h"
#include "core/atomic_file.h"
#include "engine_fixtures.h"

namespace qv {
namespace {

using qv::testing::TempDir;

// Waits for one request's answer ("" when it is in the file).
std::string settled(const std::function<void(NightJournal::Done)>& request) {
    std::promise<std::string> answer;
    request([&answer](const std::string& error) { answer.set_value(error); });
    return answer.get_future().get();
}

TEST(NightJournal, KeepsEachSectionAcrossARestartAndEndsWithTheNight) {
    TempDir dir;
    {
        NightJournal journal(dir.path());
        EXPECT_FALSE(journal.read().has_value());
        EXPECT_EQ(settled([&](auto done) { journal.put("phones", Json{{"answers", 3}}, done); }), "");
        // Later requests replace the earlier ones whole; the last one is what the file holds.
        for (int i = 1; i <= 50; ++i) journal.put("night", Json{{"screen", "question"}, {"n", i}});
        EXPECT_EQ(settled([&](auto done) { journal.put("night", Json{{"screen", "break"}}, done); }), "");
    }
    auto text = readFileWhole(dir / kNightJournalName);
    ASSERT_TRUE(text.has_value());
    auto doc = parseJson(*text);
    EXPECT_EQ(doc["format"], "quorvane-night-journal");
    EXPECT_EQ(doc["sections"]["night"], (Json{{"screen", "break"}}));
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(isAtomicTemporaryName(entry.path().filename().string())) << entry.path();

    // After a restart, replacing the night keeps the section another layer wrote.
    NightJournal again(dir.path());
    EXPECT_EQ(again.read().value()["night"]["screen"], "break");
    EXPECT_EQ(settled([&](auto done) { again.put("night", Json{{"screen", "final"}}, done); }), "");
    EXPECT_EQ(parseJson(*readFileWhole(dir / kNightJournalName))["sections"]["phones"]["answers"], 3);

    EXPECT_EQ(settled([&](auto done) { again.clear(done); }), "");
    EXPECT_FALSE(pathExists(dir / kNightJournalName));
    EXPECT_FALSE(again.read().has_value());
    NightJournal fresh(dir.path());
    EXPECT_FALSE(fresh.read().has_value());
}

TEST(NightJournal, AFileThatIsNotAJournalIsNoNight) {
    TempDir dir;
    for (const std::string text : {"", "{not json", "[1,2]", R"({"format":"other","sections":{}})"}) {
        qv::testing::writeText(dir / kNightJournalName, text);
        NightJournal journal(dir.path());
        EXPECT_FALSE(journal.read().has_value()) << text;
    }
}

TEST(NightJournal, RefusesALinkInItsPlace) {
    TempDir dir;
    TempDir elsewhere;
    qv::testing::writeText(elsewhere / "target.json", "keep me");
    std::filesystem::create_symlink(elsewhere / "target.json", dir / kNightJournalName);
    NightJournal journal(dir.path());
    EXPECT_FALSE(journal.read().has_value());
    // The link is replaced by the journal, never written through.
    EXPECT_EQ(settled([&](auto done) { journal.put("night", Json{{"screen", "welcome"}}, done); }), "");
    EXPECT_EQ(*readFileWhole(elsewhere / "target.json"), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / kNightJournalName));
}

TEST(NightJournal, ItsCommandsAreTheMainWindowsAlone) {
    const Json none = Json::object();
    EXPECT_TRUE(isOperationGranted("main", "night.journal", none));
    for (const char* label : {"audience", "print-preview", ""}) {
        EXPECT_FALSE(isOperationGranted(label, "night.journal", none)) << label;
        EXPECT_FALSE(isOperationGranted(label, "night.read", none)) << label;
    }
}

}  // namespace
}  // namespace qv
