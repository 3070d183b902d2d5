// One verified download through the host's own code path, for bench/download/run:
//   bench_download BASE_URL DATA_DIR PACK_ID  ->  "SECONDS PEAK_RSS_KIB"
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/pack_download.h"

// The exit status separates the outcomes: 0 with figures on stdout, 1 with the download's error on
// stderr, 2 for wrong usage.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_download BASE_URL DATA_DIR PACK_ID\n");
        return 2;
    }
    qv::DownloadSettings settings;
    settings.baseUrl = argv[1];
    settings.localDataDir = argv[2];
    auto start = std::chrono::steady_clock::now();
    std::string path;
    try {
        path = qv::downloadOwnedPack(argv[3], settings);
    } catch (const qv::DownloadError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    // ru_maxrss is the high-water mark of the entire process, counted in KiB on Linux.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.4f %ld\n", seconds, usage.ru_maxrss);
    // The downloaded pack is deleted after both figures are taken, so the removal is not timed.
    std::filesystem::remove(path);
    return 0;
}
