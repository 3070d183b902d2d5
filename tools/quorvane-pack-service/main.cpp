// quorvane-pack-service: the reference pack service. Publishes one folder (catalogue, covers,
// packages, releases) over HTTPS, or plain HTTP on loopback, answering the app's three requests.
// It keeps no state but the folder itself, so several instances can serve one folder.
// Worker processes (one libsoup SoupServer and event loop each) serve the connections, so slow or
// idle clients cost a socket each and never hold up the others.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "core/file_url.h"
#include "core/pack_download.h"
#include "core/sha256.h"
#include "digest_cache.h"
#include "folder_watch.h"
#include "releases.h"
#include "shared_state.h"

namespace fs = std::filesystem;
using namespace qvsvc;

namespace {

const char* kUsage = R"(Usage: quorvane-pack-service --root DIR [options]

Publishes the folder DIR to the Quorvane Trivia app:
  DIR/catalogue.json     the catalogue the Discover screen lists (schemaVersion 1, packs)
  DIR/covers/            cover pictures; a coverUrl such as "covers/my-pack.png" is served from here
  DIR/packs/ID.qvquiz    the package of each pack id
  DIR/releases.json      application releases for the update notice (optional)

Requests answered:
  GET /api/v1/catalogue/packs                 the catalogue, with a strong ETag (304 on If-None-Match)
  GET /api/player/quiz-packs/ID/download      the package, with x-content-sha256 and x-pack-version
  GET /api/v1/app-releases/latest?platform=&arch=&currentVersion=

Options:
  --root DIR            the published folder (required)
  --host ADDRESS        the address to listen on (default 127.0.0.1)
  --port N              the port (default 8787; 0 picks a free one)
  --cert FILE --key FILE
                        serve HTTPS with this certificate chain and private key (PEM)
  --public-url URL      the address clients use (behind a reverse proxy or CDN); cover paths in
                        the catalogue are made absolute under it. Default: the request's Host.
  --allow-origin ORIGIN a page origin allowed to read the answers (CORS), besides the app's own
                        quorvane://localhost; repeat for more; "*" allows every origin
  --allow-plain-http    allow plain HTTP on an address that is not loopback (only behind a proxy
                        that terminates TLS on a private network)
  --header-timeout S    close a connection whose request head has not arrived S seconds after
                        it opened or after its last answer (default 5)
  --stall-timeout S     close a connection that takes no data of its answer for S seconds
                        (default 60)
  --max-connections N   connections open at once, in total (default 4096)
  --max-per-client N    connections open at once from one client address (default 256; behind
                        a reverse proxy every client has the proxy's address: raise it)
  --workers N           worker processes serving the connections, each its own event loop
                        (default: one per processor, at most 8)
  --help                this text

On start it prints "Listening on URL" on stdout; it logs one line per request on stderr.
)";

struct Options {
    std::string root, host = "127.0.0.1", cert, key, publicUrl;
    int port = 8787;
    unsigned headerTimeout = 5, stallTimeout = 60, maxConnections = 4096, maxPerClient = 256;
    unsigned workers = std::min(8u, g_get_num_processors());
    std::set<std::string> origins{"quorvane://localhost"};
    bool allowPlainHttp = false;
};

// Ends the process with one sentence on stderr. Status 2 marks a mistake on the command line, 1 a
// failure while starting.
[[noreturn]] void die(const std::string& sentence, int status = 1) {
    std::cerr << sentence << std::endl;
    std::exit(status);
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

Options parseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("The option " + a + " needs a value; see --help.", 2);
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--root") {
            o.root = value();
        } else if (a == "--host") {
            o.host = value();
        } else if (a == "--port") {
            std::string v = value();
            char* end = nullptr;
            long p = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || p < 0 || p > 65535)
                die("The port " + v + " is not a number from 0 to 65535.", 2);
            o.port = static_cast<int>(p);
        } else if (a == "--cert") {
            o.cert = value();
        } else if (a == "--key") {
            o.key = value();
        } else if (a == "--public-url") {
            o.publicUrl = value();
            while (!o.publicUrl.empty() && o.publicUrl.back() == '/') o.publicUrl.pop_back();
            if (o.publicUrl.rfind("https://", 0) != 0 && o.publicUrl.rfind("http://", 0) != 0)
                die("The public address " + o.publicUrl + " must start with https:// or http://.", 2);
        } else if (a == "--allow-origin") {
            o.origins.insert(value());
        } else if (a == "--allow-plain-http") {
            o.allowPlainHttp = true;
        } else if (a == "--header-timeout" || a == "--stall-timeout" || a == "--max-connections" ||
                   a == "--max-per-client" || a == "--workers") {
            std::string v = value();
            const long most = a == "--workers" ? 64 : 1000000;
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 1 || n > most)
                die("The option " + a + " needs a whole number from 1 to " + std::to_string(most) + ", not " +
                        v + ".",
                    2);
            unsigned u = static_cast<unsigned>(n);
            (a == "--header-timeout"    ? o.headerTimeout
             : a == "--stall-timeout"   ? o.stallTimeout
             : a == "--max-connections" ? o.maxConnections
             : a == "--max-per-client"  ? o.maxPerClient
                                        : o.workers) = u;
        } else {
            die("The option " + a + " is not known; see --help.", 2);
        }
    }
    if (o.root.empty()) die("The published folder is missing: give it with --root DIR (see --help).", 2);
    if (o.cert.empty() != o.key.empty()) die("HTTPS needs both --cert and --key.", 2);
    if (o.cert.empty() && !isLoopback(o.host) && !o.allowPlainHttp)
        die("Plain HTTP is only served on a loopback address: give --cert and --key for " + o.host +
                " (or --allow-plain-http behind a TLS proxy).",
            2);
    return o;
}

std::string nowText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // The reentrant form, since request threads may format a time at the same moment.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Log lines are gathered and written when the loop has nothing else to do (or every 64 KiB), so
// a busy worker makes one write for many requests instead of one each. Each write is whole lines
// of at most PIPE_BUF bytes, which the system writes in one piece even into a pipe, so the lines
// of several workers never interleave.
std::string pendingLog;
GSource* logFlush = nullptr;
bool logOnIdle = false;  // a worker's loop runs; before it (and in the first process) lines go at once
std::time_t stampSecond = 0;
std::string stamp;

