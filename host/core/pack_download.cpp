#include "core/pack_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "core/data_root.h"
#include "core/js_text.h"
#include "core/sha256.h"

#ifndef QV_DEFAULT_SERVER_URL
#define QV_DEFAULT_SERVER_URL "https://packs.quorvane.com"
#endif

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalidPack = "The selected quiz pack is invalid.";
constexpr const char* kNoConnection =
    "Could not connect to Quorvane. Check your internet connection and try again.";
constexpr const char* kUnpublished = "The published quiz file is currently unavailable.";
constexpr const char* kNotDownloaded = "The quiz pack could not be downloaded. Please try again.";
constexpr const char* kBadChecksum = "The server did not provide a valid package checksum.";
constexpr const char* kBadVersion = "The server did not provide a valid package version.";
constexpr const char* kNoStorage = "Failed to locate local application storage.";
constexpr const char* kNoFolder = "Failed to prepare the package download folder.";
constexpr const char* kNoTempFile = "Failed to create the temporary package file.";
constexpr const char* kInterrupted = "The quiz pack download was interrupted.";
constexpr const char* kNotSaved = "The quiz pack could not be saved locally.";
constexpr const char* kNotCompleted = "The quiz pack could not be completed locally.";
constexpr const char* kIntegrity = "The downloaded quiz pack failed its integrity check.";
constexpr const char* kNotPrepared = "The verified quiz pack could not be prepared for installation.";
constexpr const char* kTooLarge =
    "The quiz pack is larger than a pack may be (50 MB), so its download was stopped.";

