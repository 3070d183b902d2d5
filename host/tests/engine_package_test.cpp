/*
 * Builds small quiz packages in memory, runs them through the real install or unpack code and
 * compares the resulting failure text word for word, with an empty text meaning success. The
 * install tests start from a valid sample package and break one thing, so the message can be
 * traced to that change. The unpack tests go through real zip bytes: zipOf or a hand-written
 * archive feeds unpackArchiveBytes, whose entries then go to openPackage or checkPackage. The last
 * tests use archives that inflate to far more than they store and check that unpacking stops at
 * the byte budget.
 */
#include "engine_fixtures.h"

#include <zlib.h>

#include <cstring>

namespace qv {
namespace {

using namespace qv::testing;

// Each call gets its own directory and store, so a pack installed by one case cannot affect the
// next. The limits go in through the store's options, which lets the size tests shrink them
// without touching the defaults.
std::string installFailure(const Files& files, const PackageLimits& limits = {}) {
    TempDir dir;
    LibraryOptions options = quietOptions();
    options.limits = limits;
    // Declared after the directory object, so it is destroyed first and never outlives the path it
    // was given.
    LibraryStore store(dir.path(), options);
    return failureOf([&] { store.installPackage(entriesOf(files), std::nullopt, std::nullopt, false); });
}

// The change is applied to a fresh copy of the sample document and paired with an unchanged
// manifest, so a failure can only come from the quiz side.
Files withDocument(const std::function<void(Json&)>& change) {
    Json document = sampleDocument();
    change(document);
    return sampleFiles(sampleManifest(), document);
}

// The mirror of withDocument: only the manifest is altered, and the document stays valid.
Files withManifest(const std::function<void(Json&)>& change) {
    Json manifest = sampleManifest();
    change(manifest);
    return sampleFiles(manifest, sampleDocument());
}

// Takes the list by value, so the caller's list is left alone. The table below relies on this when
// it derives the 501-entry case from many and then uses many itself for the 500-entry case.
Files withFiles(Files files, const std::function<void(Files&)>& change) {
    change(files);
    return files;
}

TEST(PackageChecks, FirstFailingMessage) {
    struct Case {
        const char* label;
        Files files;
        std::string message;
    };
    Files many = sampleFiles();
    // The sample package has 5 files, so 495 more make exactly 500, the largest count that is
    // accepted. The case that appends extra/last.txt reaches 501 and is refused.
    for (int i = 0; i < 495; ++i) many.push_back({"extra/" + std::to_string(i) + ".txt", "x"});
    const Case cases[] = {
        {"valid", sampleFiles(), ""},
        {"gif",
         withFiles(sampleFiles(),
                   [](Files& f) {
                       f.push_back({"media/anim.gif", "GIF89a"});
                   }),
         "Security Error: Unsupported media format - media/anim.gif"},
        {"climbs out",
         withFiles(sampleFiles(),
                   [](Files& f) {
                       f.push_back({"../x.png", "x"});
                   }),
         "Security Error: Invalid path in package - ../x.png"},
        {"absolute",
         withFiles(sampleFiles(),
                   [](Files& f) {
                       f.push_back({"/etc/x", "x"});
                   }),
         "Security Error: Invalid path in package - /etc/x"},
        {"backslash",
         withFiles(sampleFiles(),
                   [](Files& f) {
                       f.push_back({"media\\x.png", "x"});
                   }),
         "Security Error: Invalid path in package - media\\x.png"},
        {"dot segment shadowing quiz.json",
         withFiles(sampleFiles(),
                   [](Files& f) {
                       // Once normalised this would name the same file as the real quiz.json
                       // already in the list. The expected result is a refusal of the name, not a
                       // choice between the two bodies.
                       f.push_back({"./quiz.json", "{}"});
                   }),
         "Security Error: Invalid path in package - ./quiz.json"},
        {"501 entries",
         withFiles(many,
                   [](Files& f) {
                       f.push_back({"extra/last.txt", "x"});
                   }),
         "Package exceeds file limit (500)."},
        {"500 entries", many, ""},
        {"round text", withDocument([](Json& d) { d["questions"][0]["round"] = "2"; }),
         "Invalid question round number."},
        {"round fraction", withDocument([](Json& d) { d["questions"][0]["round"] = 1.5; }), ""},
        {"round zero", withDocument([](Json& d) { d["questions"][0]["round"] = 0; }),
         "Invalid question round number."},
        {"type case", withDocument([](Json& d) { d["questions"][0]["type"] = "Text"; }),
         "Invalid question type: Text"},
        {"question not object", withDocument([](Json& d) { d["questions"].push_back(7); }),
         "Invalid question structure."},
        {"media climbs", withDocument([](Json& d) { d["questions"][0]["media"] = "media/../x.png"; }),
         "Invalid media path in question: media/../x.png"},
        {"media missing", withDocument([](Json& d) { d["questions"][0]["media"] = "media/absent.png"; }),
         "Missing required media file: media/absent.png"},
        {"cover not examined", withDocument([](Json& d) { d["coverImage"] = "media/absent.png"; }), ""},
        {"no quiz.json", withFiles(sampleFiles(), [](Files& f) { f.erase(f.begin() + 1); }),
         "Invalid package: missing quiz.json."},
        {"quiz malformed", withFiles(sampleFiles(), [](Files& f) { f[1].second = "{\"name\":"; }),
         "Invalid package: quiz.json is malformed."},
        {"quiz list", withFiles(sampleFiles(), [](Files& f) { f[1].second = "[]"; }),
         "Invalid quiz.json: root must be an object."},
        {"quiz blank name", withDocument([](Json& d) { d["name"] = "  "; }),
         "Invalid quiz.json: missing or empty name."},
        {"questions object", withDocument([](Json& d) { d["questions"] = Json::object(); }),
         "Invalid quiz.json: questions must be an array."},
        {"manifest malformed", withFiles(sampleFiles(), [](Files& f) { f[0].second = "nope"; }),
         "Invalid package: manifest.json is malformed."},
        {"formatVersion 2", withManifest([](Json& m) { m["formatVersion"] = 2; }), ""},
        {"formatVersion text", withManifest([](Json& m) { m["formatVersion"] = "1"; }),
         "Invalid manifest: unsupported formatVersion."},
        {"formatVersion fraction", withManifest([](Json& m) { m["formatVersion"] = 1.5; }),
         "Invalid manifest: unsupported formatVersion."},
        {"type", withManifest([](Json& m) { m["type"] = "zip"; }),
         "Invalid manifest: type must be 'qvquiz'."},
        {"manifest name", withManifest([](Json& m) { m.erase("name"); }), "Invalid manifest: missing name."},
        {"manifest id", withManifest([](Json& m) { m["id"] = " "; }), "Invalid manifest: missing id."},
        {"id slash", withManifest([](Json& m) { m["id"] = "a/b"; }),
         "Invalid manifest: illegal characters in ID."},
        {"id dots", withManifest([](Json& m) { m["id"] = ".."; }),
         "Invalid manifest: illegal characters in ID."},
        {"built-in id", withManifest([](Json& m) { m["id"] = " abc "; }),
         "Official Quorvane packs cannot be imported as editable copies or replaced."},
    };
    // The label is printed on a mismatch, because the loop gives every case the same source line.
    for (const Case& c : cases) EXPECT_EQ(installFailure(c.files), c.message) << c.label;
}

TEST(PackageChecks, SizeLimitsUseInflatedBytes) {
    // The second number is the byte limit, here 1000, used both for a single file and for the
    // whole package.
    PackageLimits small{500, 1000};
    EXPECT_EQ(installFailure(withFiles(sampleFiles(),
                                       [](Files& f) {
                                           // 1001 bytes is one over the limit. The total is
                                           // exceeded as well, so this also pins that the message
                                           // about the single file wins.
                                           f.push_back({"media/big.png", std::string(1001, 'x')});
                                       }),
                             small),
              "Security Error: File too large - media/big.png");
    // Each file of 600 bytes is below 1000, but together they reach 1200, so only the total can
    // fail. The 50MB in the message is fixed text and does not follow the limit passed in.
    EXPECT_EQ(installFailure(withFiles(sampleFiles(),
                                       [](Files& f) {
                                           f.push_back({"media/a.png", std::string(600, 'x')});
                                           f.push_back({"media/b.png", std::string(600, 'x')});
                                       }),
                             small),
              "Package exceeds size limit (50MB).");
    // A requested built-in id is refused as well.
    TempDir dir;
    // The store is built by hand here because installFailure passes no requested id. The same
    // sample files install without an error when no id is requested, so the refusal comes from the
    // id "default" alone.
    LibraryStore store(dir.path(), quietOptions());
    EXPECT_EQ(failureOf([&] {
                  store.installPackage(entriesOf(sampleFiles()), std::string("default"), std::nullopt, false);
              }),
              "Official Quorvane packs cannot be imported as editable copies or replaced.");
}

TEST(PackageUnpack, CleansFlattensAndReadsManifest) {
    Files nested;
    // An explicit folder entry, as many zip tools write. It must not show up among the unpacked
    // names.
    nested.push_back({"Trivia Pack/", ""});
    for (const auto& [name, data] : sampleFiles()) nested.push_back({"Trivia Pack/" + name, data});
    // Metadata that macOS adds when it makes an archive. It lies outside the wrapping folder and
    // has content, yet it must neither appear in the result nor keep the folder from being
    // flattened.
    nested.push_back({"__MACOSX/Trivia Pack/._quiz.json", "junk"});
    nested.push_back({"Trivia Pack/.DS_Store", "junk"});
    nested.push_back({"Trivia Pack/media/.DS_Store", "junk"});
    nested.push_back({"empty-at-top", ""});  // empty top-level entries do not stop flattening
    OpenedPackage opened = openPackage(unpackArchiveBytes(zipOf(nested)));
    EXPECT_EQ(opened.name, "Trivia Pack");
    EXPECT_EQ(opened.id, "trivia-pack");
    std::vector<std::string> names;
    for (const PackageEntry& entry : opened.entries.items()) names.push_back(entry.name);
    // Order counts here: entries keep their archive order with the "Trivia Pack/" prefix removed,
    // and the empty top-level entry stays at the end.
    EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "quiz.json", "media/cover.png",
                                               "media/kiwi.png", "media/sounds/roar.wav", "empty-at-top"}));
    // With nothing in the package both required files are absent, and the install names quiz.json,
    // so that check comes before any complaint about the manifest.
    EXPECT_EQ(installFailure(Files{}), "Invalid package: missing quiz.json.");

    // Content at the top level keeps the folder as it is.
    Files mixed = {
        {"readme.txt", "hi"}, {"Trivia Pack/manifest.json", "{}"}, {"Trivia Pack/quiz.json", "{}"}};
    // readme.txt has content, so the folder stays and the two files are not found at the top
    // level, although both are in the archive.
    EXPECT_EQ(failureOf([&] { openPackage(unpackArchiveBytes(zipOf(mixed))); }),
              "Invalid .qvquiz package: Missing manifest.json or quiz.json");
    EXPECT_EQ(
        failureOf([&] {
            openPackage(unpackArchiveBytes(zipOf({{"quiz.json", "{}"}, {"manifest.json", "{\"id\":1}"}})));
        }),
        "Invalid manifest: missing name.");
    // Only the presence of an error is checked, so the wording for a manifest that cannot be
    // parsed is left open.
    EXPECT_NE(failureOf([&] {
                  openPackage(unpackArchiveBytes(zipOf({{"quiz.json", "{}"}, {"manifest.json", "{"}})));
              }),
              "");
    EXPECT_EQ(failureOf([&] { unpackArchiveBytes("this is not a zip file at all"); }), "Not a zip archive");
}