void writeWhole(const char* p, std::size_t left) {
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to log to: the lines are dropped, the service goes on
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void flushLog() {
    std::size_t at = 0;
    while (at < pendingLog.size()) {
        std::size_t end = std::min(pendingLog.size(), at + PIPE_BUF);
        if (end < pendingLog.size()) {
            std::size_t lineEnd = pendingLog.rfind('\n', end - 1);
            if (lineEnd != std::string::npos && lineEnd >= at) end = lineEnd + 1;  // else one long line
        }
        writeWhole(pendingLog.data() + at, end - at);
        at = end;
    }
    pendingLog.clear();
    if (logFlush) {
        g_source_destroy(logFlush);
        g_source_unref(logFlush);
        logFlush = nullptr;
    }
}

// Starts a line (with the time stamp); logEnd() completes it.
std::string& logBegin() {
    if (std::time_t now = std::time(nullptr); now != stampSecond) {
        stampSecond = now;
        stamp = nowText();
    }
    pendingLog.append(stamp).append(" ");
    return pendingLog;
}

void logEnd() {
    pendingLog.push_back('\n');
    if (!logOnIdle || pendingLog.size() >= 64 * 1024) return flushLog();
    if (!logFlush) {
        logFlush = g_idle_source_new();
        g_source_set_priority(logFlush, G_PRIORITY_LOW);
        g_source_set_callback(
            logFlush,
            +[](gpointer) -> gboolean {
                flushLog();
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
        g_source_attach(logFlush, nullptr);
    }
}

void logLine(const std::string& text) {
    logBegin().append(text);
    logEnd();
}

// Nothing means the file could not be opened; an empty file gives an empty text.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<FileStamp> stampOfPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

// A pack's version from its own manifest, for packages the catalogue does not list.
std::optional<std::string> manifestVersion(const std::string& path) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return std::nullopt;
    std::optional<std::string> version;
    zip_stat_t st;
    // The size is what the archive states, so it is used for the buffer only when libzip marks it
    // as known and it is below 1 MiB.
    if (zip_stat(z, "manifest.json", 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size < (1 << 20)) {
        if (zip_file_t* f = zip_fopen(z, "manifest.json", 0)) {
            std::string text(st.size, '\0');
            // A short read leaves version unset, as does a manifest that is not JSON or has no
            // text packVersion.
            if (zip_fread(f, text.data(), st.size) == static_cast<zip_int64_t>(st.size)) {
                auto doc = nlohmann::json::parse(text, nullptr, false);
                if (doc.is_object() && doc.contains("packVersion") && doc["packVersion"].is_string())
                    version = doc["packVersion"].get<std::string>();
            }
            zip_fclose(f);
        }
    }
    // Closes the archive without writing anything back.
    zip_discard(z);
    return version;
}

// Everything the service publishes, re-read whenever a file's size or time changes. In a worker
// the folder's watch says when to look at a file, so most answers make no system call for it.
class Published {
public:
    explicit Published(const Options& o) : opts_(o), digests_(o.root + "/packs") {}

    std::string cataloguePath() const { return opts_.root + "/catalogue.json"; }
    std::string releasesPath() const { return opts_.root + "/releases.json"; }
    DigestCache& digests() { return digests_; }
    void watchFolder() {
        if (!watch_.start(opts_.root))
            logLine("warning: changes in " + opts_.root +
                    " cannot be watched, so each answer looks at its file");
    }
    // From here the workers share the valid versions and the reports of broken edits.
    void share(SharedState* shared) {
        std::lock_guard lock(mutex_);
        shared_ = shared;
        shared_->keepValid(0, catalogueStamp_, catalogueText_);
        if (releasesStamp_) shared_->keepValid(1, *releasesStamp_, releasesText_);
    }

    // At start: every failure is fatal, in one sentence.
    void loadAtStart() {
        // Once this returns, catalogue_ and releases_ are both set. Later callers dereference them
        // without a null test, so this must run before any request is served.
        std::error_code ec;
        if (!fs::exists(opts_.root, ec)) die("The published folder " + opts_.root + " does not exist.");
        if (!fs::is_directory(opts_.root, ec))
            die("The published folder " + opts_.root + " is not a folder.");
        std::string why;
        if (!reloadCatalogue(&why)) die(why);
        if (!reloadReleases(&why)) die(why);
    }

    // Hashes what changed since the cache was written; warns about listed packs without a file.
    void hashPackages() {
        // Problems found here are only logged: the service still starts and answers for the
        // packages it has.
        std::error_code ec;
        if (!fs::is_directory(opts_.root + "/packs", ec))
            logLine("warning: " + opts_.root + "/packs does not exist, so every download answers 404");
        int hashed = digests_.refreshAll();
        logLine("digests: " + std::to_string(hashed) + " package(s) hashed, the others taken from " +
                digests_.cachePath());
        for (const auto& [id, v] : catalogue()->versions)
            if (!fs::is_regular_file(opts_.root + "/packs/" + id + ".qvquiz", ec))
                logLine("warning: the catalogue lists " + id + " but packs/" + id +
                        ".qvquiz is missing; its download answers 404");
    }

    // Checks the file's stamp on each call, so an edited catalogue is picked up without a restart.
    // The shared pointer lets a request finish with the catalogue it began with while another
    // thread swaps in a new one.
    std::shared_ptr<const Catalogue> catalogue() {
        std::string why;
        if (!reloadCatalogue(&why)) logLine(why + " The last valid catalogue is still served.");
        std::lock_guard lock(mutex_);
        return catalogue_;
    }

    std::shared_ptr<const std::vector<Release>> releases() {
        std::string why;
        if (!reloadReleases(&why)) logLine(why + " The last valid releases are still served.");
        std::lock_guard lock(mutex_);
        return releases_;
    }

    // The catalogue body and its strong entity tag for one public base, rendered once per
    // catalogue and base; the bytes are shared by every answer that sends them.
    struct Rendered {
        Rendered(const std::string& text, std::string tag)
            : body(g_bytes_new(text.data(), text.size())), etag(std::move(tag)) {}
        ~Rendered() { g_bytes_unref(body); }
        Rendered(const Rendered&) = delete;
        Rendered& operator=(const Rendered&) = delete;
        GBytes* body;
        std::string etag;
    };
    std::shared_ptr<const Rendered> renderedCatalogue(const std::string& base) {
        auto cat = catalogue();
        std::lock_guard lock(mutex_);
        if (renderedFor_ != cat) {
            rendered_.clear();
            renderedFor_ = cat;  // held, so a later catalogue can never reuse its address
        }
        auto it = rendered_.find(base);
        if (it != rendered_.end()) return it->second;
        if (rendered_.size() >= 16) rendered_.clear();  // Host headers are the client's to choose
        std::string body = renderCatalogue(*cat, base);
        std::string etag = qv::sha256Hex(body);
        etag.resize(40);
        etag.insert(etag.begin(), '"');
        etag.push_back('"');
        return rendered_[base] = std::make_shared<const Rendered>(body, std::move(etag));
    }

private:
    bool reloadCatalogue(std::string* why) {
        const gint64 now = g_get_monotonic_time();
        const bool reported = watch_.reported(FolderWatch::Catalogue);
        {
            std::lock_guard lock(mutex_);
            if (catalogue_ && !watch_.due(FolderWatch::Catalogue, now)) return true;
        }
        auto stamp = stampOfPath(cataloguePath());
        watch_.lookedAt(FolderWatch::Catalogue, now);
        std::lock_guard lock(mutex_);
        if (!stamp) {
            *why = "The published folder " + opts_.root + " has no catalogue file catalogue.json.";
            return false;
        }
        if (catalogue_ && !reported && (*stamp == catalogueStamp_ || *stamp == brokenCatalogue_)) return true;
        auto text = readFile(cataloguePath());
        try {
            if (!text) throw std::runtime_error("it cannot be read");
            catalogue_ = std::make_shared<const Catalogue>(parseCatalogue(*text));
            catalogueStamp_ = *stamp;
            catalogueText_ = std::move(*text);
            if (shared_) shared_->keepValid(0, catalogueStamp_, catalogueText_);
            return true;
        } catch (const std::exception& e) {
            *why = "The catalogue file " + cataloguePath() + " is not valid: " + e.what() + ".";
            brokenCatalogue_ = *stamp;  // the next change of the file is read again
            // The last valid catalogue is the newest any worker read, which this one may have missed.
            FileStamp kept;
            std::string keptText;
            if (shared_ && shared_->lastValid(0, kept, keptText) && kept != catalogueStamp_) {
                try {
                    catalogue_ = std::make_shared<const Catalogue>(parseCatalogue(keptText));
                    catalogueStamp_ = kept;
                    catalogueText_ = std::move(keptText);
                } catch (const std::exception&) {  // kept only once valid: cannot happen
                }
            }
            // Said once, by whichever worker reads it first.
            return shared_ && !shared_->firstToReport(0, *stamp);
        }
    }

    bool reloadReleases(std::string* why) {
        const gint64 now = g_get_monotonic_time();
        const bool reported = watch_.reported(FolderWatch::Releases);
        {
            std::lock_guard lock(mutex_);
            if (releases_ && !watch_.due(FolderWatch::Releases, now)) return true;
        }
        auto stamp = stampOfPath(releasesPath());
        watch_.lookedAt(FolderWatch::Releases, now);
        std::lock_guard lock(mutex_);
        if (!stamp) {  // no releases file: nothing to announce
            if (!releases_) releases_ = std::make_shared<const std::vector<Release>>();
            return true;
        }
        if (releases_ && !reported &&
            ((releasesStamp_ && *stamp == *releasesStamp_) || *stamp == brokenReleases_))
            return true;
        auto text = readFile(releasesPath());
        try {
            if (!text) throw std::runtime_error("it cannot be read");
            releases_ = std::make_shared<const std::vector<Release>>(parseReleases(*text));
            releasesStamp_ = *stamp;
            releasesText_ = std::move(*text);
            if (shared_) shared_->keepValid(1, *releasesStamp_, releasesText_);
            return true;
        } catch (const std::exception& e) {
            *why = "The releases file " + releasesPath() + " is not valid: " + e.what() + ".";
            brokenReleases_ = *stamp;
            FileStamp kept;
            std::string keptText;
            if (shared_ && shared_->lastValid(1, kept, keptText) && kept != releasesStamp_) {
                try {
                    releases_ = std::make_shared<const std::vector<Release>>(parseReleases(keptText));
                    releasesStamp_ = kept;
                    releasesText_ = std::move(keptText);
                } catch (const std::exception&) {
                }
            }
            return shared_ && !shared_->firstToReport(1, *stamp);
        }
    }

    const Options& opts_;
    DigestCache digests_;
    FolderWatch watch_;
    SharedState* shared_ = nullptr;
    std::mutex mutex_;
    std::shared_ptr<const Catalogue> catalogue_;
    FileStamp catalogueStamp_;
    std::string catalogueText_, releasesText_;  // the valid versions served
    std::shared_ptr<const std::vector<Release>> releases_;
    std::optional<FileStamp> releasesStamp_;
    std::optional<FileStamp> brokenCatalogue_, brokenReleases_;
    std::shared_ptr<const Catalogue> renderedFor_;
    std::map<std::string, std::shared_ptr<const Rendered>> rendered_;
};

// If-None-Match against one strong tag (weak comparison, as the header's rule says).
bool matchesTag(const std::string& header, const std::string& tag) {
    std::stringstream list(header);
    std::string item;
    while (std::getline(list, item, ',')) {
        auto b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
        if (b == std::string::npos) continue;
        item = item.substr(b, e - b + 1);
        if (item == "*") return true;
        if (item.rfind("W/", 0) == 0) item = item.substr(2);
        if (item == tag) return true;
    }
    return false;
}

// An IPv6 address goes in brackets inside a URL.
std::string shownHost(const std::string& host) {
    if (host.find(':') == std::string::npos) return host;
    std::string out;
    out.append("[").append(host).append("]");
    return out;
}

// Covers are PNG, JPEG or WebP pictures; the type comes from the host's one MIME table.
const char* coverType(const std::string& path) {
    static const std::string kCoverTypes[] = {"image/png", "image/jpeg", "image/webp"};
    const std::string type = qv::mimeTypeForPath(path);
    for (const std::string& allowed : kCoverTypes)
        if (type == allowed) return allowed.c_str();
    return nullptr;
}

// A Host header the public base may be built from: a name or an IPv4 address of letters, digits,
// dots and hyphens, or an IPv6 address in brackets, with an optional port of up to five digits.
bool isHostHeader(std::string_view h) {
    auto colon = h.rfind(':');
    if (colon != std::string_view::npos && (h.front() != '[' || colon > h.rfind(']'))) {
        std::string_view port = h.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        h = h.substr(0, colon);
    }
    if (h.empty()) return false;
    if (h.front() == '[') {
        return h.size() > 2 && h.back() == ']' &&
               h.substr(1, h.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
                   std::string_view::npos;
    }
    for (char c : h)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    return true;
}

// A cover's path below covers/: segments of unreserved URL characters joined by single "/".
bool isCoverPath(std::string_view p) {
    if (p.empty() || p.front() == '/' || p.back() == '/' || p.find("//") != std::string_view::npos)
        return false;
    for (char c : p)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("._~-/", c) == nullptr) return false;
    return true;
}

// A Range header read for one body of `size` bytes. Only one range is served; several ranges,
// or a header that does not parse, get the whole body, as the HTTP rules allow.
struct RangeChoice {
    enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
    std::uint64_t start = 0, end = 0;  // [start, end)
};

bool parseNumber(std::string_view text, std::uint64_t& out) {
    if (text.empty() || text.size() > 19) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

RangeChoice chooseRange(const char* header, std::uint64_t size) {
    RangeChoice whole;
    if (!header) return whole;
    std::string_view h(header);
    while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
    if (h.rfind("bytes=", 0) != 0) return whole;
    h.remove_prefix(6);
    while (!h.empty() && (h.back() == ' ' || h.back() == '\t')) h.remove_suffix(1);
    if (h.find(',') != std::string_view::npos) return whole;
    auto dash = h.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view first = h.substr(0, dash), last = h.substr(dash + 1);
    RangeChoice r;
    r.kind = RangeChoice::Part;
    std::uint64_t a = 0, b = 0;
    if (first.empty()) {  // the last n bytes
        if (!parseNumber(last, b)) return whole;
        if (b == 0 || size == 0) return {RangeChoice::Unsatisfiable};
        r.start = size - std::min(b, size);
        r.end = size;
        return r;
    }
    if (!parseNumber(first, a)) return whole;
    if (!last.empty() && (!parseNumber(last, b) || b < a)) return whole;
    if (a >= size) return {RangeChoice::Unsatisfiable};
    r.start = a;
    r.end = last.empty() ? size : std::min(b, size - 1) + 1;
    return r;
}

void setStatus(SoupServerMessage* msg, unsigned status) {
    soup_server_message_set_status(msg, status, nullptr);
}

void sendText(SoupServerMessage* msg, unsigned status, const char* type, const std::string& body) {
    setStatus(msg, status);
    soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void sendJson(SoupServerMessage* msg, unsigned status, const nlohmann::ordered_json& body) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-cache");
    sendText(msg, status, "application/json; charset=utf-8", body.dump());
}

void sendError(SoupServerMessage* msg, unsigned status, const std::string& sentence) {
    sendJson(msg, status, {{"error", sentence}});
}

const char* requestHeader(SoupServerMessage* msg, const char* name) {
    return soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
}

void setHeader(SoupServerMessage* msg, const char* name, const std::string& value) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), name, value.c_str());
}

// Closes a connection from our side; libsoup sees the end and lets it go.
void cutConnection(SoupServerMessage* msg) {
    if (GSocket* sock = soup_server_message_get_socket(msg)) g_socket_shutdown(sock, TRUE, TRUE, nullptr);
}

// One answer streamed from an open file: the next chunk is read as the last one is written, so
// a download holds one chunk in memory whatever its size and however slow its client.
struct FileBody {
    int fd = -1;
    std::uint64_t next = 0, end = 0;
    bool started = false;  // the handler has returned and libsoup is writing
    ~FileBody() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr std::size_t kChunk = 64 * 1024;

void appendChunk(SoupServerMessage* msg, FileBody* f) {
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (f->next >= f->end) {
        soup_message_body_complete(body);
        if (f->started) soup_server_message_unpause(msg);
        return;
    }
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, f->end - f->next));
    auto* buf = static_cast<char*>(g_malloc(want));
    ssize_t n = ::pread(f->fd, buf, want, static_cast<off_t>(f->next));
    if (n <= 0) {
        // The file shrank under us: cut the connection, never pad the promised length.
        g_free(buf);
        cutConnection(msg);
        return;
    }
    f->next += static_cast<std::uint64_t>(n);
    soup_message_body_append(body, SOUP_MEMORY_TAKE, buf, static_cast<gsize>(n));
    // The writer may have run dry and paused (a socket that took a partial write): wake it.
    if (f->started) soup_server_message_unpause(msg);
}

