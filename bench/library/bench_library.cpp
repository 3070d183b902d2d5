// Times the library engine for bench/library/run, which runs the standard tools beside it.
//   generate DIR COUNT BYTES   a package folder with COUNT-2 incompressible media files
//   generate-large DIR         a package folder whose media are a few large files (a long clip,
//                              an uncompressed recording, photos): the memory case of an export
//   install PACKAGE LIBRARY [ID]  unpack + install (as bench-pack by default); prints seconds and
//                              peak memory (KiB), and the refusal when the package is refused
//   hostile DIR SOURCE         the hostile set beside the package folder SOURCE (see run)
//   export LIBRARY ID FILE     prints seconds, peak memory and the memory held before (KiB)
//   makelib LIBRARY COUNT      a library of COUNT small packs
//   list LIBRARY RUNS          prints the median seconds of listQuizzes
#include "core/library_store.h"
#include "tests/raw_zip.h"

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The log callback discards each message, so log text cannot mix with the printed figures; the
// other options keep their defaults.
LibraryOptions quiet() {
    LibraryOptions options;
    options.log = [](std::string_view) {};
    return options;
}

// Different seeds give different bytes of the same length, which the duplicate-name case needs. As
// in generate, a tail shorter than 8 bytes stays zero.
std::string incompressible(size_t bytes, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string data(bytes, '\0');
    for (size_t k = 0; k + 8 <= bytes; k += 8) {
        uint64_t v = random();
        std::memcpy(&data[k], &v, 8);
    }
    return data;
}

// The package folder's quiz document and manifest.
int writeDocuments(const fs::path& dir, const std::string& id, const std::string& name,
                   const Json& questions) {
    Json quiz = {{"name", name}, {"questions", questions}};
    Json manifest = {
        {"formatVersion", 1}, {"id", id}, {"packVersion", "1.0.0"}, {"name", name}, {"type", "qvquiz"}};
    writeFileWhole(dir / "quiz.json", dumpIndented(quiz), false);
    writeFileWhole(dir / "manifest.json", dumpIndented(manifest), false);
    return 0;
}

int generate(const fs::path& dir, size_t count, size_t bytes) {
    fs::create_directories(dir / "media");
    size_t files = count - 2;
    size_t each = bytes / files;
    Json questions = Json::array();
    for (size_t i = 0; i < files; ++i) {
        std::string data = incompressible(each, 42 + i);
        std::string name =
            "media/r" + std::to_string(i / 50 + 1) + "-q" + std::to_string(i) + (i % 2 ? ".png" : ".mp3");
        writeFileWhole(dir / name, data, false);
        questions.push_back(Json{{"round", i / 50 + 1},
                                 {"type", i % 2 ? "image" : "music"},
                                 {"question", "Q" + std::to_string(i)},
                                 {"answer", "A"},
                                 {"media", name}});
    }
    return writeDocuments(dir, "bench-pack", "Benchmark Pack", questions);
}

// Roughly what a music round brings: one long compressed clip, one uncompressed recording (which
// DEFLATE shrinks, but not much), and photos.
int generateLarge(const fs::path& dir) {
    fs::create_directories(dir / "media");
    std::mt19937_64 random(7);
    auto noise = [&](size_t bytes) { return incompressible(bytes, random()); };
    Json questions = Json::array();
    auto add = [&](const std::string& name, const std::string& data, const char* type) {
        writeFileWhole(dir / name, data, false);
        questions.push_back(
            Json{{"round", 1}, {"type", type}, {"question", name}, {"answer", "A"}, {"media", name}});
    };
    add("media/long-clip.mp3", noise(30000000), "music");
    // 16-bit samples of a chord with a little noise, as a recording holds.
    std::string wav(12000000, '\0');
    for (size_t i = 0; i + 1 < wav.size(); i += 2) {
        double t = static_cast<double>(i / 2) / 44100.0;
        double v = 8000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 554.37 * t) +
                   static_cast<double>(random() % 64);
        auto sample = static_cast<int16_t>(v);
        std::memcpy(&wav[i], &sample, 2);
    }
    add("media/recording.wav", wav, "music");
    for (int i = 0; i < 20; ++i)
        add("media/photo-" + std::to_string(i) + ".jpg", noise(200000 + 1000 * i), "image");
    return writeDocuments(dir, "bench-large", "Large Media Pack", questions);
}

