// Hostile packages and a hostile data folder: what a package or another local program can plant
// is refused with one sentence and never reaches outside the library.
#include "engine_fixtures.h"

#include <algorithm>
#include <set>
#include "raw_zip.h"

#include <zlib.h>

#include <sys/wait.h>
#include <cstdio>

namespace qv {
namespace {

using namespace qv::testing;

// A ZIP written by hand, so a test can put in what no honest writer does: a name twice, a
// header that under-states an entry's size.
using rawzip::RawEntry;
using rawzip::rawZip;

// Sets only name and data and leaves the other members at their defaults. Tests append their
// dishonest entries to this otherwise valid package.
std::vector<RawEntry> rawOf(const Files& files) {
    std::vector<RawEntry> raw;
    for (const auto& [name, data] : files) raw.push_back({name, data});
    return raw;
}

PackageLimits smallLimits() {
    PackageLimits limits;
    limits.maxBytes = 2000;
    return limits;
}

// Takes archive bytes through unpacking, opening and installing, and returns the message of
// whichever stage refuses, or "" if none does. The same limits go to the unpacking and to the
// store.
std::string installFailure(const std::string& zip, const PackageLimits& limits = {}) {
    TempDir dir;
    LibraryOptions options = quietOptions();
    options.limits = limits;
    LibraryStore store(dir.path(), options);
    std::string failure = failureOf([&] {
        store.installPackage(openPackage(unpackArchiveBytes(zip, limits)).entries, std::nullopt, std::nullopt,
                             false);
    });
    // Whatever was refused, nothing of it was written.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "quizzes" || entry.path().filename() == "library.json")
            << entry.path();
    return failure;
}

TEST(HostilePackage, RefusedWithOneSentenceBeforeAnythingIsWritten) {
    std::string deepArray = std::string(100000, '[') + std::string(100000, ']');
    Json deepDocument = sampleDocument();
    std::string nestedQuiz = deepDocument.dump();
    // dump() without indentation ends in the document's closing brace, so inserting one character
    // before the end adds a last member. The arrays nest 101 deep by themselves, past the limit of
    // 100, inside an otherwise valid document.
    nestedQuiz.insert(nestedQuiz.size() - 1, std::string(",\"extra\":").append(101, '[').append(101, ']'));
    // Builds an array of 1,000,001 zeros, one more than allowed. Two values would need 2 * 2 + 1 =
    // 5 characters, "[0,0]": brackets at the ends, digits at odd positions and the prefilled
    // commas between them.
    std::string manyValues(1000001 * 2 + 1, ',');
    manyValues.front() = '[';
    manyValues.back() = ']';
    for (size_t i = 1; i < manyValues.size() - 1; i += 2) manyValues[i] = '0';

    struct Case {
        const char* what;
        Files files;
        std::string message;
    };
    Files insideFile = sampleFiles();
    // `docs` is stored as a file, yet the next entry needs it to be a folder. Both cannot exist on
    // disk.
    insideFile.push_back({"docs", "a file"});
    insideFile.push_back({"docs/a.txt", "below the file"});
    Files folderOverFile = sampleFiles();
    folderOverFile.push_back({"notes", "a file"});
    // The trailing slash makes this a folder entry, which collides with the file of the same name.
    folderOverFile.push_back({"notes/", ""});
    Files deepQuiz = sampleFiles();
    deepQuiz[1].second = deepArray;
    Files deepMember = sampleFiles();
    deepMember[1].second = nestedQuiz;
    Files bigManifest = sampleFiles();
    bigManifest[0].second = manyValues;
    const Case cases[] = {
        {"entry below a file", insideFile,
         "Invalid package: the entry docs/a.txt lies inside the file docs."},
        {"folder over a file", folderOverFile,
         "Invalid package: the entry notes/ lies inside the file notes."},
        {"quiz.json 100,000 deep", deepQuiz, "Invalid package: quiz.json nests deeper than 100 levels."},
        {"a member 101 deep", deepMember, "Invalid package: quiz.json nests deeper than 100 levels."},
        {"manifest of a million values", bigManifest,
         "Invalid package: manifest.json holds more than 1000000 values."},
    };
    for (const Case& c : cases) {
        // The first check goes through a real archive and the store, the second straight to the
        // package checks, so the two paths cannot drift apart in wording.
        EXPECT_EQ(installFailure(zipOf(c.files)), c.message) << c.what;
        // What installation refuses, the checks alone refuse the same way.
        EXPECT_EQ(failureOf([&] { checkPackage(entriesOf(c.files), std::nullopt); }), c.message) << c.what;
    }
}

TEST(HostilePackage, LimitsCountWhatTheTableHolds) {
    // The later of two entries of one name wins, so only its bytes count.
    Files twice = sampleFiles();
    std::vector<RawEntry> raw = rawOf(twice);
    // 1200 bytes counted once fit into the 2000 allowed, together with the samples; both copies
    // would be 2400 and be refused.
    raw.push_back({"media/big.png", std::string(1200, 'a')});
    raw.push_back({"media/big.png", std::string(1200, 'b')});
    PackageEntries entries = unpackArchiveBytes(rawZip(raw), smallLimits());
    EXPECT_EQ(failureOf([&] { checkPackage(entries, std::nullopt, smallLimits()); }), "");
    EXPECT_EQ(entries.find("media/big.png")->data, std::string(1200, 'b'));

    // An entry that inflates past the size its header declares is damaged and refused, instead
    // of growing a buffer the header did not account for.
    raw = rawOf(sampleFiles());
    // Holds 1500 bytes but declares 100. The declared size would pass the limit, so the refusal
    // has to come from comparing the real output with the declaration.
    raw.push_back({"media/liar.png", std::string(1500, 'x'), true, 100});
    EXPECT_EQ(failureOf([&] { unpackArchiveBytes(rawZip(raw), smallLimits()); }),
              "The package is damaged: the entry media/liar.png is larger than the archive declares.");
}

// Folder entries count: an archive of a great many is refused from its end records before its
// table is read, and one that would create more folders than a pack needs is refused unwritten.
TEST(HostilePackage, FolderBombsAreRefusedBeforeAnyFolderIsMade) {
    std::vector<RawEntry> bomb = rawOf(sampleFiles());
    for (int i = 0; i < 300000; ++i) bomb.push_back({"d" + std::to_string(i) + "/", ""});
    const std::string zip = rawZip(bomb);
    EXPECT_EQ(failureOf([&] { unpackArchiveBytes(zip); }), "Package exceeds file limit (500).");
    TempDir dir;
    writeFileWhole(dir / "bomb.qvquiz", zip, false);
    EXPECT_EQ(failureOf([&] { unpackArchiveFile(dir / "bomb.qvquiz"); }),
              "Package exceeds file limit (500).");

    std::vector<RawEntry> named = rawOf(sampleFiles());
    for (int i = 0; i < 600; ++i) named.push_back({"media/d" + std::to_string(i) + "/", ""});
    std::string deep = "media";
    for (int i = 0; i < 600; ++i) deep += "/d";
    std::vector<RawEntry> implied = rawOf(sampleFiles());
    implied.push_back({deep + "/x.png", "x"});
    for (const auto& archive : {named, implied})
        EXPECT_EQ(installFailure(rawZip(archive)), "Package exceeds folder limit (500).");

    // Files and folders have limits of their own: a full package with its folders still installs.
    Files full = sampleFiles();
    std::vector<RawEntry> many = rawOf(full);
    many.push_back({"media/", ""});
    for (int i = 0; i < 400; ++i) many.push_back({"media/f" + std::to_string(i) + "/", ""});
    for (size_t i = full.size(); i < 500; ++i) many.push_back({"media/p" + std::to_string(i) + ".png", "p"});
    EXPECT_EQ(installFailure(rawZip(many)), "");
}

TEST(HostilePackage, StrippingTheTopFolderMovesTheBytes) {
    PackageEntries entries;
    entries.set("pack/", "");
    // 4096 bytes are far too many for a string's internal buffer, so the data sits on the heap and
    // a move keeps its address. A short string would change address even when moved.
    entries.set("pack/media/a.png", std::string(4096, 'a'));
    const char* before = entries.find("pack/media/a.png")->data.data();
    entries.stripPrefix("pack/");
    ASSERT_NE(entries.find("media/a.png"), nullptr);
    EXPECT_EQ(entries.find("media/a.png")->data.data(), before);
    EXPECT_EQ(entries.find("pack/"), nullptr);
}

TEST(HostilePackage, StoredDocumentKeepsTheBytesItCameWith) {
    TempDir dir;
    LibraryStore store(dir.path(), quietOptions());
    Files files = sampleFiles();
    // sampleFiles indents the document, so this compact form would reveal a store that writes its
    // own layout.
    files[1].second = sampleDocument().dump();  // one line, as some tools write it
    std::string id = store.installPackage(entriesOf(files), std::nullopt, std::nullopt, false);
    EXPECT_EQ(readAll(dir / "quizzes" / id / "quiz.json"), files[1].second);
    // A member that had to go is the one reason to write the document anew.
    Json withRuntime = sampleDocument();
    // This member must not reach the stored document, so this time the text cannot be kept byte
    // for byte.
    withRuntime["questions"][0]["resolvedMedia"] = "asset://localhost/x";
    files[1].second = withRuntime.dump();
    id = store.installPackage(entriesOf(files), std::string("second"), std::nullopt, false);
    EXPECT_FALSE(
        parseJson(readAll(dir / "quizzes/second/quiz.json"))["questions"][0].contains("resolvedMedia"));
}

TEST(HostilePackage, FailuresLeakNoDescriptors) {
    // The listing opens a descriptor of its own, but does so in both counts, so it cancels out.
    auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    std::vector<RawEntry> raw = rawOf(sampleFiles());
    raw.push_back({"media/liar.png", std::string(1500, 'x'), true, 100});
    std::string damaged = rawZip(raw);
    TempDir dir;
    writeText(dir / "damaged.qvquiz", damaged);
    auto before = openDescriptors();
    // Twenty rounds through both ways of reading turn even one descriptor lost per failure into a
    // clear difference.
    for (int i = 0; i < 20; ++i) {
        EXPECT_NE(failureOf([&] { unpackArchiveFile(dir / "damaged.qvquiz", smallLimits()); }), "");
        // A ZIP keeps its directory at the end, so half the bytes leave an archive without one.
        EXPECT_NE(failureOf([&] { unpackArchiveBytes(damaged.substr(0, damaged.size() / 2)); }), "");
    }
    EXPECT_EQ(openDescriptors(), before);
}

// ---- links planted in the data folder ----------------------------------------------------------

Json packWithPicture(const std::string& name) {
    // The caller picks the picture's file name. "secret.txt" aims the save at the same name as the
    // file outside the library.
    return Json{{"name", "Linked"},
                {"questions",
                 Json::array({Json{{"round", 1},
                                   {"type", "image"},
                                   {"question", "q"},
                                   {"answer", "a"},
                                   {"_tempFile", Json{{"name", name}, {"data", toBase64("new bytes")}}}}})}};
}

// Each case plants a link in a stored pack and then runs one operation. Where a link would lead
// the operation outside, it must be refused by name; where the link can be replaced or passed
// over, the operation goes on and the message is empty.
TEST(PlantedLinks, TheLibraryNeverReadsOrWritesThroughThem) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& pack, const fs::path& outside)> plant;
        std::function<void(LibraryStore&, const fs::path& root)> act;
        std::string message;  // the refusal, or "" where the operation goes on without the link
    };
    const Case cases[] = {
        {"export through a linked media file",
         [](const fs::path& pack, const fs::path& outside) {
             // No question names x.png, yet the export has to stop at it: following the link would
             // pack the outside file's content.
             fs::create_symlink(outside / "secret.txt", pack / "media/x.png");
         },
         [](LibraryStore& s, const fs::path& root) {
             // The target lies beside the library, where the loop below checks that no package was
             // left.
             s.exportPackage("p", root.parent_path() / "out.qvquiz");
         },
         "The library does not follow the symbolic link quizzes/p/media/x.png."},
        {"save into a linked media folder",
         [](const fs::path& pack, const fs::path& outside) {
             // The real folder has to go first, since a link cannot be created under a name that
             // is taken.
             fs::remove_all(pack / "media");
             // Saving secret.txt through this link would overwrite the outside file, which the
             // loop compares afterwards.
             fs::create_directory_symlink(outside, pack / "media");
         },
         [](LibraryStore& s, const fs::path&) { s.saveQuiz("p", packWithPicture("secret.txt")); },
         "The library does not follow the symbolic link quizzes/p/media."},
        {"pruning a linked media folder",
         [](const fs::path& pack, const fs::path& outside) {
             fs::remove_all(pack / "media");
             fs::create_directory_symlink(outside, pack / "media");
         },
         [](LibraryStore& s, const fs::path&) {
             // Without questions no media file is needed any more, so clearing the folder through
             // the link would delete the outside file.
             s.saveQuiz("p", Json{{"name", "No media"}, {"questions", Json::array()}});
         },
         "The library does not follow the symbolic link quizzes/p/media."},
        {"save over a linked media file",
         [](const fs::path& pack, const fs::path& outside) {
             // Here only the file is a link and its folder is real, so the save may succeed,
             // provided it replaces the link and doesn't write through it.
             fs::create_symlink(outside / "secret.txt", pack / "media/secret.txt");
         },
         [](LibraryStore& s, const fs::path& root) {
             s.saveQuiz("p", packWithPicture("secret.txt"));
             // The link itself was replaced by the new file.
             EXPECT_EQ(readAll(root / "quizzes/p/media/secret.txt"), "new bytes");
         },
         ""},
        {"a reference to a linked file",
         [](const fs::path& pack, const fs::path& outside) {
             fs::create_symlink(outside / "secret.txt", pack / "media/ref.png");
         },
         [](LibraryStore& s, const fs::path&) {
             // The question carries no new bytes, only a path to something already in the folder,
             // so the reference itself has to be checked.
             s.saveQuiz(
                 "p",
                 Json{{"name", "Linked"},
                      {"questions",
                       Json::array({Json{{"round", 1}, {"type", "image"}, {"media", "media/ref.png"}}})}});
         },
         "The library does not follow the symbolic link quizzes/p/media/ref.png."},
        {"a linked pack document",
         [](const fs::path& pack, const fs::path& outside) {
             fs::remove(pack / "quiz.json");
             fs::create_symlink(outside / "secret.txt", pack / "quiz.json");
         },
         [](LibraryStore& s, const fs::path&) {
             // The linked document reads as no pack at all, but the id stays usable: the save that
             // follows succeeds.
             EXPECT_FALSE(s.getQuiz("p"));
             s.saveQuiz("p", Json{{"name", "Saved"}, {"questions", Json::array()}});
         },
         ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::path root = dir / "library", outside = dir / "outside";
        writeText(outside / "secret.txt", "outside the library");
        // The pack is first stored normally, then the link is planted, and a second store is
        // opened, so opening the library meets the link as well.
        LibraryStore(root, quietOptions()).saveQuiz("p", packWithPicture("first.png"));
        c.plant(root / "quizzes/p", outside);
        LibraryStore store(root, quietOptions());
        EXPECT_EQ(failureOf([&] { c.act(store, root); }), c.message) << c.what;
        EXPECT_EQ(readAll(outside / "secret.txt"), "outside the library") << c.what;
        // Exactly one entry means that nothing was added outside and the secret file was not
        // removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << c.what;
        EXPECT_FALSE(fs::exists(dir / "out.qvquiz")) << c.what;
    }
}

