// quorvane-pack-service: the reference pack service. Publishes one folder (catalogue, covers,
// packages, releases) over HTTPS, or plain HTTP on loopback, answering the app's three requests.
// It keeps no state but the folder itself, so several instances can serve one folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <httplib.h>

#include "catalogue.h"
#include "core/file_url.h"
#include "core/pack_download.h"
#include "core/sha256.h"
#include "digest_cache.h"
#include "releases.h"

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
  --help                this text

On start it prints "Listening on URL" on stdout; it logs one line per request on stderr.
)";

struct Options {
    std::string root, host = "127.0.0.1", cert, key, publicUrl;
    int port = 8787;
    std::set<std::string> origins{"quorvane://localhost"};
    bool allowPlainHttp = false;
};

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
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

void logLine(const std::string& text) {
    static std::mutex m;
    std::lock_guard lock(m);
    std::cerr << nowText() << " " << text << std::endl;
}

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
    if (zip_stat(z, "manifest.json", 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size < (1 << 20)) {
        if (zip_file_t* f = zip_fopen(z, "manifest.json", 0)) {
            std::string text(st.size, '\0');
            if (zip_fread(f, text.data(), st.size) == static_cast<zip_int64_t>(st.size)) {
                auto doc = nlohmann::json::parse(text, nullptr, false);
                if (doc.is_object() && doc.contains("packVersion") && doc["packVersion"].is_string())
                    version = doc["packVersion"].get<std::string>();
            }
            zip_fclose(f);
        }
    }
    zip_discard(z);
    return version;
}

// Everything the service publishes, re-read whenever a file's size or time changes.
class Published {
public:
    explicit Published(const Options& o) : opts_(o), digests_(o.root + "/packs") {}

    std::string cataloguePath() const { return opts_.root + "/catalogue.json"; }
    std::string releasesPath() const { return opts_.root + "/releases.json"; }
    DigestCache& digests() { return digests_; }

