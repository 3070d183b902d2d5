// The night journal: sections written whole and kept across a restart, a night's end removing the
// file, a link in its place refused, appended records kept through a kill and a torn last line,
// and its commands for the main window only.
#include "core/night_journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <set>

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
    // The same for the log beside it: its lines go to a file of its own.
    std::filesystem::create_symlink(elsewhere / "target.json", dir / kNightJournalLogName);
    EXPECT_EQ(journal.append("night", Json{{"n", 1}}), "");
    EXPECT_EQ(*readFileWhole(elsewhere / "target.json"), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / kNightJournalLogName));
}

// A test section that takes appended numbers: {"seen": [...]}.
std::map<std::string, NightJournal::Replay> numbers() {
    return {{"t", [](Json& section, const Json& record) { section["seen"].push_back(record["n"]); }}};
}

std::vector<int> seenIn(const fs::path& dir) {
    NightJournal journal(dir, numbers());
    auto sections = journal.read();
    std::vector<int> out;
    if (sections && (*sections)["t"].contains("seen"))
        for (const auto& n : (*sections)["t"]["seen"]) out.push_back(n.get<int>());
    return out;
}

TEST(NightJournal, AnAppendedRecordSurvivesAKillAtAnyMomentAndATornLastLine) {
    // The child appends numbers as fast as it can (folded into whole writes as it goes) and says
    // each one once append() returned; it is killed after a while. Every number it said is there
    // after the restart, none twice.
    for (int killAfterMs : {3, 30, 300, 1500}) {
        TempDir dir;
        int said[2];
        ASSERT_EQ(::pipe(said), 0);
        std::fflush(nullptr);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(said[0]);
            NightJournal journal(dir.path(), numbers());
            std::promise<void> put;
            journal.put("t", Json{{"seen", Json::array()}}, [&](const std::string&) { put.set_value(); });
            put.get_future().wait();
            for (int n = 1;; ++n) {
                if (!journal.append("t", Json{{"n", n}}).empty()) ::_exit(3);
                if (::write(said[1], &n, sizeof n) != sizeof n) ::_exit(4);
                if (n % 64 == 0) ::usleep(1000);
            }
        }
        ::close(said[1]);
        ::fcntl(said[0], F_SETFL, O_NONBLOCK);
        std::vector<int> told;
        auto drain = [&] {
            for (int n; ::read(said[0], &n, sizeof n) == sizeof n;) told.push_back(n);
        };
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMs);
        while (told.empty() || std::chrono::steady_clock::now() < until) drain(), ::usleep(200);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        drain();
        ::close(said[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;

        // The line it was killed in the middle of, as a torn write leaves it.
        {
            int fd = ::open((dir / kNightJournalLogName).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            const char torn[] = "\n{\"seq\":999999,\"section\":\"t\",\"rec";
            ASSERT_EQ(::write(fd, torn, sizeof torn - 1), static_cast<ssize_t>(sizeof torn - 1));
            ::close(fd);
        }
        std::vector<int> seen = seenIn(dir.path());
        std::set<int> unique(seen.begin(), seen.end());
        EXPECT_EQ(unique.size(), seen.size()) << "a record folded in twice, after " << killAfterMs << " ms";
        for (int n : told) ASSERT_TRUE(unique.count(n)) << n << " of " << told.size() << " lost";
        // Appending after the restart goes on from there, and the next run still reads it all.
        {
            NightJournal journal(dir.path(), numbers());
            ASSERT_TRUE(journal.read().has_value());
            EXPECT_EQ(journal.append("t", Json{{"n", -1}}), "");
        }
        std::vector<int> after = seenIn(dir.path());
        EXPECT_EQ(after.size(), seen.size() + 1);
        EXPECT_EQ(after.back(), -1);
    }
}

TEST(NightJournal, APutSupersedesEarlierRecordsAndTheEndOfTheNightTakesTheLog) {
    TempDir dir;
    {
        NightJournal journal(dir.path(), numbers());
        EXPECT_EQ(settled([&](auto done) { journal.put("t", Json{{"seen", Json::array()}}, done); }), "");
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(journal.append("t", Json{{"n", n}}), "");
        EXPECT_EQ(journal.read().value()["t"]["seen"], Json::parse("[1,2,3]"));
        // The owner's whole value holds what it appended before it.
        journal.put("t", Json{{"seen", Json::parse("[1,2,3,4]")}});
        EXPECT_EQ(journal.append("t", Json{{"n", 5}}), "");
        EXPECT_EQ(journal.append("elsewhere", Json{{"n", 6}}), "")
            << "a section without a replay keeps nothing";
    }
    EXPECT_EQ(seenIn(dir.path()), (std::vector<int>{1, 2, 3, 4, 5}));
    // The writer folded the log in as it stopped; no line is left past the whole write.
    auto doc = parseJson(*readFileWhole(dir / kNightJournalName));
    EXPECT_EQ(doc["sections"]["t"]["seen"].size(), 5u);
    EXPECT_EQ(readFileWhole(dir / kNightJournalLogName).value_or(""), "");
    {
        NightJournal journal(dir.path(), numbers());
        EXPECT_EQ(settled([&](auto done) { journal.clear(done); }), "");
    }
    EXPECT_TRUE(seenIn(dir.path()).empty());
    EXPECT_FALSE(pathExists(dir / kNightJournalName));
    EXPECT_FALSE(pathExists(dir / kNightJournalLogName));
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