// Answers whether a body is streamed (not for HEAD, 416 or an empty range).
bool streamFile(SoupServerMessage* msg, int fd, std::uint64_t size, const char* type,
                const std::string& etag) {
    auto* f = new FileBody{fd, 0, size};
    g_object_set_data_full(G_OBJECT(msg), "qv-file-body", f,
                           [](gpointer p) { delete static_cast<FileBody*>(p); });
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
    const char* ifRange = requestHeader(msg, "If-Range");
    RangeChoice range =
        ifRange && etag != ifRange ? RangeChoice{} : chooseRange(requestHeader(msg, "Range"), size);
    if (range.kind == RangeChoice::Unsatisfiable) {
        setHeader(msg, "Content-Range", "bytes */" + std::to_string(size));
        sendText(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, "text/plain; charset=utf-8", "");
        return false;
    }
    if (range.kind == RangeChoice::Part) {
        f->next = range.start;
        f->end = range.end;
        setHeader(msg, "Content-Range",
                  "bytes " + std::to_string(range.start) + "-" + std::to_string(range.end - 1) + "/" +
                      std::to_string(size));
        setStatus(msg, SOUP_STATUS_PARTIAL_CONTENT);
    } else {
        setStatus(msg, SOUP_STATUS_OK);
    }
    soup_message_headers_set_content_type(headers, type, nullptr);
    soup_message_headers_set_content_length(headers, static_cast<goffset>(f->end - f->next));
    if (std::strcmp(soup_server_message_get_method(msg), "HEAD") == 0) return false;
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                         appendChunk(m, static_cast<FileBody*>(data));
                     }),
                     f);
    appendChunk(msg, f);
    f->started = true;
    return true;
}