    // At start: every failure is fatal, in one sentence.
    void loadAtStart() {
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

    // The catalogue body and its strong entity tag for one public base.
    std::pair<std::string, std::string> renderedCatalogue(const std::string& base) {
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
        return rendered_[base] = {body, etag};
    }

private:
    bool reloadCatalogue(std::string* why) {
        auto stamp = stampOfPath(cataloguePath());
        std::lock_guard lock(mutex_);
        if (!stamp) {
            *why = "The published folder " + opts_.root + " has no catalogue file catalogue.json.";
            return false;
        }
        if (catalogue_ && (*stamp == catalogueStamp_ || *stamp == brokenCatalogue_)) return true;
        auto text = readFile(cataloguePath());
        try {
            if (!text) throw std::runtime_error("it cannot be read");
            catalogue_ = std::make_shared<const Catalogue>(parseCatalogue(*text));
            catalogueStamp_ = *stamp;
            return true;
        } catch (const std::exception& e) {
            *why = "The catalogue file " + cataloguePath() + " is not valid: " + e.what() + ".";
            brokenCatalogue_ = *stamp;  // said once; the next change of the file is read again
            return false;
        }
    }

    bool reloadReleases(std::string* why) {
        auto stamp = stampOfPath(releasesPath());
        std::lock_guard lock(mutex_);
        if (!stamp) {  // no releases file: nothing to announce
            if (!releases_) releases_ = std::make_shared<const std::vector<Release>>();
            return true;
        }
        if (releases_ && ((releasesStamp_ && *stamp == *releasesStamp_) || *stamp == brokenReleases_))
            return true;
        auto text = readFile(releasesPath());
        try {
            if (!text) throw std::runtime_error("it cannot be read");
            releases_ = std::make_shared<const std::vector<Release>>(parseReleases(*text));
            releasesStamp_ = *stamp;
            return true;
        } catch (const std::exception& e) {
            *why = "The releases file " + releasesPath() + " is not valid: " + e.what() + ".";
            brokenReleases_ = *stamp;
            return false;
        }
    }

    const Options& opts_;
    DigestCache digests_;
    std::mutex mutex_;
    std::shared_ptr<const Catalogue> catalogue_;
    FileStamp catalogueStamp_;
    std::shared_ptr<const std::vector<Release>> releases_;
    std::optional<FileStamp> releasesStamp_;
    std::optional<FileStamp> brokenCatalogue_, brokenReleases_;
    std::shared_ptr<const Catalogue> renderedFor_;
    std::map<std::string, std::pair<std::string, std::string>> rendered_;
};

// An open file streamed as the response body; closed when httplib is done with it.
struct OpenFile {
    int fd = -1;
    std::vector<char> buffer;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

void streamFile(httplib::Response& res, std::shared_ptr<OpenFile> file, std::uint64_t size,
                const char* type) {
    file->buffer.resize(256 * 1024);
    res.set_content_provider(
        static_cast<size_t>(size), type,
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
            size_t want = std::min(length, file->buffer.size());
            ssize_t n = ::pread(file->fd, file->buffer.data(), want, static_cast<off_t>(offset));
            if (n <= 0) return false;  // the file shrank under us: cut the connection, never pad
            return sink.write(file->buffer.data(), static_cast<size_t>(n));
        },
        [file](bool) {});
}

void sendJson(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const std::string& sentence) {
    sendJson(res, status, {{"error", sentence}});
}

// If-None-Match against one strong tag (weak comparison, as the header's rule says).
bool matchesTag(const std::string& header, const std::string& tag) {
    std::string bare = tag;
    std::stringstream list(header);
    std::string item;
    while (std::getline(list, item, ',')) {
        auto b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
        if (b == std::string::npos) continue;
        item = item.substr(b, e - b + 1);
        if (item == "*") return true;
        if (item.rfind("W/", 0) == 0) item = item.substr(2);
        if (item == bare) return true;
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

std::string publicBase(const Options& o, const httplib::Request& req, bool tls, int port) {
    if (!o.publicUrl.empty()) return o.publicUrl;
    static const std::regex hostRule(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:\d{1,5})?$)");
    std::string host = req.get_header_value("Host");
    if (!std::regex_match(host, hostRule)) {
        host = shownHost(o.host);
        host.append(":").append(std::to_string(port));
    }
    return std::string(tls ? "https" : "http") + "://" + host;
}

// Covers are PNG, JPEG or WebP pictures; the type comes from the host's one MIME table.
const char* coverType(const std::string& path) {
    static const std::string kCoverTypes[] = {"image/png", "image/jpeg", "image/webp"};
    const std::string type = qv::mimeTypeForPath(path);
    for (const std::string& allowed : kCoverTypes)
        if (type == allowed) return allowed.c_str();
    return nullptr;
}

// The handlers outlive this call: everything they capture by reference lives in main.
void routes(httplib::Server& svr, const Options& o, Published& pub, const bool& tls, const int& port) {
    svr.set_post_routing_handler([&o](const httplib::Request& req, httplib::Response& res) {
        std::string origin = req.get_header_value("Origin");
        if (origin.empty()) return;
        res.set_header("Vary", "Origin");
        if (o.origins.count("*")) {
            res.set_header("Access-Control-Allow-Origin", "*");
        } else if (o.origins.count(origin)) {
            res.set_header("Access-Control-Allow-Origin", origin);
        } else {
            return;
        }
        res.set_header("Access-Control-Expose-Headers",
                       "ETag, x-content-sha256, x-pack-version, Content-Length");
        if (req.method == "OPTIONS") {
            res.set_header("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
            res.set_header("Access-Control-Allow-Headers", "If-None-Match, Cache-Control, Pragma");
            res.set_header("Access-Control-Max-Age", "600");
        }
    });
    svr.Options(R"(/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

    svr.Get("/api/v1/catalogue/packs", [&o, &pub, tls, &port](const httplib::Request& req,
                                                              httplib::Response& res) {
        auto [body, etag] = pub.renderedCatalogue(publicBase(o, req, tls, port));
        res.set_header("ETag", etag);
        res.set_header("Cache-Control", "no-cache");
        if (req.has_header("If-None-Match") && matchesTag(req.get_header_value("If-None-Match"), etag)) {
            res.status = 304;
            return;
        }
        res.set_content(body, "application/json; charset=utf-8");
    });

    svr.Get(R"(/api/player/quiz-packs/([^/]+)/download)", [&o, &pub, tls, &port](const httplib::Request& req,
                                                                                 httplib::Response& res) {
        std::string id = req.matches[1];
        if (!qv::is_safe_pack_id(id)) return sendError(res, 404, "No pack is published under that id.");
        std::string name = id + ".qvquiz";
        auto file = std::make_shared<OpenFile>();
        file->fd = ::open((o.root + "/packs/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode))
            return sendError(res, 404, "The pack " + id + " is not published.");
        std::optional<std::string> version;
        auto cat = pub.catalogue();
        if (auto it = cat->versions.find(id); it != cat->versions.end()) version = it->second;
        if (!version) version = manifestVersion(o.root + "/packs/" + name);
        if (!version || !qv::isSafePackVersion(*version)) {
            logLine("error: packs/" + name +
                    " has no usable version (catalogue entry or manifest packVersion)");
            return sendError(res, 404, "The pack " + id + " is not published.");
        }
        // The digest belongs to this very descriptor, so it always matches the bytes sent.
        std::string digest = pub.digests().digestOf(name, file->fd, stampOf(st));
        if (digest.empty()) return sendError(res, 500, "The pack " + id + " could not be read.");
        res.set_header("x-content-sha256", digest);
        res.set_header("x-pack-version", *version);
        res.set_header("ETag", "\"" + digest + "\"");
        res.set_header("Cache-Control", "no-cache");
        res.set_header("Content-Disposition", "attachment; filename=\"" + id + "-" + *version + ".qvquiz\"");
        if (req.has_header("If-None-Match") &&
            matchesTag(req.get_header_value("If-None-Match"), "\"" + digest + "\"")) {
            res.status = 304;
            return;
        }
        streamFile(res, file, static_cast<std::uint64_t>(st.st_size), "application/octet-stream");
    });

    svr.Get("/api/v1/app-releases/latest",
            [&o, &pub, tls, &port](const httplib::Request& req, httplib::Response& res) {
                std::string platform = req.get_param_value("platform"), arch = req.get_param_value("arch"),
                            current = req.get_param_value("currentVersion");
                if (platform.empty() || arch.empty() || current.empty())
                    return sendError(res, 400, "The request needs platform, arch and currentVersion.");
                if (!isReleaseVersion(current))
                    return sendError(res, 400, "The currentVersion must be three numbers such as 1.0.4.");
                sendJson(res, 200, latestReleaseAnswer(*pub.releases(), platform, arch, current));
            });

    svr.Get(R"(/covers/(.+))", [&o, &pub, tls, &port](const httplib::Request& req, httplib::Response& res) {
        static const std::regex safe(R"(^[A-Za-z0-9._~-]+(/[A-Za-z0-9._~-]+)*$)");
        std::string rel = req.matches[1];
        const char* type = coverType(rel);
        if (!std::regex_match(rel, safe) || rel.find("..") != std::string::npos || !type) {
            res.status = 404;
            return;
        }
        auto file = std::make_shared<OpenFile>();
        file->fd = ::open((o.root + "/covers/" + rel).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            res.status = 404;
            return;
        }
        res.set_header("Cache-Control", "public, max-age=3600");
        streamFile(res, file, static_cast<std::uint64_t>(st.st_size), type);
    });

    svr.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Quorvane pack service\n", "text/plain; charset=utf-8");
    });

    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::string bytes = res.has_header("Content-Length") ? res.get_header_value("Content-Length")
                                                             : std::to_string(res.body.size());
        logLine(req.remote_addr + " " + req.method + " " + req.path + " " + std::to_string(res.status) + " " +
                bytes);
    });
}

// Why binding failed, found by trying the same bind ourselves.
std::string bindFailure(const Options& o) {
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
    if (rc == 0 || err == EADDRINUSE) return "Port " + port + " on " + o.host + " is already in use.";
    if (err == EACCES) return "Port " + port + " on " + o.host + " needs more privileges than this user has.";
    if (err == EADDRNOTAVAIL) return "The address " + o.host + " does not belong to this machine.";
    return "Port " + port + " on " + o.host + " cannot be listened on (" + std::strerror(err) + ").";
}

}  // namespace

int main(int argc, char** argv) {
    Options opts = parseArgs(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);

    Published published(opts);
    published.loadAtStart();

    const bool tls = !opts.cert.empty();
    std::unique_ptr<httplib::Server> server;
    if (tls) {
        auto ssl = std::make_unique<httplib::SSLServer>(opts.cert.c_str(), opts.key.c_str());
        if (!ssl->is_valid())
            die("The certificate " + opts.cert + " or the key " + opts.key + " could not be loaded.");
        server = std::move(ssl);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // SO_REUSEADDR only: httplib's default adds SO_REUSEPORT, which would let a second instance
    // silently share a port that is already taken instead of saying so.
    server->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->set_keep_alive_timeout(15);
    server->set_write_timeout(60);
    server->set_read_timeout(30);

    int port = opts.port;
    routes(*server, opts, published, tls, port);

    if (opts.port == 0) {
        port = server->bind_to_any_port(opts.host);
        if (port < 0) die(bindFailure(opts));
    } else if (!server->bind_to_port(opts.host, opts.port)) {
        die(bindFailure(opts));
    }
    published.hashPackages();

    // SIGINT and SIGTERM stop the server cleanly from a thread of its own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server->stop();
    }).detach();

    std::cout << "Listening on " << (tls ? "https" : "http") << "://" << shownHost(opts.host) << ":" << port
              << std::endl;
    bool ok = server->listen_after_bind();
    return ok ? 0 : 1;
}