// A deflate bomb: 64 MiB of zeros in a few kilobytes, read with the real limits.
TEST(PackageUnpack, BombIsCutAtTheLimit) {
    const PackageLimits limits;
    // The large entry sits in the middle on purpose: the one before it is read normally, and the
    // one after it meets a budget that is already spent.
    PackageEntries entries = unpackArchiveBytes(zipOf({{"manifest.json", "{}"},
                                                       {"media/bomb.png", std::string(64u << 20, '\0')},
                                                       {"media/after.png", std::string(10, 'x')}}));
    const PackageEntry* bomb = entries.find("media/bomb.png");
    // Stops the test here if the entry is absent, because the next line dereferences the pointer.
    ASSERT_TRUE(bomb);
    EXPECT_TRUE(bomb->tooLarge);
    uint64_t kept = 0;
    for (const PackageEntry& entry : entries.items()) kept += entry.data.size();
    // One byte above the limit is tolerated, which is enough to tell that an entry goes on past it
    // without inflating the rest.
    EXPECT_LE(kept, limits.maxBytes + 1);
    EXPECT_TRUE(entries.totalExceeded);
    // The later entry is still listed, but its body was never inflated.
    EXPECT_FALSE(entries.find("media/after.png")->inflated);
    // Both the single-file and the total limit are broken, and the install check must name the
    // file that caused it.
    EXPECT_EQ(failureOf([&] { checkPackage(entries, std::nullopt); }),
              "Security Error: File too large - media/bomb.png");
}