// "<pack id>-<64 hex digits>.part": the only names a download gives its temporary file.
bool isDownloadTemporaryName(std::string_view name) {
    if (!name.ends_with(".part") || name.size() < 64 + 1 + 5 + 1) return false;
    std::string_view stem = name.substr(0, name.size() - 5);
    std::string_view digest = stem.substr(stem.size() - 64);
    if (stem[stem.size() - 65] != '-') return false;
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return is_safe_pack_id(stem.substr(0, stem.size() - 65));
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A header value counts only when it is visible ASCII, blanks and tabs.
bool isVisibleHeaderText(std::string_view v) {
    for (char ch : v) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

void ensureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Accepted base addresses: https anywhere, plain http only on a loopback address (a service on
// the same machine). Answers the scheme, or nothing for an unusable address.
std::optional<std::string> usableScheme(const std::string& url) {
    std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    char* host = nullptr;
    std::optional<std::string> result;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string s = lower(scheme), h = lower(host);
        if (s == "https" || (s == "http" && isLoopbackHost(h))) result = s;
    }
    curl_free(scheme);
    curl_free(host);
    return result;
}

// One transfer: the head of the final response, then the body streamed into the hash and the file.
struct Transfer {
    const std::string& packId;
    const DownloadSettings& settings;
    CURL* curl = nullptr;

    // Head of the response being received (reset by every new status line: redirects, 1xx).
    long status = 0;
    bool headComplete = false;
    std::map<std::string, std::string> headers;  // lower-case name -> first value (raw)

    // Body state, once the head has been accepted.
    bool started = false;
    const char* error = nullptr;  // the failing step's sentence, when a callback failed
    std::string expectedDigest, version, tempName, finalName, finalPath;
    UniqueFd folder;  // the download folder, reached from the data folder without following links
    int fd = -1;
    std::uint64_t limit = 0;  // the cap, lowered to the declared length when there is one
    PipelinedSha256 hash;     // hashes on its own thread while this one receives and writes
    DownloadProgress progress;
    std::chrono::steady_clock::time_point lastReport{};

    ~Transfer() {
        if (fd >= 0) removeTemp();  // whatever ended the download early, no temporary file stays
    }

    std::optional<std::string> header(const std::string& name) const {
        auto it = headers.find(name);
        if (it == headers.end() || !isVisibleHeaderText(it->second)) return std::nullopt;
        return it->second;
    }

    // Steps 3 to 5: status and the two headers. Nothing is written before these pass.
    const char* checkHead() {
        if (status == 404) return kUnpublished;
        if (status < 200 || status > 299) return kNotDownloaded;
        auto digest = header("x-content-sha256");
        if (!digest || digest->size() != 64) return kBadChecksum;
        for (char c : *digest)
            if (!isHexDigit(c)) return kBadChecksum;
        auto v = header("x-pack-version");
        if (!v || !isSafePackVersion(*v)) return kBadVersion;
        expectedDigest = lower(*digest);
        version = *v;
        return nullptr;
    }

    // Steps 3 to 8, run when the first body bytes arrive (or at the end for an empty body).
    const char* begin() {
        if (const char* e = checkHead()) return e;
        limit = settings.maxBytes;
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            progress.totalBytes = static_cast<std::uint64_t>(length);
            if (*progress.totalBytes > settings.maxBytes) return kTooLarge;
            limit = *progress.totalBytes;
        }
        if (settings.localDataDir.empty()) return kNoStorage;
        removeAbandonedDownloads(settings.localDataDir);
        try {
            folder = DataRoot(settings.localDataDir).folder("pack-downloads", true);
        } catch (const std::exception&) {
            return kNoFolder;
        }
        tempName = packId + "-" + expectedDigest + ".part";
        finalName = packId + "-" + version + ".qvquiz";
        finalPath =
            (fs::path(settings.localDataDir).lexically_normal() / "pack-downloads" / finalName).string();
        ::unlinkat(folder.get(), tempName.c_str(), 0);
        fd = ::openat(folder.get(), tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0644);
        if (fd < 0) return kNoTempFile;
        started = true;
        return nullptr;
    }

    bool writeAll(const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    void report(bool final) {
        if (!settings.onProgress) return;
        auto now = std::chrono::steady_clock::now();
        if (!final && now - lastReport < std::chrono::milliseconds(100)) return;
        lastReport = now;
        try {
            settings.onProgress(progress);
        } catch (...) {
            // Progress is a courtesy to the page; it never ends a download (nor unwinds through libcurl).
        }
    }

    void removeTemp() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (folder && !tempName.empty()) ::unlinkat(folder.get(), tempName.c_str(), 0);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0) {
            t->headers.clear();
            t->headComplete = false;
            auto space = line.find(' ');
            t->status = space == std::string_view::npos
                            ? 0
                            : std::atol(std::string(line.substr(space + 1, 3)).c_str());
            return size * count;
        }
        if (line == "\r\n" || line == "\n") {
            t->headComplete = true;
            return size * count;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return size * count;
        std::string name = lower(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        t->headers.emplace(std::move(name), std::string(value));
        return size * count;
    }

    bool cancelled() const { return settings.cancelled && settings.cancelled->load(); }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t n = size * count;
        if (!t->started) {
            if ((t->error = t->begin())) return 0;
        }
        // Nothing past the cap reaches the disk, whatever the server keeps sending.
        if (t->progress.receivedBytes + n > t->limit) {
            t->error = kTooLarge;
            return 0;
        }
        // Hash first, then write: the digest always covers exactly what reached the file.
        t->hash.update(data, n);
        if (!t->writeAll(data, n)) {
            t->error = kNotSaved;
            return 0;
        }
        t->progress.receivedBytes += n;
        t->report(false);
        return n;
    }
};

[[noreturn]] void fail(const char* sentence) { throw DownloadError(sentence); }

// Runs the transfer in short polls rather than curl_easy_perform, so a quitting host is seen
// within a tenth of a second even while the service sends nothing at all.
CURLcode perform(Transfer& t) {
    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), t.curl) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (t.cancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    if (running == 0) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == t.curl) result = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), t.curl);
    return result;
}