// Connections stay corked, so an answer's head and body leave together in one packet instead of
// two; setting TCP_NODELAY again after an answer (Service::pushAll) sends what is held at once (a
// corked socket sends only full packets by itself).
void setTcp(GSocket* sock, int option) {
    int on = 1;
    ::setsockopt(g_socket_get_fd(sock), IPPROTO_TCP, option, &on, sizeof on);
}

// One worker's SoupServer: the routes, the time-outs, and the connection limits it keeps
// together with the other workers.
class Service {
public:
    Service(const Options& o, Published& pub, SharedState& shared, bool tls, int port)
        : o_(o), pub_(pub), shared_(shared), tls_(tls), port_(port) {}
    ~Service() {
        if (sweeper_) g_source_remove(sweeper_);
        if (pusher_) {
            pushAll();
            g_source_destroy(&pusher_->source);
            g_source_unref(&pusher_->source);
        }
        for (auto& [sock, c] : conns_) {
            if (!c.released) shared_.release(c.client);
            g_object_unref(sock);
        }
    }

    void attach(SoupServer* server) {
        soup_server_add_handler(server, nullptr, &Service::onRequest, this, nullptr);
        g_signal_connect(server, "request-started", G_CALLBACK(&Service::onStarted), this);
        g_signal_connect(server, "request-finished", G_CALLBACK(&Service::onFinished), this);
        g_signal_connect(server, "request-aborted", G_CALLBACK(&Service::onAborted), this);
        sweeper_ = g_timeout_add_seconds(1, &Service::sweep, this);
    }

private:
    struct Conn {
        std::string client;
        gint64 deadline = 0;  // monotonic microseconds: the connection is cut when it passes
        bool idle = true;     // waiting for a request, not answering one
        bool cut = false;
        bool released = false;  // no longer counted against the limits
    };

