#pragma once
// The C++ tests' one fixtures header: temporary folders, whole-file reads and writes, a
// self-signed certificate, packages built in memory, library options and command runs.
#include "core/library_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::random_device seed;
        path_ = fs::temp_directory_path() / ("qv-test-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

using Files = std::vector<std::pair<std::string, std::string>>;

// The whole file, or "<missing>" when there is none.
inline std::string readAll(const fs::path& path) { return readFileWhole(path).value_or("<missing>"); }

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    writeFileWhole(path, text, false);
}

// A valid package's entries: a manifest, a two-question document and two media files.
inline Json sampleManifest(const std::string& id = "trivia-pack") {
    // The id is spliced into the JSON text unescaped, so it must not contain quotes or
    // backslashes.
    return Json::parse(
        R"({"formatVersion":1,"id":")" + id +
        R"(","packVersion":"1.2.0","name":"Trivia Pack","type":"qvquiz","author":"Manifest Author"})");
}

inline Json sampleDocument() {
    return Json::parse(R"({
    "name": "Trivia Pack",
    "description": "Two questions",
    "coverImage": "media/cover.png",
    "questions": [
      {"round": 1, "type": "image", "question": "What is it?", "answer": "A kiwi", "media": "media/kiwi.png", "notes": "kept"},
      {"round": 2, "type": "music", "question": "Who roars?", "answer": "A lion", "media": "media/sounds/roar.wav"}
    ]})");
}

inline Files sampleFiles(const Json& manifest = sampleManifest(), const Json& document = sampleDocument()) {
    // The order matters: tests reach the manifest as element 0 and quiz.json as element 1.
    return {{"manifest.json", manifest.dump(2)},
            {"quiz.json", document.dump(2)},
            {"media/cover.png", "\x89PNG cover"},
            {"media/kiwi.png", "\x89PNG kiwi"},
            {"media/sounds/roar.wav", "RIFF roar"}};
}

inline PackageEntries entriesOf(const Files& files) {
    PackageEntries entries;
    for (const auto& [name, data] : files) entries.set(name, data);
    return entries;
}

// A real archive of the files, through the engine's writer.
inline std::string zipOf(const Files& files) {
    TempDir dir;
    std::vector<ArchiveItem> items;
    for (const auto& [name, data] : files) items.push_back({name, data, {}});
    writeArchive(dir / "p.qvquiz", items);
    return readAll(dir / "p.qvquiz");
}

inline LibraryOptions quietOptions(std::vector<std::string>* logs = nullptr) {
    LibraryOptions options;
    // The pointer is kept in the callback, so the vector must outlive the options and any store
    // using them.
    options.log = [logs](std::string_view line) {
        if (logs) logs->emplace_back(line);
    };
    options.clock = [] { return int64_t{1700000000000}; };
    options.syncInstalledFiles = false;
    return options;
}

// A shell command's exit status and what it printed (standard error included).
struct CommandRun {
    int status;
    std::string output;
};
inline CommandRun runCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, "could not run " + command};
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A self-signed certificate and key for 127.0.0.1 in `dir` (openssl, as a publisher would make one).
struct Certificate {
    fs::path cert, key;
};
inline Certificate selfSignedCertificate(const fs::path& dir) {
    Certificate c{dir / "cert.pem", dir / "key.pem"};
    CommandRun made = runCommand(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        c.key.string() + " -out " + c.cert.string());
    EXPECT_EQ(made.status, 0) << made.output;
    return c;
}

// The message a callable fails with, or "" when it succeeds.
template <typename F>
std::string failureOf(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace qv::testing
