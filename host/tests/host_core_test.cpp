// Path scope rules, address building, byte ranges, the opened-document list and shared work.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/byte_range.h"
#include "core/file_url.h"
#include "core/media_paths.h"
#include "core/opened_urls.h"
#include "core/path_scope.h"
#include "core/serial_worker.h"
#include "core/window_placement.h"
#include "engine_fixtures.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

using qv::testing::TempDir;

}  // namespace

TEST(PathScope, AllowsTreesComponentWiseAndSinglePathsExactly) {
    PathScope scope;
    scope.allowTree("/data/com.quorvane.host");
    scope.allowPath("/home/u/picked.qvquiz");
    struct Case {
        const char* path;
        bool allowed;
    };
    const Case cases[] = {
        {"/data/com.quorvane.host", true},
        {"/data/com.quorvane.host/", true},
        {"/data/com.quorvane.host/library.json", true},
        {"/data/com.quorvane.host/quizzes/p/media/a b.png", true},
        {"/data/com.quorvane.host/./quizzes//p/../q.json", true},
        {"/data/com.quorvane.host2/x", false},          // a sibling sharing the prefix
        {"/data/com.quorvane.host/../other/x", false},  // climbing out
        {"/data", false},
        {"/home/u/picked.qvquiz", true},
        {"/home/u/./picked.qvquiz", true},
        {"/home/u/picked.qvquiz/inner", false},  // a picked file is not a folder
        {"/home/u/other.qvquiz", false},
        {"relative/library.json", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
}

TEST(PathScope, LinksCannotLeadOutOfAnAllowedTree) {
    TempDir root, outside;
    fs::create_directories(root / "data");
    std::ofstream(outside / "secret.txt") << "s";
    fs::create_symlink(outside / "secret.txt", root / "data/link.txt");
    fs::create_directory_symlink(outside.path(), root / "data/dirlink");
    PathScope scope;
    scope.allowTree(root / "data");
    EXPECT_TRUE(scope.allows(root / "data/real-or-not.json"));
    EXPECT_FALSE(scope.allows(root / "data/link.txt"));
    EXPECT_FALSE(scope.allows(root / "data/dirlink/secret.txt"));
    EXPECT_FALSE(scope.allows(root / "data/dirlink/new-file.txt"));
    EXPECT_FALSE(scope.allows(outside / "secret.txt"));
}

TEST(PathScope, PickedFileThroughALinkMatchesItsTarget) {
    TempDir dir;
    std::ofstream(dir / "pack.qvquiz") << "x";
    fs::create_symlink(dir / "pack.qvquiz", dir / "alias.qvquiz");
    PathScope scope;
    scope.allowPath(dir / "alias.qvquiz");
    EXPECT_TRUE(scope.allows(dir / "alias.qvquiz"));
    EXPECT_TRUE(scope.allows(dir / "pack.qvquiz"));
}

TEST(FileUrl, BuildsAddressesBothSidesAgreeOn) {
    EXPECT_EQ(fileUrlForPath("/home/u/My Packs/pub night.qvquiz"),
              "file:///home/u/My%20Packs/pub%20night.qvquiz");
    EXPECT_EQ(fileUrlForPath("/tmp/a#b?c%d.csv"), "file:///tmp/a%23b%3Fc%25d.csv");
    EXPECT_EQ(fileUrlForPath("/tmp/Quiz (1)&more,+=@.csv"), "file:///tmp/Quiz%20(1)&more,+=@.csv");
    EXPECT_EQ(fileUrlForPath("/tmp/caf\xC3\xA9.csv"), "file:///tmp/caf%C3%A9.csv");
    // Same set as encodeURIComponent, which QuorvaneHost.convertFileSrc uses.
    EXPECT_EQ(assetUrlForPath("/data/a b/c#d.png"), "asset://localhost/%2Fdata%2Fa%20b%2Fc%23d.png");
    EXPECT_EQ(assetUrlForPath("/x/it's (ok)!~*.png"), "asset://localhost/%2Fx%2Fit's%20(ok)!~*.png");
}

TEST(FileUrl, ReadsAssetAndAppAddresses) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const Case assets[] = {
        {"asset://localhost/%2Fdata%2Fa%20b.png", "/data/a b.png"},
        {"asset://localhost/%2Fdata%2Fa.png?v=2#t", "/data/a.png"},
        {"asset://localhost//data/a.png", "/data/a.png"},
        {"asset://localhost/data%2Fa.png", std::nullopt},    // not absolute
        {"asset://localhost/%2Fdata%2F%zz", std::nullopt},   // malformed escape
        {"asset://localhost/%2Fdata%00.png", std::nullopt},  // NUL byte
        {"asset://evil/%2Fetc%2Fpasswd", std::nullopt},
    };
    for (const auto& c : assets) EXPECT_EQ(pathFromAssetUrl(c.url), c.path) << c.url;

    const Case app[] = {
        {"quorvane://localhost/quorvane-trivia.html", "quorvane-trivia.html"},
        {"quorvane://localhost/", "quorvane-trivia.html"},
        {"quorvane://localhost/assets/printable_answer_sheet.html?quiz=x&rounds=1",
         "assets/printable_answer_sheet.html"},
        {"quorvane://localhost/assets/packs/media/a%20b.png", "assets/packs/media/a b.png"},
        {"quorvane://localhost/assets/../../etc/passwd", std::nullopt},
        {"quorvane://localhost/%2E%2E/x", std::nullopt},
        {"quorvane://other/x.html", std::nullopt},
    };
    for (const auto& c : app) EXPECT_EQ(resourcePathFromAppUrl(c.url), c.path) << c.url;
}

// One decoder behind asset/app addresses (no NUL in a path) and decodeURIComponent (UTF-8 only).
TEST(FileUrl, OnePercentDecoderForPathsAndComponents) {
    using Maybe = std::optional<std::string>;
    struct Case {
        const char* text;
        Maybe path;
        Maybe component;
    };
    const Case cases[] = {
        {"a%20b", "a b", "a b"},
        {"%e2%82%AC", "\xE2\x82\xAC", "\xE2\x82\xAC"},  // either letter case
        {"100%", std::nullopt, std::nullopt},
        {"%4", std::nullopt, std::nullopt},
        {"%g1", std::nullopt, std::nullopt},
        {"a%00b", std::nullopt, std::string("a\0b", 3)},
        {"%FF", "\xFF", std::nullopt},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentDecode(c.text), c.path) << c.text;
        EXPECT_EQ(decodeUriComponent(c.text), c.component) << c.text;
    }
}