    // --- connections: limits, TCP_NODELAY and the deadline of what is awaited from the client ---

    static std::string clientOf(SoupServerMessage* msg) {
        const char* host = soup_server_message_get_remote_host(msg);
        return host ? host : "";
    }

    Conn* connOf(SoupServerMessage* msg) {
        GSocket* sock = soup_server_message_get_socket(msg);
        auto it = sock ? conns_.find(sock) : conns_.end();
        return it == conns_.end() ? nullptr : &it->second;
    }

    void arm(Conn& c, unsigned seconds) {
        c.deadline = g_get_monotonic_time() + static_cast<gint64>(seconds) * G_USEC_PER_SEC;
    }

    // Once a second: every connection past its deadline is cut, and every connection that has
    // ended is let go. A sweep costs microseconds even with thousands open, and needs no timer
    // per connection.
    //
    // The connection's end is found here, not from libsoup: libsoup 3.2 never lets go of a
    // kept-alive connection that ends while it waits for the next request (the client closing
    // it, or our own cut), so its socket would stay open and counted for good. Such a socket is
    // closed here: one that the client closed while idle at once, one that was cut a sweep
    // after the cut.
    static gboolean sweep(gpointer data) {
        auto* self = static_cast<Service*>(data);
        gint64 now = g_get_monotonic_time();
        std::vector<GSocket*> ended;
        for (auto& [sock, c] : self->conns_) {
            if (g_socket_is_closed(sock)) {
                ended.push_back(sock);
            } else if (c.cut || (c.idle && peerClosed(sock))) {
                g_socket_close(sock, nullptr);
                ended.push_back(sock);
            } else if (c.deadline && c.deadline <= now) {
                c.cut = true;
                g_socket_shutdown(sock, TRUE, TRUE, nullptr);
            }
        }
        for (GSocket* sock : ended) self->forget(sock);
        return G_SOURCE_CONTINUE;
    }