// A link in place of one of the library's own folders (planted by any other program) is never
// walked through, whatever the operation: each refuses with the link's sentence and the outside
// folder keeps exactly what it held.
TEST(PlantedLinks, AtTheLibrarysOwnFoldersEveryOperationRefuses) {
    using Operation = std::function<void(LibraryStore&, const fs::path& root)>;
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"list", [](LibraryStore& s, const fs::path&) { s.listQuizzes(); }},
        {"save", [](LibraryStore& s, const fs::path&) { s.saveQuiz("p", packWithPicture("new.png")); }},
        {"delete", [](LibraryStore& s, const fs::path&) { s.deleteQuiz("p"); }},
        {"mark", [](LibraryStore& s, const fs::path&) { s.markOfficialPack("p", "2.0.0"); }},
        {"install",
         [](LibraryStore& s, const fs::path&) {
             s.installPackage(entriesOf(sampleFiles(sampleManifest("p"))), std::string("p"), std::nullopt,
                              false);
         }},
        {"install anew",
         [](LibraryStore& s, const fs::path&) {
             s.installPackage(entriesOf(sampleFiles(sampleManifest("fresh"))), std::nullopt, std::nullopt,
                              false);
         }},
        {"export", [](LibraryStore& s,
                      const fs::path& root) { s.exportPackage("p", root.parent_path() / "out.qvquiz"); }},
    };
    // Where the link goes: the folder moves outside and a link takes its place.
    const std::vector<std::string> folders = {"quizzes", "quizzes/p", "quizzes/p/media"};
    auto snapshot = [](const fs::path& folder) {
        std::vector<std::string> seen;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it)
            seen.push_back(it->path().lexically_relative(folder).string() + "=" +
                           (it->is_regular_file() ? readAll(it->path()) : "/"));
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    for (const std::string& folder : folders) {
        for (const auto& [what, operation] : operations) {
            TempDir dir;
            fs::path root = dir / "library", outside = dir / "outside";
            LibraryStore(root, quietOptions()).saveQuiz("p", packWithPicture("first.png"));
            fs::rename(root / folder, outside);
            fs::create_directory_symlink(outside, root / folder);
            std::vector<std::string> before = snapshot(outside);
            LibraryStore store(root, quietOptions());
            std::string failure = failureOf([&] { operation(store, root); });
            std::string context = folder + " " + what;
            // What may go on past a link: listing and work that never enters the linked folder,
            // and removing the old pack, which takes the link away (never what it points at).
            static const std::set<std::string> goesOn = {
                "quizzes/p list",          "quizzes/p delete",
                "quizzes/p install anew",  "quizzes/p/media list",
                "quizzes/p/media delete",  "quizzes/p/media mark",
                "quizzes/p/media install", "quizzes/p/media install anew"};
            if (goesOn.count(context)) {
                EXPECT_EQ(failure, "") << context;
            } else {
                EXPECT_EQ(failure, "The library does not follow the symbolic link " + folder + ".")
                    << context;
                EXPECT_TRUE(fs::is_symlink(root / folder)) << context;
            }
            EXPECT_EQ(snapshot(outside), before) << context;
            EXPECT_FALSE(fs::exists(dir / "out.qvquiz")) << context;
        }
    }
}