TEST(FileUrl, MimeTypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/quorvane-trivia.html", "text/html"},
        {"x.JS", "text/javascript"},
        {"s.css", "text/css"},
        {"p.PNG", "image/png"},
        {"c.jpeg", "image/jpeg"},
        {"v.svg", "image/svg+xml"},
        {"m.mp3", "audio/mpeg"},
        {"t.wav", "audio/wav"},
        {"o.ogg", "audio/ogg"},
        {"d.json", "application/json"},
        {"k.qvquiz", "application/zip"},
        {"noext", "application/octet-stream"},
        {"dir.d/noext", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(mimeTypeForPath(path), type) << path;
}

TEST(ByteRange, ParsesTheRangesMediaAndFetchSend) {
    struct Case {
        const char* header;
        std::uint64_t size;
        RangeKind kind;
        std::uint64_t start, end;
    };
    const Case cases[] = {
        {"", 10, RangeKind::None, 0, 0},
        {"bytes=0-", 10, RangeKind::Satisfiable, 0, 9},
        {"bytes=2-5", 10, RangeKind::Satisfiable, 2, 5},
        {"bytes=4-100", 10, RangeKind::Satisfiable, 4, 9},
        {"bytes=-3", 10, RangeKind::Satisfiable, 7, 9},
        {"bytes=-30", 10, RangeKind::Satisfiable, 0, 9},
        {"bytes=9-9", 10, RangeKind::Satisfiable, 9, 9},
        {"bytes=10-", 10, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=-0", 10, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=5-2", 10, RangeKind::None, 0, 0},
        {"bytes=0-1,4-5", 10, RangeKind::None, 0, 0},
        {"items=0-1", 10, RangeKind::None, 0, 0},
        {"bytes=a-b", 10, RangeKind::None, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = parseRangeHeader(c.header, c.size);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        if (c.kind == RangeKind::Satisfiable) {
            EXPECT_EQ(r.range.start, c.start) << c.header;
            EXPECT_EQ(r.range.end, c.end) << c.header;
        }
    }
}

TEST(OpenedUrls, TakeEmptiesAndKeepsArrivalOrder) {
    OpenedUrls urls;
    EXPECT_TRUE(urls.take().empty());
    urls.append({"file:///a", "file:///b%20c"});
    urls.append({"file:///d"});
    EXPECT_EQ(urls.take(), (std::vector<std::string>{"file:///a", "file:///b%20c", "file:///d"}));
    EXPECT_TRUE(urls.take().empty());
}

TEST(OpenedUrls, BatchesFromManyThreadsStayWhole) {
    OpenedUrls urls;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&urls, t] {
            for (int i = 0; i < 200; ++i) urls.append({std::to_string(t) + ":a", std::to_string(t) + ":b"});
        });
    std::vector<std::string> all;
    while (all.size() < 8 * 200 * 2) {
        auto part = urls.take();
        all.insert(all.end(), part.begin(), part.end());
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(all.size(), 3200u);
    for (size_t i = 0; i < all.size(); i += 2) {
        ASSERT_EQ(all[i].substr(0, all[i].find(':')), all[i + 1].substr(0, all[i + 1].find(':')));
        ASSERT_EQ(all[i].back(), 'a');
    }
}

TEST(WindowPlacement, AcceptsOnlyAMonitorThatIsConnected) {
    EXPECT_FALSE(chooseMonitor(std::nullopt, 2).index);
    EXPECT_TRUE(chooseMonitor(std::nullopt, 2).error.empty());
    EXPECT_EQ(chooseMonitor(1.0, 2).index, 1);
    EXPECT_EQ(chooseMonitor(0.0, 1).index, 0);
    struct Bad {
        double requested;
        int count;
        const char* error;
    };
    for (const Bad& b : {Bad{2, 2, "This computer has 2 monitors, numbered 0 to 1."},
                         Bad{-1, 2, "This computer has 2 monitors, numbered 0 to 1."},
                         Bad{0.5, 2, "This computer has 2 monitors, numbered 0 to 1."},
                         Bad{1, 1, "This computer has one monitor, numbered 0."},
                         Bad{std::nan(""), 3, "This computer has 3 monitors, numbered 0 to 2."},
                         Bad{0, 0, "No monitor is connected."}}) {
        MonitorChoice c = chooseMonitor(b.requested, b.count);
        EXPECT_FALSE(c.index) << b.requested;
        EXPECT_EQ(c.error, b.error) << b.requested;
    }
}

// Work shared with the pool runs every index once and returns even when every pool thread is
// held by something long (a download): the caller then does it all.
TEST(RunShared, EveryIndexOnceWhateverThePoolIsDoing) {
    TaskPool pool(2);
    for (bool busy : {false, true}) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        if (busy)
            for (int i = 0; i < 2; ++i) pool.post([released] { released.wait(); });
        std::mutex mutex;
        std::multiset<size_t> ran;
        runShared(&pool, 50, [&](size_t i) {
            std::lock_guard lock(mutex);
            ran.insert(i);
        });
        release.set_value();
        EXPECT_EQ(ran.size(), 50u) << busy;
        for (size_t i = 0; i < 50; ++i) EXPECT_EQ(ran.count(i), 1u) << i;
    }
    // A failing index does not stop the others; the failure reaches the caller.
    std::atomic<int> done{0};
    EXPECT_THROW(runShared(&pool, 20,
                           [&](size_t i) {
                               ++done;
                               if (i == 7) throw std::runtime_error("flush failed");
                           }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 20);
}
