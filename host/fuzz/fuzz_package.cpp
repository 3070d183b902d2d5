// Package archives from anywhere: unpacking and every installation check must answer a sentence
// or succeed, never crash, and an installation that passes must write only inside its library.
#include "core/library_store.h"

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path& sandbox() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("qv-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p / "library");
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    // Small limits keep each run quick while still reaching every limit check.
    PackageLimits limits{40, 1 << 20};
    PackageEntries entries;
    try {
        entries = unpackArchiveBytes(std::string_view(reinterpret_cast<const char*>(data), size), limits);
        OpenedPackage opened = openPackage(std::move(entries));
        checkPackage(opened.entries, std::nullopt, limits);
        LibraryOptions options;
        options.log = [](std::string_view) {};
        options.limits = limits;
        options.syncInstalledFiles = false;
        LibraryStore store(sandbox() / "library", options);
        std::string id = store.installPackage(opened.entries, std::nullopt, std::nullopt, false);
        if (!store.getQuiz(id)) std::abort();  // installed but unreadable
        store.exportPackage(id, sandbox() / "library" / "out.qvquiz");
        store.deleteQuiz(id);
    } catch (const LibraryError&) {
    } catch (const std::exception&) {
    }
    // Nothing may appear beside the library folder.
    for (const auto& entry : fs::directory_iterator(sandbox())) {
        if (entry.path().filename() != "library") std::abort();
    }
    return 0;
}