// ---- the command-line tool answers what installation answers ----------------------------------

int runPack(const std::string& arguments, std::string& output) {
    // Output is appended to the caller's string, so a caller that reuses one must clear it between
    // runs.
    std::string command = std::string(QV_BUILD_DIR) + "/quorvane-pack " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostilePackage, CheckAndInfoRefuseWhatInstallationRefuses) {
    TempDir dir;
    Files insideFile = sampleFiles();
    insideFile.push_back({"docs", "a file"});
    insideFile.push_back({"docs/a.txt", "below"});
    writeText(dir / "inside.qvquiz", zipOf(insideFile));
    Files deepManifest = sampleFiles();
    // A million levels would exhaust the stack of a parser that recurses without a limit. The tool
    // would then die by a signal instead of exiting with 1 and the message expected below.
    deepManifest[0].second = std::string(1000000, '[') + std::string(1000000, ']');
    writeText(dir / "deep.qvquiz", zipOf(deepManifest));
    std::string out;
    EXPECT_EQ(runPack("check " + (dir / "inside.qvquiz").string(), out), 1);
    EXPECT_EQ(out, "Invalid package: the entry docs/a.txt lies inside the file docs.\n");
    for (const char* command : {"check ", "info "}) {
        out.clear();
        EXPECT_EQ(runPack(command + (dir / "deep.qvquiz").string(), out), 1) << command;
        EXPECT_EQ(out, "Invalid package: manifest.json nests deeper than 100 levels.\n") << command;
    }
}

}  // namespace
}  // namespace qv
