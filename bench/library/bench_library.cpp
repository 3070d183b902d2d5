// Times the library engine for bench/library/run, which runs the standard tools beside it.
//   generate DIR COUNT BYTES   a package folder with COUNT-2 incompressible media files
//   install PACKAGE LIBRARY    unpack + install; prints seconds and peak memory (KiB)
//   export LIBRARY ID FILE     prints seconds
//   makelib LIBRARY COUNT      a library of COUNT small packs
//   list LIBRARY RUNS          prints the median seconds of listQuizzes
#include "core/library_store.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

LibraryOptions quiet() {
  LibraryOptions options;
  options.log = [](std::string_view) {};
  return options;
}

int generate(const fs::path& dir, size_t count, size_t bytes) {
  fs::create_directories(dir / "media");
  std::mt19937_64 random(42);
  size_t files = count - 2;
  size_t each = bytes / files;
  Json questions = Json::array();
  std::string data(each, '\0');
  for (size_t i = 0; i < files; ++i) {
    for (size_t k = 0; k + 8 <= each; k += 8) {
      uint64_t v = random();
      std::memcpy(&data[k], &v, 8);
    }
    std::string name = "media/r" + std::to_string(i / 50 + 1) + "-q" + std::to_string(i) + (i % 2 ? ".png" : ".mp3");
    writeFileWhole(dir / name, data, false);
    questions.push_back(Json{{"round", i / 50 + 1}, {"type", i % 2 ? "image" : "music"}, {"question", "Q" + std::to_string(i)},
                             {"answer", "A"}, {"media", name}});
  }
  Json quiz = {{"name", "Benchmark Pack"}, {"questions", questions}};
  Json manifest = {{"formatVersion", 1}, {"id", "bench-pack"}, {"packVersion", "1.0.0"}, {"name", "Benchmark Pack"},
                   {"type", "qvquiz"}};
  writeFileWhole(dir / "quiz.json", dumpIndented(quiz), false);
  writeFileWhole(dir / "manifest.json", dumpIndented(manifest), false);
  return 0;
}

int install(const fs::path& package, const fs::path& library) {
  auto start = Clock::now();
  OpenedPackage opened = openPackage(unpackArchiveFile(package));
  LibraryOptions options = quiet();
  options.syncInstalledFiles = std::getenv("QV_BENCH_NO_SYNC") == nullptr;
  LibraryStore store(library, options);
  store.installPackage(opened.entries, std::string("bench-pack"), std::nullopt, false);
  double seconds = since(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.4f %ld\n", seconds, usage.ru_maxrss);
  return 0;
}

int exportPack(const fs::path& library, const std::string& id, const fs::path& file) {
  LibraryStore store(library, quiet());
  auto start = Clock::now();
  store.exportPackage(id, file);
  std::printf("%.4f\n", since(start));
  return 0;
}

int makeLibrary(const fs::path& library, size_t count) {
  LibraryStore store(library, quiet());
  store.init();
  Json registry = Json::object();
  for (size_t i = 0; i < count; ++i) {
    std::string id = "custom-" + std::to_string(1700000000000 + i);
    Json pack = {{"name", "Pack " + std::to_string(i)}, {"coverImage", ""},
                 {"questions", Json::array({Json{{"round", 1}, {"type", "text"}, {"question", "q"}, {"answer", "a"}}})}};
    fs::create_directories(library / "quizzes" / id);
    writeFileWhole(library / "quizzes" / id / "quiz.json", dumpIndented(pack), false);
    Json entry = {{"id", id}, {"packVersion", "1.0.0"}, {"name", pack["name"]}, {"description", "A pack"}, {"author", ""},
                  {"category", ""}, {"difficulty", "Easy"}, {"audience", "All Ages"}, {"tags", Json::array({"a", "b"})},
                  {"coverImage", "media/cover_" + std::to_string(i) + ".png"}, {"theme", "quorvane-classic"},
                  {"questionCount", 1}, {"roundCount", 1}, {"source", "local"}};
    registry[id] = entry;
  }
  writeFileAtomic(library / "library.json", dumpCompact(registry));
  return 0;
}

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
  std::printf("%.5f %zu\n", times[times.size() / 2], count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 4 && a[0] == "generate") return generate(a[1], std::stoul(a[2]), std::stoul(a[3]));
    if (a.size() == 3 && a[0] == "install") return install(a[1], a[2]);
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
