// The staging folder picked studio files stream into before a save stores them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/media_staging.h"
#include "engine_fixtures.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

using qv::testing::TempDir;

// A source that hands out `data` in pieces of at most `piece` bytes, then fails if `failAfter` is set.
auto source(const std::string& data, std::size_t piece, bool failAtEnd = false) {
    auto offset = std::make_shared<std::size_t>(0);
    return [data, piece, failAtEnd, offset](char* buffer, std::size_t size) -> std::size_t {
        std::size_t n = std::min({piece, size, data.size() - *offset});
        if (n == 0 && failAtEnd) throw std::runtime_error("the page went away");
        std::memcpy(buffer, data.data() + *offset, n);
        *offset += n;
        return n;
    };
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t entries(const fs::path& dir) {
    if (!fs::exists(dir)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(MediaStaging, WritesEveryPieceOfTheBodyToItsOwnFile) {
    TempDir tmp;
    MediaStaging staging(tmp.path() / "studio-staging");
    std::string big(700 * 1024 + 13, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    std::string first = staging.receive("big.wav", source(big, 4096));
    std::string second = staging.receive("empty.png", source("", 1));
    EXPECT_NE(first, second);
    EXPECT_EQ(contents(first), big);
    EXPECT_EQ(contents(second), "");
    EXPECT_TRUE(staging.holds(first));
    EXPECT_EQ(entries(staging.dir()), 2u);
}

TEST(MediaStaging, LeavesNothingBehindWhenTheSourceFailsOrRunsOverTheLimit) {
    TempDir tmp;
    MediaStaging staging(tmp.path() / "s", 1000);
    try {
        staging.receive("clip.mp3", source(std::string(1001, 'x'), 100));
        FAIL() << "an oversized body was staged";
    } catch (const StagingError& error) {
        EXPECT_STREQ(error.what(),
                     "The picked file clip.mp3 is larger than the library accepts (0 MB at most).");
    }
    try {
        staging.receive("pic.png", source("abc", 2, true));
        FAIL() << "a failing body was staged";
    } catch (const StagingError& error) {
        EXPECT_STREQ(error.what(),
                     "The picked file pic.png could not be handed to the library: the page went away.");
    }
    EXPECT_EQ(entries(staging.dir()), 0u);
    EXPECT_NO_THROW(staging.receive("ok.png", source(std::string(1000, 'y'), 300)));
}

TEST(MediaStaging, ReleasesOnlyItsOwnFiles) {
    TempDir tmp;
    MediaStaging staging(tmp.path() / "s");
    std::string staged = staging.receive("a.png", source("a", 1));
    fs::path outside = tmp.path() / "keep.bin";
    std::ofstream(outside) << "keep";
    fs::path nested = staging.dir() / "sub";
    fs::create_directories(nested);
    std::ofstream(nested / "x.bin") << "x";
    for (const std::string& path :
         {outside.string(), (nested / "x.bin").string(), (staging.dir() / ".." / "keep.bin").string()}) {
        EXPECT_FALSE(staging.holds(path)) << path;
        staging.release(path);
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(nested / "x.bin"));
    staging.release(staged);
    EXPECT_FALSE(fs::exists(staged));
    staging.receive("b.png", source("b", 1));
    staging.clear();
    EXPECT_FALSE(fs::exists(staging.dir()));
    EXPECT_TRUE(fs::exists(outside));
}

// At start, a past run's files go unless the draft still names them; this run's are never touched.
TEST(MediaStaging, PruneKeepsWhatTheDraftNamesAndThisRunsFiles) {
    TempDir tmp;
    MediaStaging staging(tmp.path() / "s");
    std::string mine = staging.receive("a.png", source("a", 1));
    const fs::path dir = fs::absolute(staging.dir());
    for (const char* name : {"staged-1-1.bin", "staged-1-2.bin", "staged-1-3.part"})
        std::ofstream(dir / name) << "old";
    fs::path outside = tmp.path() / "staged-1-9.bin";
    std::ofstream(outside) << "outside";
    staging.prune({(dir / "staged-1-2.bin").string(), outside.string(), "relative.bin"});
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(dir / "staged-1-2.bin"));
    EXPECT_FALSE(fs::exists(dir / "staged-1-1.bin"));
    EXPECT_FALSE(fs::exists(dir / "staged-1-3.part"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(entries(dir), 2u);
    // A folder that was never made is no failure.
    MediaStaging empty(tmp.path() / "never");
    EXPECT_NO_THROW(empty.prune({}));
}

TEST(MediaStaging, AllStagedFilesTogetherHaveACap) {
    TempDir tmp;
    MediaStaging staging(tmp.path() / "studio-staging", 1000, 2500);
    staging.receive("one.png", source(std::string(1000, 'a'), 300));
    staging.receive("two.png", source(std::string(1000, 'b'), 300));
    try {
        staging.receive("three.png", source(std::string(600, 'c'), 300));
        FAIL() << "the staging folder grew past its cap";
    } catch (const StagingError& error) {
        EXPECT_STREQ(error.what(),
                     "The picked file three.png does not fit beside the files waiting for a save (0 MB at "
                     "most); save the pack first.");
    }
    EXPECT_EQ(entries(staging.dir()), 2u);
    EXPECT_NO_THROW(staging.receive("small.png", source(std::string(500, 'd'), 300)));
}

// A link in place of the staging folder is never written through, and neither a release nor the
// clearing at start removes what it points at.
TEST(MediaStaging, ALinkInPlaceOfTheFolderIsNeverFollowed) {
    TempDir tmp;
    fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "staged-1-1.bin") << "keep";
    fs::path data = tmp.path() / "data";
    fs::create_directories(data);
    fs::create_directory_symlink(outside, data / "studio-staging");
    MediaStaging staging(data / "studio-staging");
    try {
        staging.receive("a.png", source("a", 1));
        FAIL() << "staged through a link";
    } catch (const StagingError& error) {
        EXPECT_STREQ(error.what(), "The library does not follow the symbolic link studio-staging.");
    }
    staging.release((data / "studio-staging/staged-1-1.bin").string());
    staging.prune({});
    staging.clear();
    EXPECT_EQ(contents(outside / "staged-1-1.bin"), "keep");
    EXPECT_EQ(entries(outside), 1u);
}