// Downloads of one pack share their two file names, so they run one after another: otherwise a
// second download would truncate the first one's temporary file under it, and the first could
// rename a half-written file into place as verified.
class PackLock {
public:
    explicit PackLock(const std::string& packId) {
        static std::mutex tableMutex;
        static std::map<std::string, std::weak_ptr<std::mutex>> table;
        {
            std::lock_guard lock(tableMutex);
            auto& slot = table[packId];
            mutex_ = slot.lock();
            if (!mutex_) slot = mutex_ = std::make_shared<std::mutex>();
            std::erase_if(table, [](const auto& e) { return e.second.expired(); });
        }
        mutex_->lock();
    }
    ~PackLock() { mutex_->unlock(); }
    PackLock(const PackLock&) = delete;
    PackLock& operator=(const PackLock&) = delete;

private:
    std::shared_ptr<std::mutex> mutex_;
};

}  // namespace

bool is_safe_pack_id(std::string_view id) {
    if (id.empty() || id.size() > 64 || id.front() == '-' || id.back() == '-') return false;
    char previous = 0;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok || (c == '-' && previous == '-')) return false;
        previous = c;
    }
    return true;
}

bool isSafePackVersion(std::string_view v) {
    if (v.empty() || v.size() > 40) return false;
    for (char c : v) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string_view defaultServerUrl() { return QV_DEFAULT_SERVER_URL; }

void removeAbandonedDownloads(const std::string& localDataDir) {
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    std::lock_guard lock(mutex);
    if (localDataDir.empty() || !cleaned.insert(localDataDir).second) return;
    try {
        DataRoot root(localDataDir, false);
        for (const DataRoot::Entry& entry : root.list("pack-downloads")) {
            if (entry.kind == DataRoot::Kind::File && isDownloadTemporaryName(entry.name))
                root.remove(fs::path("pack-downloads") / entry.name);
        }
    } catch (const std::exception&) {
        // A missing or linked folder holds nothing of ours.
    }
}

std::string server_url_from(const char* value) {
    std::string url = value && isValidUtf8(value) ? std::string(value) : std::string(defaultServerUrl());
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string server_url() { return server_url_from(std::getenv("QV_SERVER_URL")); }

std::string downloadOwnedPack(const std::string& packId, const DownloadSettings& settings) {
    if (!is_safe_pack_id(packId)) fail(kInvalidPack);

    std::string url = settings.baseUrl + "/api/player/quiz-packs/" + packId + "/download";
    auto scheme = usableScheme(settings.baseUrl.empty() ? std::string() : url);
    if (!scheme) fail(kNoConnection);

    PackLock serialised(packId);
    if (settings.cancelled && settings.cancelled->load()) fail(kInterrupted);
    ensureCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) fail(kNoConnection);
    Transfer t{packId, settings};
    t.curl = curl.get();

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects: a few hops at most, and never from https down to plain http.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, settings.maxRedirects);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, *scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.stallBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
    if (!settings.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    CURLcode rc = perform(t);

    if (rc != CURLE_OK) {
        if (t.error) {
            t.removeTemp();
            fail(t.error);
        }
        if (!t.started) {
            // No head at all is a connection failure; a head that arrived is judged first, so a
            // refused response still answers its own sentence.
            if (!t.headComplete) fail(kNoConnection);
            if (const char* e = t.checkHead()) fail(e);
        }
        t.removeTemp();
        fail(kInterrupted);
    }
    if (!t.started) {
        // An empty body: the head is checked and the empty file made here.
        if (const char* e = t.begin()) {
            t.removeTemp();
            fail(e);
        }
    }
    t.report(true);
    // Quitting right after the last byte: nobody is left to install the file, so none stays.
    if (t.cancelled()) {
        t.removeTemp();
        fail(kInterrupted);
    }

    int fd = t.fd;
    t.fd = -1;
    if (::close(fd) != 0) {
        t.removeTemp();
        fail(kNotCompleted);
    }
    if (t.hash.finishHex() != t.expectedDigest) {
        t.removeTemp();
        fail(kIntegrity);
    }
    ::unlinkat(t.folder.get(), t.finalName.c_str(), 0);
    if (::renameat(t.folder.get(), t.tempName.c_str(), t.folder.get(), t.finalName.c_str()) != 0) {
        t.removeTemp();
        fail(kNotPrepared);
    }
    return t.finalPath;
}

}  // namespace qv
