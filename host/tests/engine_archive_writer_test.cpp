// The package writer: what it writes reads back in every ZIP reader, entries DEFLATE cannot
// shrink are stored, chunked entries join into one stream, and the bytes do not depend on how the
// work was shared out.
#include "engine_fixtures.h"

#include "core/serial_worker.h"

#include <future>
#include <map>
#include <random>
#include <sstream>

namespace qv {
namespace {

using namespace qv::testing;

constexpr size_t kSmallChunk = 64 * 1024;  // so a few hundred KiB take the chunked path

std::string randomBytes(size_t n, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

std::string textBytes(size_t n) {
    std::string out;
    for (size_t i = 0; out.size() < n; ++i) out += "Question " + std::to_string(i % 97) + ": who wrote it? ";
    out.resize(n);
    return out;
}

// Name, bytes, and the method a reader must find (0 stored, 8 deflated).
struct Expected {
    std::string name;
    std::string data;
    int method;
};

std::vector<Expected> mixedEntries() {
    return {
        {"manifest.json", textBytes(300), 8},
        {"media/empty.png", "", 0},
        {"media/one.png", "x", 0},
        {"media/photo.jpg", randomBytes(40000, 1), 0},
        {"media/notes.txt", textBytes(50000), 8},
        // Several chunks: all incompressible, all compressible, and each kind in turn.
        {"media/clip.mp3", randomBytes(5 * kSmallChunk + 123, 2), 0},
        {"media/tone.wav", textBytes(4 * kSmallChunk + 7), 8},
        {"media/mixed.wav",
         randomBytes(2 * kSmallChunk, 3) + textBytes(2 * kSmallChunk) + randomBytes(kSmallChunk + 5, 4), 8},
        {"media/exact.png", randomBytes(kSmallChunk, 5), 0},
        {"media/Über café.png", textBytes(1000), 8},
    };
}

std::vector<ArchiveItem> itemsFrom(const std::vector<Expected>& entries, const fs::path& folder) {
    std::vector<ArchiveItem> items;
    for (const Expected& e : entries) {
        // Half from memory, half from files, as an export mixes them.
        if (items.size() % 2 == 0) {
            items.push_back({e.name, e.data, {}});
        } else {
            fs::path file = folder / "file-";
            file += std::to_string(items.size());
            writeText(file, e.data);
            items.push_back({e.name, {}, file});
        }
    }
    return items;
}

// What Python's zipfile reads: "method size sha-less check" per entry, after its own CRC test.
std::map<std::string, std::pair<int, std::string>> readWithPython(const fs::path& archive) {
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "assert bad is None, bad\n"
        "for i in z.infolist():\n"
        "    sys.stdout.buffer.write(b'%d %d %s\\n' % (i.compress_type, len(z.read(i)), "
        "i.filename.encode()))\n";
    fs::path file = archive.parent_path() / "read.py";
    writeText(file, script);
    CommandRun run = runCommand("python3 " + file.string() + " '" + archive.string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, std::pair<int, std::string>> found;
    std::istringstream lines(run.output);
    int method;
    size_t size;
    std::string name;
    while (lines >> method >> size && std::getline(lines >> std::ws, name))
        found[name] = {method, std::to_string(size)};
    return found;
}

TEST(ArchiveWriter, EveryReaderReadsWhatItWrites) {
    TempDir dir;
    std::vector<Expected> entries = mixedEntries();
    TaskPool pool(3);
    fs::path archive = dir / "out.qvquiz";
    writeArchive(archive, itemsFrom(entries, dir.path()), std::nullopt, {}, {}, &pool, kSmallChunk);

    // Our reader (libzip), byte for byte.
    PackageEntries read = unpackArchiveFile(archive);
    ASSERT_EQ(read.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(read.items()[i].name, entries[i].name);
        EXPECT_TRUE(read.items()[i].data == entries[i].data) << entries[i].name;
    }
    // Info-ZIP's own test of every entry's CRC.
    CommandRun unzip = runCommand("unzip -t '" + archive.string() + "'");
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
    // Python's zipfile, with the method each entry was written with.
    auto python = readWithPython(archive);
    for (const Expected& e : entries) {
        ASSERT_TRUE(python.count(e.name)) << e.name;
        EXPECT_EQ(python[e.name].first, e.method) << e.name;
        EXPECT_EQ(python[e.name].second, std::to_string(e.data.size())) << e.name;
    }
}

TEST(ArchiveWriter, SameBytesHoweverTheWorkIsShared) {
    TempDir dir;
    std::vector<ArchiveItem> items = itemsFrom(mixedEntries(), dir.path());
    const int64_t fixed = 1577836800;
    writeArchive(dir / "alone.zip", items, fixed, {}, {}, nullptr, kSmallChunk);
    TaskPool pool(4);
    writeArchive(dir / "pooled.zip", items, fixed, {}, {}, &pool, kSmallChunk);
    EXPECT_TRUE(readAll(dir / "alone.zip") == readAll(dir / "pooled.zip"));
    // A later item of the same name keeps the first one's place.
    items.push_back({"manifest.json", "{}", {}});
    writeArchive(dir / "twice.zip", items, fixed, {}, {}, &pool, kSmallChunk);
    PackageEntries read = unpackArchiveFile(dir / "twice.zip");
    EXPECT_EQ(read.items().front().name, "manifest.json");
    EXPECT_EQ(read.items().front().data, "{}");
    EXPECT_EQ(read.size(), items.size() - 1);
}

TEST(ArchiveWriter, FinishesWhileEveryPoolThreadIsBusy) {
    TempDir dir;
    TaskPool pool(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 2; ++i) pool.post([released] { released.wait(); });  // two long downloads
    std::vector<Expected> entries = mixedEntries();
    writeArchive(dir / "out.zip", itemsFrom(entries, dir.path()), std::nullopt, {}, {}, &pool, kSmallChunk);
    release.set_value();
    EXPECT_EQ(unpackArchiveFile(dir / "out.zip").size(), entries.size());
}

TEST(ArchiveWriter, AnUnreadableFileFailsAndLeavesNothing) {
    TempDir dir;
    fs::create_directories(dir / "out");
    std::vector<ArchiveItem> items = itemsFrom(mixedEntries(), dir.path());
    items.push_back({"media/gone.png", {}, dir / "gone.png"});
    TaskPool pool(2);
    std::string message =
        failureOf([&] { writeArchive(dir / "out/p.zip", items, std::nullopt, {}, {}, &pool); });
    EXPECT_EQ(message, "Could not write " + (dir / "out/p.zip").string() + ": cannot read " +
                           (dir / "gone.png").string() + ": No such file or directory.");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

}  // namespace
}  // namespace qv