int install(const fs::path& package, const fs::path& library, const std::string& id) {
    auto start = Clock::now();
    std::string refusal;
    try {
        OpenedPackage opened = openPackage(unpackArchiveFile(package));
        TaskPool pool(4);  // as many threads as the app's pool
        LibraryOptions options = quiet();
        options.pool = &pool;
        options.syncInstalledFiles = std::getenv("QV_BENCH_NO_SYNC") == nullptr;
        LibraryStore store(library, options);
        store.installPackage(opened.entries, id, std::nullopt, false);
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    double seconds = since(start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.4f %ld %s\n", seconds, usage.ru_maxrss, refusal.empty() ? "installed" : refusal.c_str());
    return 0;
}

// A ZIP written by hand, for what no honest writer produces: a name twice, a header that
// under-states an entry's size.
using qv::rawzip::RawEntry;

void writeRawZip(const fs::path& file, const std::vector<RawEntry>& entries) {
    writeFileWhole(file, qv::rawzip::rawZip(entries), false);
}

// The hostile set: each file a way a package has been seen to take the app's memory or stack.
int hostile(const fs::path& dir, const fs::path& source) {
    fs::create_directories(dir);
    // The real manifest is reused wherever the fault lies in the quiz or the media, so that the
    // manifest is not what sets those packages apart.
    const std::string manifest = *readFileWhole(source / "manifest.json");
    const std::string quiz =
        R"({"name":"Hostile","questions":[{"round":1,"type":"text","question":"q","answer":"a"}]})";
    // Builds the smallest package, a manifest and a quiz; the cases below replace one of the two
    // texts or add media entries to it.
    auto small = [&](const std::string& manifestText, const std::string& quizText) {
        return std::vector<RawEntry>{{"manifest.json", manifestText, true}, {"quiz.json", quizText, true}};
    };
    // Every entry of the big package, zipped together with its folder.
    std::vector<ArchiveItem> items;
    // The prefix moves each file one level down, so media/a.png becomes bench-pack/media/a.png and
    // the manifest is not at the root of the archive. generic_string keeps forward slashes, as ZIP
    // names need.
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        items.push_back(
            {"bench-pack/" + entry.path().lexically_relative(source).generic_string(), {}, entry.path()});
    }
    // Directory iteration has no defined order; sorting by name gives the archive the same entry
    // order on each run.
    std::sort(items.begin(), items.end(),
              [](const ArchiveItem& a, const ArchiveItem& b) { return a.name < b.name; });
    writeArchive(dir / "top-folder.qvquiz", items);

    std::vector<RawEntry> liar = small(manifest, quiz);
    // The entry holds 104857600 zero bytes while its last field states 1024, so a reader that
    // sizes its work by the header meets far more data than announced.
    liar.push_back({"media/zeros.png", std::string(100u << 20, '\0'), true, 1024});
    writeRawZip(dir / "understated-100MiB.qvquiz", liar);

    std::vector<RawEntry> twice = small(manifest, quiz);
    // Both entries carry 31457280 bytes under one name but with different content, so it matters
    // which of them a reader keeps, and whether it holds both.
    twice.push_back({"media/twice.png", incompressible(30u << 20, 1)});
    twice.push_back({"media/twice.png", incompressible(30u << 20, 2)});
    writeRawZip(dir / "same-name-twice-30MiB.qvquiz", twice);

    // The brackets balance, so this is well-formed JSON whose sole peculiarity is its depth.
    writeRawZip(dir / "quiz-100000-deep.qvquiz",
                small(manifest, std::string(100000, '[') + std::string(100000, ']')));
    std::string nested = quiz;
    // Inserting at size() - 1 lands just before the closing brace, so the quiz keeps its normal
    // members and gains x, an array nested 30000 deep.
    nested.insert(nested.size() - 1, std::string(",\"x\":").append(30000, '[').append(30000, ']'));
    writeRawZip(dir / "member-30000-deep.qvquiz", small(manifest, nested));
    writeRawZip(dir / "manifest-1000000-deep.qvquiz",
                small(std::string(1000000, '[') + std::string(1000000, ']'), quiz));
    // This case is wide where the three before it are deep: zeros on the odd positions between
    // commas put about 25 million numbers into 48 MiB of text.
    std::string array(48u << 20, ',');
    array.front() = '[';
    array.back() = ']';
    for (size_t i = 1; i < array.size() - 1; i += 2) array[i] = '0';
    writeRawZip(dir / "manifest-48MB-array.qvquiz", small(array, quiz));
    return 0;
}

// Prints seconds, the peak memory (KiB) and the memory in use before the export began (KiB).
int exportPack(const fs::path& library, const std::string& id, const fs::path& file) {
    TaskPool pool(4);  // as many threads as the app's pool
    LibraryOptions options = quiet();
    options.pool = &pool;
    LibraryStore store(library, options);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    store.exportPackage(id, file);
    double seconds = since(start);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("%.4f %ld %ld\n", seconds, after.ru_maxrss, before.ru_maxrss);
    return 0;
}

// Packs and registry are written straight to disk instead of through installPackage, so even a
// large library is quick to build.
int makeLibrary(const fs::path& library, size_t count) {
    LibraryStore store(library, quiet());
    store.init();
    Json registry = Json::object();
    for (size_t i = 0; i < count; ++i) {
        // The index is added to a fixed 13-digit number, so i = 7 gives custom-1700000000007 and
        // no two packs share an id or a folder.
        std::string id = "custom-" + std::to_string(1700000000000 + i);
        Json pack = {
            {"name", "Pack " + std::to_string(i)},
            {"coverImage", ""},
            {"questions",
             Json::array({Json{{"round", 1}, {"type", "text"}, {"question", "q"}, {"answer", "a"}}})}};
        fs::create_directories(library / "quizzes" / id);
        writeFileWhole(library / "quizzes" / id / "quiz.json", dumpIndented(pack), false);
        Json entry = {{"id", id},
                      {"packVersion", "1.0.0"},
                      {"name", pack["name"]},
                      {"description", "A pack"},
                      {"author", ""},
                      {"category", ""},
                      {"difficulty", "Easy"},
                      {"audience", "All Ages"},
                      {"tags", Json::array({"a", "b"})},
                      {"coverImage", "media/cover_" + std::to_string(i) + ".png"},
                      {"theme", "quorvane-classic"},
                      {"questionCount", 1},
                      {"roundCount", 1},
                      {"source", "local"}};
        registry[id] = entry;
    }
    // The registry is written once, after the loop, when each pack folder it names is already on
    // disk.
    writeFileAtomic(library / "library.json", dumpCompact(registry));
    return 0;
}

// One store serves all the runs, so a slower first call is one sample among many and the median
// hides it. runs must be at least 1, since the median is read from the list of times.
int list(const fs::path& library, int runs) {
    LibraryStore store(library, quiet());
    std::vector<double> times;
    size_t count = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        count = store.listQuizzes().size();
        times.push_back(since(start));
    }
    std::sort(times.begin(), times.end());
    // With an even number of runs this takes the upper of the two middle values: for 4 runs, index
    // 2, the third fastest. The count comes from the last run and shows how many quizzes were
    // listed.
    std::printf("%.5f %zu\n", times[times.size() / 2], count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 4 && a[0] == "generate") return generate(a[1], std::stoul(a[2]), std::stoul(a[3]));
        if (a.size() == 2 && a[0] == "generate-large") return generateLarge(a[1]);
        if (a.size() == 3 && a[0] == "install") return install(a[1], a[2], "bench-pack");
        if (a.size() == 4 && a[0] == "install") return install(a[1], a[2], a[3]);
        if (a.size() == 3 && a[0] == "hostile") return hostile(a[1], a[2]);
        if (a.size() == 4 && a[0] == "export") return exportPack(a[1], a[2], a[3]);
        if (a.size() == 3 && a[0] == "makelib") return makeLibrary(a[1], std::stoul(a[2]));
        if (a.size() == 3 && a[0] == "list") return list(a[1], std::stoi(a[2]));
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: bench_library generate|install|export|makelib|list ...\n";
    return 2;
}