// Many central-directory records pointing at one compressed body: each is inflated again, so only
// the total budget keeps the cost bounded.
std::string overlappingBomb(int records, size_t bodySize) {
    std::string raw(bodySize, 'A');
    // compressBound gives the worst-case size, so a single deflate call with Z_FINISH has room to
    // complete.
    std::string deflated(compressBound(raw.size()), '\0');
    z_stream z{};
    // Negative window bits produce raw deflate data without the zlib header and trailer, which is
    // the form a zip entry stores.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = static_cast<uInt>(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    // The checksum covers the uncompressed bytes, and all records can share it because they share
    // the body.
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
    // Zip fields are little-endian, so the low byte goes first: 0x4b50 is written as 50 4b, the
    // letters PK.
    auto u16 = [](std::string& s, uint16_t v) {
        s.push_back(char(v & 255));
        s.push_back(char(v >> 8));
    };
    auto u32 = [&](std::string& s, uint32_t v) {
        u16(s, uint16_t(v & 0xffff));
        u16(s, uint16_t(v >> 16));
    };
    std::string out, central;
    const std::string first = "media/0.png";
    // The only local header in the archive. Every directory record below leads back to it.
    u32(out, 0x04034b50);
    u16(out, 20);
    u16(out, 0);
    u16(out, 8);
    u16(out, 0);
    u16(out, 0);
    u32(out, crc);
    u32(out, uint32_t(deflated.size()));
    u32(out, uint32_t(raw.size()));
    u16(out, uint16_t(first.size()));
    u16(out, 0);
    out += first;
    out += deflated;
    for (int i = 0; i < records; ++i) {
        std::string name = "media/" + std::to_string(i) + ".png";
        u32(central, 0x02014b50);
        u16(central, 20);
        u16(central, 20);
        u16(central, 0);
        u16(central, 8);
        u16(central, 0);
        u16(central, 0);
        u32(central, crc);
        u32(central, uint32_t(deflated.size()));
        u32(central, uint32_t(raw.size()));
        u16(central, uint16_t(name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        // The offset of the local header is 0 for every record, which makes them all overlap on
        // the one body while their names differ.
        u32(central, 0);
        central += name;
    }
    // Must be taken before the directory is appended, since the end record has to say where the
    // directory starts.
    uint32_t centralOffset = uint32_t(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    // Written twice, for this disk and for the whole archive. The field has 16 bits, so records
    // must stay below 65536.
    u16(out, uint16_t(records));
    u16(out, uint16_t(records));
    u32(out, uint32_t(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

TEST(PackageUnpack, OverlappingEntriesShareOneBudget) {
    // Each body of 30000 bytes is well under the limit, so no single entry is too large. Three fit
    // in 100000 bytes and the fourth crosses it, while all 400 would come to 12 million.
    PackageLimits limits{500, 100000};
    PackageEntries entries;
    try {
        entries = unpackArchiveBytes(overlappingBomb(400, 30000), limits);
    } catch (const LibraryError& error) {
        // A reader that rejects such archives outright also keeps the cost bounded, so that
        // outcome is a skip and not a failure.
        GTEST_SKIP() << "archive reader refuses overlapping records: " << error.what();
    }
    uint64_t inflated = 0;
    for (const PackageEntry& entry : entries.items()) inflated += entry.data.size();
    EXPECT_LE(inflated, limits.maxBytes + 1);
    EXPECT_TRUE(entries.totalExceeded);
}

}  // namespace
}  // namespace qv