    // Whether the client has closed its end (an idle connection has nothing else to read).
    static bool peerClosed(GSocket* sock) {
        char byte;
        return ::recv(g_socket_get_fd(sock), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    void forget(GSocket* sock) {
        auto it = conns_.find(sock);
        if (it == conns_.end()) return;
        if (!it->second.released) shared_.release(it->second.client);
        conns_.erase(it);
        g_object_unref(sock);
    }

    static void onStarted(SoupServer*, SoupServerMessage* msg, gpointer data) {
        auto* self = static_cast<Service*>(data);
        GSocket* sock = soup_server_message_get_socket(msg);
        if (!sock) return;
        auto it = self->conns_.find(sock);
        if (it == self->conns_.end()) {
            std::string client = clientOf(msg);
            std::uint64_t refused = 0;
            unsigned open = 0;
            if (self->shared_.admit(client, refused, open) != SharedState::Admission::Admitted) {
                if (refused == 1 || refused % 1000 == 0)
                    logLine(client + " connection refused: " + std::to_string(open) + " open, the limit is " +
                            std::to_string(self->shared_.maxTotal()) + " in total and " +
                            std::to_string(self->shared_.maxPerClient()) + " a client (" +
                            std::to_string(refused) + " refused so far)");
                g_socket_shutdown(sock, TRUE, TRUE, nullptr);
                return;
            }
            // Answers go out at once instead of waiting for the client's delayed acknowledgement.
            setTcp(sock, TCP_NODELAY);
            setTcp(sock, TCP_CORK);
            // Held, so the address stays this connection's until the sweep lets it go.
            it = self->conns_.emplace(G_SOCKET(g_object_ref(sock)), Conn{std::move(client)}).first;
        }
        self->arm(it->second, self->o_.headerTimeout);
    }

    // The request is read and about to be answered: from here the client must keep taking it.
    void answering(SoupServerMessage* msg) {
        if (Conn* c = connOf(msg)) {
            c->idle = false;
            arm(*c, o_.stallTimeout);
        }
    }

    // A streamed body: every write the client takes moves its stall deadline on.
    void followProgress(SoupServerMessage* msg) {
        g_signal_connect(msg, "wrote-body-data", G_CALLBACK(+[](SoupServerMessage* m, guint, gpointer d) {
                             auto* self = static_cast<Service*>(d);
                             if (Conn* c = self->connOf(m)) self->arm(*c, self->o_.stallTimeout);
                         }),
                         this);
    }

    static void onFinished(SoupServer*, SoupServerMessage* msg, gpointer data) {
        auto* self = static_cast<Service*>(data);
        Conn* c = self->connOf(msg);
        // Answered: a kept-alive connection now has the header time-out to send its next request.
        if (c) {
            c->idle = true;
            self->arm(*c, self->o_.headerTimeout);
            // A connection that closes after this answer stops counting now, not at the next
            // sweep, so a client opening one after another is never refused for its old ones.
            if (!c->released && closesAfter(msg)) {
                self->shared_.release(c->client);
                c->released = true;
            }
            self->pushSoon(soup_server_message_get_socket(msg));
        }
        GUri* uri = soup_server_message_get_uri(msg);
        SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
        std::string& line = logBegin();
        if (c)
            line.append(c->client);
        else
            line.append(clientOf(msg));
        char numbers[48];
        std::snprintf(numbers, sizeof numbers, " %u %lld", soup_server_message_get_status(msg),
                      static_cast<long long>(soup_message_headers_get_content_length(h)));
        line.append(" ").append(soup_server_message_get_method(msg)).append(" ");
        line.append(uri ? g_uri_get_path(uri) : "?").append(numbers);
        logEnd();
    }

    // The end of an answer leaves when this turn of the loop has answered everything that was
    // ready: a client that sent many requests is woken once for all their answers, not once each.
    void pushSoon(GSocket* sock) {
        if (!sock) return;
        if (!pusher_) {
            static GSourceFuncs funcs = {+[](GSource* s, gint* timeout) -> gboolean {
                                             *timeout = -1;
                                             reinterpret_cast<Pusher*>(s)->service->pushAll();
                                             return FALSE;
                                         },
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
            pusher_ = reinterpret_cast<Pusher*>(g_source_new(&funcs, sizeof(Pusher)));
            pusher_->service = this;
            g_source_set_priority(&pusher_->source, G_PRIORITY_HIGH);  // its prepare comes first
            g_source_attach(&pusher_->source, nullptr);
        }
        toPush_.push_back(G_SOCKET(g_object_ref(sock)));
    }

    void pushAll() {
        for (GSocket* sock : toPush_) {
            if (!g_socket_is_closed(sock)) setTcp(sock, TCP_NODELAY);
            g_object_unref(sock);
        }
        toPush_.clear();
    }

    static bool closesAfter(SoupServerMessage* msg) {
        SoupMessageHeaders* h = soup_server_message_get_request_headers(msg);
        if (soup_server_message_get_http_version(msg) == SOUP_HTTP_1_0)
            return !soup_message_headers_header_contains(h, "Connection", "Keep-Alive");
        return soup_message_headers_header_contains(h, "Connection", "close");
    }

    static void onAborted(SoupServer*, SoupServerMessage* msg, gpointer) {
        GUri* uri = soup_server_message_get_uri(msg);
        if (!uri) return;  // a connection that closed before sending a request
        logLine(clientOf(msg) + " " + soup_server_message_get_method(msg) + " " + g_uri_get_path(uri) +
                " aborted");
    }

    // --- routes ---

    std::string publicBase(SoupServerMessage* msg) const {
        if (!o_.publicUrl.empty()) return o_.publicUrl;
        const char* given = requestHeader(msg, "Host");
        std::string host = given ? given : "";
        if (!isHostHeader(host)) {
            host = shownHost(o_.host);
            host.append(":").append(std::to_string(port_));
        }
        return std::string(tls_ ? "https" : "http") + "://" + host;
    }

    void allowOrigin(SoupServerMessage* msg, bool preflight) const {
        const char* given = requestHeader(msg, "Origin");
        if (!given || !*given) return;
        std::string origin = given;
        setHeader(msg, "Vary", "Origin");
        if (o_.origins.count("*"))
            setHeader(msg, "Access-Control-Allow-Origin", "*");
        else if (o_.origins.count(origin))
            setHeader(msg, "Access-Control-Allow-Origin", origin);
        else
            return;
        setHeader(msg, "Access-Control-Expose-Headers",
                  "ETag, x-content-sha256, x-pack-version, Content-Length");
        if (preflight) {
            setHeader(msg, "Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
            setHeader(msg, "Access-Control-Allow-Headers", "If-None-Match, Cache-Control, Pragma");
            setHeader(msg, "Access-Control-Max-Age", "600");
        }
    }

    static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                          gpointer data) {
        auto* self = static_cast<Service*>(data);
        self->answering(msg);
        self->route(msg, path ? path : "", query);
    }

    void route(SoupServerMessage* msg, const std::string& path, GHashTable* query) {
        std::string method = soup_server_message_get_method(msg);
        allowOrigin(msg, method == "OPTIONS");
        if (method == "OPTIONS") return sendText(msg, SOUP_STATUS_NO_CONTENT, "text/plain", "");
        if (method != "GET" && method != "HEAD") {
            setHeader(msg, "Allow", "GET, HEAD, OPTIONS");
            return sendError(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "Only GET, HEAD and OPTIONS are answered.");
        }
        static const std::string downloadPrefix = "/api/player/quiz-packs/", downloadSuffix = "/download";
        if (path == "/api/v1/catalogue/packs") return catalogue(msg);
        if (path.rfind(downloadPrefix, 0) == 0 &&
            path.size() > downloadPrefix.size() + downloadSuffix.size() &&
            path.compare(path.size() - downloadSuffix.size(), downloadSuffix.size(), downloadSuffix) == 0) {
            std::string id = path.substr(downloadPrefix.size(),
                                         path.size() - downloadPrefix.size() - downloadSuffix.size());
            if (id.find('/') == std::string::npos) return download(msg, id);
        }
        if (path == "/api/v1/app-releases/latest") return latestRelease(msg, query);
        if (path.rfind("/covers/", 0) == 0 && path.size() > 8) return cover(msg, path.substr(8));
        if (path == "/")
            return sendText(msg, SOUP_STATUS_OK, "text/plain; charset=utf-8", "Quorvane pack service\n");
        sendError(msg, SOUP_STATUS_NOT_FOUND, "Nothing is published at this address.");
    }

    void catalogue(SoupServerMessage* msg) {
        auto rendered = pub_.renderedCatalogue(publicBase(msg));
        setHeader(msg, "ETag", rendered->etag);
        setHeader(msg, "Cache-Control", "no-cache");
        const char* ifNone = requestHeader(msg, "If-None-Match");
        if (ifNone && matchesTag(ifNone, rendered->etag)) return setStatus(msg, SOUP_STATUS_NOT_MODIFIED);
        setStatus(msg, SOUP_STATUS_OK);
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Type",
                                     "application/json; charset=utf-8");
        soup_message_body_append_bytes(soup_server_message_get_response_body(msg), rendered->body);
    }

    void download(SoupServerMessage* msg, const std::string& id) {
        if (!qv::is_safe_pack_id(id))
            return sendError(msg, SOUP_STATUS_NOT_FOUND, "No pack is published under that id.");
        std::string name = id + ".qvquiz";
        int fd = ::open((o_.root + "/packs/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            return sendError(msg, SOUP_STATUS_NOT_FOUND, "The pack " + id + " is not published.");
        }
        std::optional<std::string> version;
        auto cat = pub_.catalogue();
        if (auto it = cat->versions.find(id); it != cat->versions.end()) version = it->second;
        if (!version) version = manifestVersion(o_.root + "/packs/" + name);
        if (!version || !qv::isSafePackVersion(*version)) {
            ::close(fd);
            logLine("error: packs/" + name +
                    " has no usable version (catalogue entry or manifest packVersion)");
            return sendError(msg, SOUP_STATUS_NOT_FOUND, "The pack " + id + " is not published.");
        }
        // The digest belongs to this very descriptor, so it always matches the bytes sent.
        std::string digest = pub_.digests().digestOf(name, fd, stampOf(st));
        if (digest.empty()) {
            ::close(fd);
            return sendError(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR,
                             "The pack " + id + " could not be read.");
        }
        std::string etag = "\"" + digest + "\"";
        setHeader(msg, "x-content-sha256", digest);
        setHeader(msg, "x-pack-version", *version);
        setHeader(msg, "ETag", etag);
        setHeader(msg, "Cache-Control", "no-cache");
        setHeader(msg, "Content-Disposition", "attachment; filename=\"" + id + "-" + *version + ".qvquiz\"");
        const char* ifNone = requestHeader(msg, "If-None-Match");
        if (ifNone && matchesTag(ifNone, etag)) {
            ::close(fd);
            return setStatus(msg, SOUP_STATUS_NOT_MODIFIED);
        }
        if (streamFile(msg, fd, static_cast<std::uint64_t>(st.st_size), "application/octet-stream", etag))
            followProgress(msg);
    }

    void latestRelease(SoupServerMessage* msg, GHashTable* query) {
        auto param = [query](const char* name) -> std::string {
            const char* v = query ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
            return v ? v : "";
        };
        std::string platform = param("platform"), arch = param("arch"), current = param("currentVersion");
        if (platform.empty() || arch.empty() || current.empty())
            return sendError(msg, SOUP_STATUS_BAD_REQUEST,
                             "The request needs platform, arch and currentVersion.");
        if (!isReleaseVersion(current))
            return sendError(msg, SOUP_STATUS_BAD_REQUEST,
                             "The currentVersion must be three numbers such as 1.0.4.");
        sendJson(msg, SOUP_STATUS_OK, latestReleaseAnswer(*pub_.releases(), platform, arch, current));
    }

    void cover(SoupServerMessage* msg, const std::string& rel) {
        const char* type = coverType(rel);
        if (!isCoverPath(rel) || rel.find("..") != std::string::npos || !type)
            return sendError(msg, SOUP_STATUS_NOT_FOUND, "No cover is published at this address.");
        int fd = ::open((o_.root + "/covers/" + rel).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            return sendError(msg, SOUP_STATUS_NOT_FOUND, "No cover is published at this address.");
        }
        setHeader(msg, "Cache-Control", "public, max-age=3600");
        std::string etag = "\"" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "\"";
        setHeader(msg, "ETag", etag);
        if (streamFile(msg, fd, static_cast<std::uint64_t>(st.st_size), type, etag)) followProgress(msg);
    }

    const Options& o_;
    Published& pub_;
    SharedState& shared_;
    const bool tls_;
    const int port_;
    std::unordered_map<GSocket*, Conn> conns_;
    guint sweeper_ = 0;
    struct Pusher {
        GSource source;
        Service* service;
    };
    Pusher* pusher_ = nullptr;
    std::vector<GSocket*> toPush_;
};

// Why the address cannot be listened on, found by binding it ourselves the ordinary way (without
// SO_REUSEPORT, so a port another program listens on is taken even when that program shares it);
// empty when the bind works.
std::string bindProblem(const Options& o) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    std::string port = std::to_string(o.port);
    if (getaddrinfo(o.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return "The address " + o.host + " cannot be listened on.";
    int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int rc = fd < 0 ? -1 : ::bind(fd, found->ai_addr, found->ai_addrlen);
    int err = errno;
    if (fd >= 0) ::close(fd);
    freeaddrinfo(found);
    if (rc == 0) return "";
    if (err == EADDRINUSE) return "Port " + port + " on " + o.host + " is already in use.";
    if (err == EACCES) return "Port " + port + " on " + o.host + " needs more privileges than this user has.";
    if (err == EADDRNOTAVAIL) return "The address " + o.host + " does not belong to this machine.";
    return "Port " + port + " on " + o.host + " cannot be listened on (" + std::strerror(err) + ").";
}

[[noreturn]] void dieListening(const Options& o) {
    std::string why = bindProblem(o);
    die(why.empty() ? "Port " + std::to_string(o.port) + " on " + o.host + " cannot be listened on." : why);
}

// The address to listen on: a numeric address as given, a name by its first address.
bool listenAddress(const Options& o, sockaddr_storage& out, socklen_t& length) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    if (getaddrinfo(o.host.c_str(), std::to_string(o.port).c_str(), &hints, &found) != 0 || !found)
        return false;
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

void setPort(sockaddr_storage& address, int port) {
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(port));
}

// One worker's listening socket. Our own, because GLib's default backlog of 10 would drop the
// connection requests of a burst (hundreds of hosts at once), which then wait seconds for their
// SYN to be resent; SO_REUSEPORT gives every worker its own socket and accept queue on one port,
// and the kernel spreads new connections over them.
int listenOn(const sockaddr_storage& address, socklen_t length) {
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return -1;
    int yes = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 4096) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Every connection is a descriptor: allow as many as the system lets this user have.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The certificate chain and key are read here, in the first process, so a pair that cannot be
// loaded stops the start with its one sentence before anything is logged; each worker then
// loads them again for its own TLS.
bool tlsFilesLoad(const Options& o) {
    auto loads = [](const std::string& path, bool key) {
        BIO* bio = BIO_new_file(path.c_str(), "r");
        if (!bio) return false;
        bool ok = false;
        if (key) {
            // An encrypted key is refused, never prompted for.
            auto noPassword = +[](char*, int, int, void*) { return 0; };
            EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, noPassword, nullptr);
            ok = k != nullptr;
            EVP_PKEY_free(k);
        } else {
            X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            ok = c != nullptr;
            X509_free(c);
        }
        BIO_free(bio);
        return ok;
    };
    return loads(o.cert, false) && loads(o.key, true);
}

// Tells the first process how a worker's start went: "" once it listens, else why not. A line
// of less than PIPE_BUF bytes, written at once, never mixes with another worker's.
void reportStart(int fd, std::string why) {
    why.push_back('\n');
    (void)!::write(fd, why.data(), why.size());
    ::close(fd);
}

// A worker process: one SoupServer on its own main loop, serving its listening socket until
// SIGTERM. Answers the process's exit status.
int runWorker(const Options& o, Published& published, SharedState& shared, int listenFd, int port,
              int readyFd) {
    const bool tls = !o.cert.empty();
    GTlsCertificate* certificate = nullptr;
    if (tls) {
        certificate = g_tls_certificate_new_from_files(o.cert.c_str(), o.key.c_str(), nullptr);
        if (!certificate) {
            reportStart(readyFd,
                        "The certificate " + o.cert + " or the key " + o.key + " could not be loaded.");
            return 1;
        }
    }
    SoupServer* server = certificate ? soup_server_new("server-header", "quorvane-pack-service ",
                                                       "tls-certificate", certificate, nullptr)
                                     : soup_server_new("server-header", "quorvane-pack-service ", nullptr);
    if (certificate) g_object_unref(certificate);
    int status = 0;
    {
        Service service(o, published, shared, tls, port);
        service.attach(server);
        published.watchFolder();
        GError* error = nullptr;
        GSocket* listener = g_socket_new_from_fd(listenFd, &error);
        bool listening = listener && soup_server_listen_socket(
                                         server, listener,
                                         tls ? SOUP_SERVER_LISTEN_HTTPS : SoupServerListenOptions(0), &error);
        if (listener) g_object_unref(listener);
        if (!listening) {
            reportStart(readyFd, "Port " + std::to_string(port) + " on " + o.host +
                                     " cannot be listened on (" + (error ? error->message : "unknown error") +
                                     ").");
            status = 1;
        } else {
            reportStart(readyFd, "");
            GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
            auto stop = +[](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            };
            g_unix_signal_add(SIGINT, stop, loop);
            g_unix_signal_add(SIGTERM, stop, loop);
            logOnIdle = true;
            g_main_loop_run(loop);
            logOnIdle = false;
            g_main_loop_unref(loop);
        }
        if (error) g_error_free(error);
        flushLog();
        soup_server_disconnect(server);
        g_object_unref(server);
    }
    flushLog();
    return status;
}

// How a worker process ended, for the log.
std::string endOf(int status) {
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

int main(int argc, char** argv) {
    Options opts = parseArgs(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();

    // This first process only prepares and then watches the workers; it uses no GLib main
    // context, so each forked worker starts with GLib untouched.
    Published published(opts);
    published.loadAtStart();
    if (!opts.cert.empty() && !tlsFilesLoad(opts))
        die("The certificate " + opts.cert + " or the key " + opts.key + " could not be loaded.");

    // Every worker listens on the same port. The first socket picks the port when 0 was asked;
    // a given port is first bound the ordinary way, so one in use by anyone is refused.
    if (opts.port != 0)
        if (std::string why = bindProblem(opts); !why.empty()) die(why);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!listenAddress(opts, address, length)) dieListening(opts);
    std::vector<int> listeners;
    int port = opts.port;
    for (unsigned i = 0; i < opts.workers; ++i) {
        int fd = listenOn(address, length);
        if (fd < 0) dieListening(opts);
        listeners.push_back(fd);
        if (i == 0) {
            sockaddr_storage bound{};
            socklen_t boundLength = sizeof bound;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
                port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                         : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
            setPort(address, port);
        }
    }
    published.hashPackages();
    flushLog();

    std::unique_ptr<SharedState> shared;
    try {
        shared = std::make_unique<SharedState>(opts.maxConnections, opts.maxPerClient);
    } catch (const std::exception& e) {
        die(std::string("The service cannot start: ") + e.what() + ".");
    }
    published.share(shared.get());

    // Signals wait for sigwaitinfo below; each worker takes them back for its own loop.
    sigset_t watched;
    sigemptyset(&watched);
    for (int sig : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&watched, sig);
    sigprocmask(SIG_BLOCK, &watched, nullptr);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) die("The service cannot start: no pipe to its workers.");
    const pid_t first = ::getpid();
    std::vector<pid_t> workers;
    auto stopWorkers = [&workers] {
        for (pid_t pid : workers) ::kill(pid, SIGTERM);
        for (pid_t pid : workers) ::waitpid(pid, nullptr, 0);
        workers.clear();
    };
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        std::cout.flush();
        pid_t pid = ::fork();
        if (pid < 0) {
            stopWorkers();
            die("The service cannot start its workers (" + std::string(std::strerror(errno)) + ").");
        }
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the first process
            if (::getppid() != first) ::_exit(1);
            sigprocmask(SIG_UNBLOCK, &watched, nullptr);
            ::close(ready[0]);
            // stdout is the first process's "Listening on" line: a reader sees its end with that process.
            if (int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC); devNull >= 0)
                ::dup2(devNull, STDOUT_FILENO);
            // Only its own listening socket: a copy kept open elsewhere would take a share of
            // the connections that nobody accepts.
            for (std::size_t j = 0; j < listeners.size(); ++j)
                if (j != i) ::close(listeners[j]);
            ::_exit(runWorker(opts, published, *shared, listeners[i], port, ready[1]));
        }
        workers.push_back(pid);
        ::close(listeners[i]);
    }
    ::close(ready[1]);

    // Every worker says "" (listening) or why not; an end of file first means one died.
    std::string said, why;
    std::size_t answers = 0;
    char buf[512];
    while (answers < workers.size()) {
        ssize_t n = ::read(ready[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = "A worker of the service stopped while it started.";
            break;
        }
        said.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = said.find('\n')) != std::string::npos; said.erase(0, nl + 1), ++answers)
            if (nl > 0 && why.empty()) why = said.substr(0, nl);
    }
    ::close(ready[0]);
    if (!why.empty()) {
        stopWorkers();
        die(why);
    }

    std::cout << "Listening on " << (opts.cert.empty() ? "http" : "https") << "://" << shownHost(opts.host)
              << ":" << port << std::endl;
    for (;;) {
        int sig = sigwaitinfo(&watched, nullptr);
        if (sig == SIGINT || sig == SIGTERM) {
            stopWorkers();
            return 0;
        }
        if (sig != SIGCHLD) continue;
        int status = 0;
        pid_t gone;
        while ((gone = ::waitpid(-1, &status, WNOHANG)) > 0) {
            auto it = std::find(workers.begin(), workers.end(), gone);
            if (it == workers.end()) continue;
            workers.erase(it);
            // Its connections' counts would stay taken, and its share of new connections would
            // wait for nobody: the service stops whole, for its supervisor to start it again.
            logLine("error: a worker (process " + std::to_string(gone) + ") " + endOf(status) +
                    "; the service stops.");
            flushLog();
            stopWorkers();
            return 1;
        }
    }
}
