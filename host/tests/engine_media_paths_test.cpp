#include "core/json_io.h"
#include "core/media_paths.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Text from "media/" on is kept, without query or fragment, and a bare name gets "media/" in
// front. Addresses and absolute paths with no media part come back unchanged, so a later check can
// refuse them.
TEST(MediaPaths, SanitizeRelativeMediaPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"photo.png", "media/photo.png"},
        {"media/photo.png", "media/photo.png"},
        {"https://cdn.example/media/x.png?v=2", "media/x.png"},
        {"asset://localhost/%2Fhome%2Fq%2Fquizzes%2Fp%2Fmedia%2Fx.png", "media/x.png"},
        {"/data/quizzes/p/media/sub/x.png#frag", "media/sub/x.png"},
        {"assets/packs/media/family-fun/cover-family-fun.png", "media/family-fun/cover-family-fun.png"},
        {"C:\\Users\\q\\photo.png", "C:\\Users\\q\\photo.png"},
        {"https://example.com/photo.png", "https://example.com/photo.png"},
        {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
        {"blob:quorvane://localhost/1234", "blob:quorvane://localhost/1234"},
        {"My%20Photo.png", "media/My Photo.png"},
        {"100%.png", "media/100%.png"},  // not decodable: kept as written
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(sanitizeRelativeMediaPath(input), expected) << input;
}

TEST(MediaPaths, CleanedFileNamesAndExportNames) {
    EXPECT_EQ(cleanMediaFileName("My Photo (1).jpg"), "My_Photo__1_.jpg");
    // Replacement counts UTF-16 units, not bytes: the accented letter has two bytes but one unit,
    // and the note symbol has four bytes but two units, hence two underscores.
    EXPECT_EQ(cleanMediaFileName("caf\xC3\xA9.png"), "caf_.png");     // one unit
    EXPECT_EQ(cleanMediaFileName("\xF0\x9F\x8E\xB5.mp3"), "__.mp3");  // two units (astral)
    // The leading underscore stops the name from meaning the parent folder.
    EXPECT_EQ(cleanMediaFileName(".."), "_..");
    EXPECT_EQ(exportFileName("Family Fun (Copy 01)", "x"), "family-fun-copy-01.qvquiz");
    // Punctuation is dropped and each run of spaces becomes one hyphen, also at the ends, so
    // "Quiz!  " gives "quiz-".
    EXPECT_EQ(exportFileName("  Pub   Quiz!  ", "x"), "-pub-quiz-.qvquiz");
    EXPECT_EQ(exportFileName("", "custom-17"), "custom-17.qvquiz");
}

TEST(MediaPaths, LibraryMediaUrl) {
    EXPECT_EQ(
        resolveLibraryMediaUrl("/home/q/.local/share/com.quorvane.host", "pub", "media/a b.png").value(),
        "asset://localhost/"
        "%2Fhome%2Fq%2F.local%2Fshare%2Fcom.quorvane.host%2Fquizzes%2Fpub%2Fmedia%2Fa%20b.png");
    // A data folder written with backslashes gets backslashes throughout.
    EXPECT_EQ(resolveLibraryMediaUrl("C:\\Users\\q\\AppData\\com.quorvane.host\\", "pub", "media/sub/x.png")
                  .value(),
              "asset://localhost/"
              "C%3A%5CUsers%5Cq%5CAppData%5Ccom.quorvane.host%5Cquizzes%5Cpub%5Cmedia%5Csub%5Cx.png");
    // There is no address without a data folder, nor for a reference that is itself a web address.
    EXPECT_FALSE(resolveLibraryMediaUrl("", "pub", "media/x.png"));
    EXPECT_FALSE(resolveLibraryMediaUrl("/data", "pub", "https://x/y.png"));
}

TEST(MediaPaths, ContainmentAndIds) {
    for (const char* good : {"media/x.png", "media/sub/x.png", "quiz.json"})
        EXPECT_TRUE(isContainedRelativePath(good)) << good;
    for (const char* bad : {"", "/etc/passwd", "media/../x", "media//x", "./x", "media\\x", "media/."})
        EXPECT_FALSE(isContainedRelativePath(bad)) << bad;
    for (const char* good : {"custom-1", "pub-quiz", "a.b"}) EXPECT_TRUE(isSafePackId(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "x..y"}) EXPECT_FALSE(isSafePackId(bad)) << bad;
    // Pictures and clips a package carries: the studio's clip formats beyond MP3 and WAV included.
    for (const char* good : {"media/a.JPG", "b.webp", "c.mp3", "d.wav", "e.ogg", "f.oga", "g.Opus", "h.m4a"})
        EXPECT_TRUE(isPackageMediaExtension(good)) << good;
    for (const char* bad : {"a.gif", "b.flac", "c", "d.mp3.exe", "e.svg"})
        EXPECT_FALSE(isPackageMediaExtension(bad)) << bad;
}

TEST(PackRules, RoundAndQuestionCounts) {
    // Distinct rounds are counted, so 1, 2 and 5 give 3. The text "2" equals the number 2,
    // unusable values together make one round, and the result is at least 1.
    const std::pair<const char*, int> cases[] = {
        {R"([{"round":1},{"round":2},{"round":5}])", 3},
        {R"([])", 1},
        {R"([{"round":"2"},{"round":2}])", 1},
        {R"([{"round":0},{"round":null},{"round":"x"},{}])", 1},
        {R"([{"round":1},{"round":1.5}])", 2},
    };
    for (const auto& [questions, rounds] : cases)
        EXPECT_EQ(libraryRoundCount(Json::parse(questions)), rounds) << questions;
    EXPECT_EQ(questionCount(Json::parse("[1,2,3]")), 3);
    EXPECT_EQ(questionCount(Json::parse("{}")), 0);
    EXPECT_EQ(libraryRoundCount(Json::parse("{}")), 1);
}

TEST(PackRules, Base64RoundTrip) {
    // Lengths 0 to 3 cover each padding case. The last string needs its explicit length 5, or it
    // would end at the zero byte.
    for (std::string bytes :
         {std::string(""), std::string("a"), std::string("ab"), std::string("abc\0\xff", 5)})
        EXPECT_EQ(fromBase64(toBase64(bytes)), bytes);
    // Three characters are not a whole group of four.
    EXPECT_THROW(fromBase64("abc"), std::runtime_error);
}

}  // namespace
}  // namespace qv
