#pragma once
// The verified download of an official pack's package from the pack service: streamed to a
// temporary file while hashed, checked against the digest the service announced, then given its
// final name in the download folder. Every failure is one fixed sentence (DownloadError::what()).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

// Lower-case ASCII words of letters and digits joined by single hyphens, 1 to 64 bytes: the
// pack service's id rule (stricter than the library's isSafePackId, which guards paths only).
bool is_safe_pack_id(std::string_view id);

// 1 to 40 ASCII letters, digits, ".", "_" or "-": the version a package file is named after.
bool isSafePackVersion(std::string_view version);

// The pack service base address: QV_SERVER_URL when it is set and valid UTF-8 (empty counts as
// set), otherwise the build's default; every trailing "/" removed. Read anew on every call.
std::string server_url();
// The same rule over a given value (nullptr: the variable is unset).
std::string server_url_from(const char* environmentValue);
// The build's default base address.
std::string_view defaultServerUrl();

struct DownloadProgress {
    std::uint64_t receivedBytes = 0;
    std::optional<std::uint64_t> totalBytes;  // none when the service sent no length
};

struct DownloadSettings {
    std::string baseUrl;       // as server_url() answers it
    std::string localDataDir;  // absolute; empty when it could not be resolved
    // Client settings for a host on venue Wi-Fi.
    long connectTimeoutSeconds = 20;
    long stallSeconds = 30;  // abort when less than stallBytesPerSecond arrive for this long
    long stallBytesPerSecond = 1024;
    long maxRedirects = 5;
    std::string caFile;  // certificates to trust instead of the system's (tests); empty: the system's
    // Called on the downloading thread at most ten times a second while the body arrives, and
    // once when it has arrived whole.
    std::function<void(const DownloadProgress&)> onProgress;
    // Set when the host quits: the transfer stops within a tenth of a second, its temporary
    // file removed (the interrupted sentence).
    const std::atomic<bool>* cancelled = nullptr;
    // The most a body may hold (and the most a declared Content-Length may say): a package never
    // passes the installation's size limit by more than its own archive records.
    std::uint64_t maxBytes = kMaxDownloadBytes;

    static constexpr std::uint64_t kMaxDownloadBytes = 52428800ull + 1024 * 1024;
};

// Removes the temporary files of downloads a kill cut off in `localDataDir`'s download folder,
// once per folder and process, before any download of this process has made one of its own.
void removeAbandonedDownloads(const std::string& localDataDir);

class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Downloads and verifies the package of `packId`; answers the package file's absolute path.
// Blocks the calling thread (run it on the task pool). Throws DownloadError.
std::string downloadOwnedPack(const std::string& packId, const DownloadSettings& settings);

}  // namespace qv
