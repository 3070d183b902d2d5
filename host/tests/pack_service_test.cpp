// The reference pack service as its clients see it: the built binary on 127.0.0.1, over a
// published folder whose packages the tests build with quorvane-pack.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/pack_download.h"
#include "core/sha256.h"
#include "engine_fixtures.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using qv::testing::readAll;

// QV_BUILD_DIR must be defined by the build as a string literal, and both programs must already be
// built there. The service is executed by this exact path, and the pack tool is called through the
// shell.
const std::string kService = std::string(QV_BUILD_DIR) + "/quorvane-pack-service";
const std::string kPackTool = std::string(QV_BUILD_DIR) + "/quorvane-pack";

// Truncates and rewrites the file in place. The temporary stream is destroyed at the end of the
// statement, which flushes and closes it, so the text is on disk for other processes when this
// returns. A service reading at the same moment could see half a file; publish() avoids that.
void writeAll(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Written beside and renamed into place, as the README tells publishers to.
void publish(const fs::path& p, const std::string& text) {
    // The .new file sits in the same folder, so the rename stays within one file system and
    // replaces the target in one step. A running service finds either the old text or the new one.
    writeAll(p.string() + ".new", text);
    fs::rename(p.string() + ".new", p);
}

// A status of -1 means no exit code is known: the process is still running, was never started, or
// was ended by a signal.
struct Exit {
    int status = -1;
    std::string out, err;
};

// The service as a child process; it gets SIGTERM when the test process ends, whatever happens.
class Service {
public:
    // Starts and waits for "Listening on URL". On a failed start `base` stays empty and
    // `exited` holds the status and output.
    Service(const std::vector<std::string>& args, const fs::path& log) {
        // If the pipe cannot be made, nothing has been started: base stays empty, pid_ stays -1,
        // and the destructor has nothing to stop or close.
        int out[2];
        if (pipe(out) != 0) return;
        // Everything the child needs is made before fork: after it, only plain system calls.
        std::vector<char*> argv{const_cast<char*>(kService.c_str())};
        // The pointers borrow the strings in args, which live until the constructor returns. The
        // const_cast only satisfies the signature of execv, which does not write to them.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string logPath = log.string();
        pid_ = fork();
        if (pid_ == 0) {
            // The destructor does not run if the test process crashes, so the kernel is asked to
            // send the signal. The setting survives the execv below.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Standard output goes into the pipe, where the parent waits for the address, and
            // standard error goes to the log file. O_TRUNC empties the log at each start, so a
            // test reads just what the latest service on that path wrote.
            dup2(out[1], 1);
            int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            execv(kService.c_str(), argv.data());
            // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied
            // from the parent, which exit would run and flush a second time; 127 then shows up as
            // exited.status.
            _exit(127);
        }
        // The parent must drop its own write end. Otherwise read would not report end of file when
        // the child dies, and a failed start would take the full 60 seconds.
        close(out[1]);
        std::string text;
        char buf[512];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            // The 200 ms limit brings the loop back to its deadline check even when the child
            // prints nothing. A timeout and an interrupted poll are both simply tried again.
            if (poll(&p, 1, 200) <= 0) continue;
            ssize_t n = read(out[0], buf, sizeof buf);
            // End of file before a newline means the child has closed its output, normally because
            // it has ended.
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        // The read end stays open for as long as the service lives; if it were closed, a later
        // write by the service to standard output would raise SIGPIPE.
        stdout_ = out[0];
        const std::string prefix = "Listening on ";
        if (text.rfind(prefix, 0) == 0) {
            base = text.substr(prefix.size(), text.find('\n') - prefix.size());
        } else {
            int status = 0;
            // The child is reaped before the log is read, so its error text is complete by then.
            // This branch also serves runs that end normally, such as --help.
            waitpid(pid_, &status, 0);
            // A reaped process id may be given to another process, so it is forgotten here and the
            // destructor will not signal it.
            pid_ = -1;
            exited.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Holds what arrived up to the read that brought the first newline, which can be less
            // than the whole output of a program that prints several lines.
            exited.out = text;
            exited.err = readAll(log);
        }
    }
    // Waiting after the signal means the process is gone and its port released when the destructor
    // returns. A Service local to a test ends with the test body, before TearDown removes the
    // folder it serves.
    ~Service() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) close(stdout_);
    }
    // A copy would signal the same process and close the same descriptor twice.
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    int port() const { return std::atoi(base.substr(base.rfind(':') + 1).c_str()); }

    std::string base;
    Exit exited;

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
};

// A complete entry that the service accepts, so a test can spoil a single field and know which one
// caused the error. isFeatured and featuredRank belong together: a featured entry without a rank
// is refused at start-up.
Json entry(const std::string& id, const std::string& version) {
    return Json{{"packId", id},
                {"packVersion", version},
                {"name", "Tiny Pack"},
                {"description", "One sum for a test."},
                {"author", "Quorvane"},
                {"category", "Maths"},
                {"difficulty", "Easy"},
                {"audience", {"All Ages"}},
                {"tags", {"sums"}},
                {"questionCount", 1},
                {"roundCount", 1},
                {"coverUrl", "covers/" + id + ".png"},
                {"etsyUrl", "https://www.etsy.com/listing/1/tiny"},
                {"isFeatured", true},
                {"featuredRank", 1},
                {"publishedAt", "2026-03-01T18:00:00Z"}};
}

struct PackService : ::testing::Test {
    qv::testing::TempDir scratch;
    fs::path tmp, root;

    void SetUp() override {
        tmp = scratch.path();
        root = tmp / "published";
        fs::create_directories(root / "packs");
        fs::create_directories(root / "covers");
        buildPack("tiny-pack", "1.2.0", "Two plus two?");
        buildPack("unlisted-pack", "3.1.0", "Three plus three?");
        writeAll(root / "covers/tiny-pack.png", "\x89PNG\r\n\x1a\n not really a picture");
        Json catalogue = {{"schemaVersion", 1},
                          {"packs", {entry("tiny-pack", "1.2.0"), entry("gone-pack", "1.0.0")}}};
        catalogue["packs"][1]["isFeatured"] = false;
        catalogue["packs"][1]["featuredRank"] = nullptr;
        writeAll(root / "catalogue.json", catalogue.dump(2));
        writeAll(root / "releases.json", R"({"releases": [
          {"platform": "linux", "arch": "x86_64", "version": "1.0.5", "required": true,
           "title": "Safer downloads", "downloadPageUrl": "https://quorvane.com/download/linux"},
          {"platform": "linux", "arch": "x86_64", "version": "1.1.0", "required": false,
           "title": "Faster installs", "downloadPageUrl": "https://quorvane.com/download/linux"},
          {"platform": "windows", "arch": "x86_64", "version": "1.0.4",
           "title": "Current", "downloadPageUrl": "https://quorvane.com/download/windows"}]})");
    }

    // A real package, built the way publishers build theirs.
    void buildPack(const std::string& id, const std::string& version, const std::string& question) {
        // The sources lie beside the published folder, not inside it. Building the same id again
        // overwrites both the sources and the package, which is how a test republishes a pack.
        fs::path src = tmp / ("src-" + id);
        fs::create_directories(src);
        writeAll(src / "manifest.json", Json{{"formatVersion", 1},
                                             {"id", id},
                                             {"packVersion", version},
                                             {"name", "Pack " + id},
                                             {"type", "qvquiz"}}
                                            .dump(2));
        writeAll(src / "quiz.json", Json{{"name", "Pack " + id},
                                         {"questions",
                                          {{{"round", 1},
                                            {"type", "text"},
                                            {"category", "Maths"},
                                            {"question", question},
                                            {"answer", "It adds up"},
                                            {"media", ""},
                                            {"options", {"", "", "", ""}}}}}}
                                        .dump(2));
        // The command passes through the shell without quoting, so ids and the temporary path must
        // stay free of spaces and shell characters.
        std::string cmd = kPackTool + " build " + src.string() + " -o " +
                          (root / "packs" / (id + ".qvquiz")).string() + " >/dev/null 2>&1";
        // A failed ASSERT returns from buildPack only; the calling function carries on with the
        // test marked as failed.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // Port 0 lets the system choose a free port, so the address is known only from the service's
    // own output. A failed start is an EXPECT because ASSERT cannot be used in a function that
    // returns a value; the message carries the service's error text.
    std::unique_ptr<Service> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--root", root.string(), "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto s = std::make_unique<Service>(args, tmp / "service.log");
        EXPECT_FALSE(s->base.empty()) << s->exited.err;
        return s;
    }

    // Runs the host's own downloader, verification included, against the service. It returns the
    // bytes of the saved file, or "error: " and the message, so one EXPECT_EQ can check either
    // outcome. caFile matters for HTTPS with a certificate the system does not know.
    std::string download(const Service& s, const std::string& id, const std::string& caFile = {}) {
        qv::DownloadSettings settings;
        settings.baseUrl = s.base;
        settings.localDataDir = (tmp / "data").string();
        settings.caFile = caFile;
        try {
            return readAll(qv::downloadOwnedPack(id, settings));
        } catch (const qv::DownloadError& e) {
            return std::string("error: ") + e.what();
        }
    }
};

// The service writes its log when it has nothing else to do: the log once it holds `text`.
std::string logHolding(const fs::path& log, const std::string& text) {
    std::string content;
    for (int i = 0; i < 40; ++i) {
        content = readAll(log);
        if (content.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return content;
}

// Speaks plain HTTP to the port, whatever scheme base has. The result is false when no answer
// came, so it must be checked before it is dereferenced.
httplib::Result get(const Service& s, const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", s.port());
    return client.Get(path.c_str(), headers);
}

}  // namespace

TEST_F(PackService, ServesTheCatalogueWithAStrongEntityTagAndRevalidates) {
    auto s = start();
    auto first = get(*s, "/api/v1/catalogue/packs");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const std::string etag = first->get_header_value("ETag");
    ASSERT_GE(etag.size(), 3u);
    EXPECT_EQ(etag.front(), '"');  // strong: no W/ prefix
    Json body = Json::parse(first->body);
    EXPECT_EQ(body["schemaVersion"], 1);
    EXPECT_EQ(body["packs"][0]["packId"], "tiny-pack");
    EXPECT_EQ(body["packs"][0]["coverUrl"], s->base + "/covers/tiny-pack.png");  // same origin as the service

    struct Case {
        std::string ifNoneMatch;
        int status;
    };
    const Case cases[] = {{etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"\"other\"", 200}};
    for (const auto& c : cases) {
        auto r = get(*s, "/api/v1/catalogue/packs", {{"If-None-Match", c.ifNoneMatch}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.ifNoneMatch;
        EXPECT_EQ(r->get_header_value("ETag"), etag);
        if (c.status == 304) {
            EXPECT_EQ(r->body, "");
        }
    }

    // A published change is a new catalogue with a new tag; a broken edit keeps the last valid one.
    body = Json::parse(readAll(root / "catalogue.json"));
    body["packs"][0]["name"] = "Tiny Pack, Revised";
    publish(root / "catalogue.json", body.dump());
    auto changed = get(*s, "/api/v1/catalogue/packs", {{"If-None-Match", etag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), etag);
    EXPECT_EQ(Json::parse(changed->body)["packs"][0]["name"], "Tiny Pack, Revised");

    publish(root / "catalogue.json", "{\"schemaVersion\": 1, \"packs\": [");
    auto kept = get(*s, "/api/v1/catalogue/packs");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 200);
    EXPECT_EQ(kept->body, changed->body);
    ASSERT_TRUE(get(*s, "/api/v1/catalogue/packs"));
    std::string log = logHolding(tmp / "service.log", "The last valid catalogue is still served.");
    size_t said = log.find("is not valid: it is not JSON. The last valid catalogue is still served.");
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("is not valid", said + 1), std::string::npos) << "said once, not per request";

    auto cover = get(*s, "/covers/tiny-pack.png");
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->status, 200);
    EXPECT_EQ(cover->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(cover->body, readAll(root / "covers/tiny-pack.png"));
    for (const char* path :
         {"/covers/../catalogue.json", "/covers/%2e%2e/catalogue.json", "/covers/missing.png"}) {
        auto r = get(*s, path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << path;
    }
}

// Answers come from the files as they are at the moment of the request, however an edit is made:
// written in place, renamed over, removed and put back, the releases as well as the catalogue.
TEST_F(PackService, EveryEditIsAnsweredAtOnce) {
    auto s = start({"--workers", "3"});
    const Json original = Json::parse(readAll(root / "catalogue.json"));
    auto nameServed = [&] {
        auto r = get(*s, "/api/v1/catalogue/packs");
        return r && r->status == 200 ? Json::parse(r->body)["packs"][0]["name"].get<std::string>() : "";
    };
    for (int round = 0; round < 12; ++round) {
        Json c = original;
        const std::string name = "Tiny Pack, edit " + std::to_string(round);
        c["packs"][0]["name"] = name;
        switch (round % 3) {
            case 0: publish(root / "catalogue.json", c.dump()); break;
            case 1: writeAll(root / "catalogue.json", c.dump()); break;
            case 2:
                fs::remove(root / "catalogue.json");
                writeAll(root / "catalogue.json", c.dump());
                break;
        }
        // Each worker is asked, so none of them answers from a catalogue it missed the edit of.
        for (int ask = 0; ask < 6; ++ask) ASSERT_EQ(nameServed(), name) << "round " << round;
    }
    const std::string query = "/api/v1/app-releases/latest?platform=linux&arch=x86_64&currentVersion=1.1.0";
    EXPECT_EQ(Json::parse(get(*s, query)->body)["updateAvailable"], false);
    publish(root / "releases.json",
            R"({"releases": [{"platform": "linux", "arch": "x86_64", "version": "1.2.0",
        "title": "Newer", "downloadPageUrl": "https://quorvane.com/download/linux"}]})");
    for (int ask = 0; ask < 6; ++ask) EXPECT_EQ(Json::parse(get(*s, query)->body)["latestVersion"], "1.2.0");
}

TEST_F(PackService, AllowsTheAppsOriginAndConfiguredOnesOnly) {
    auto s = start({"--allow-origin", "http://127.0.0.1:4260"});
    struct Case {
        const char* origin;
        const char* allowed;
    };
    // An empty allowed value means the header is absent. The last origin differs from the
    // configured one only in its port, which is part of an origin.
    const Case cases[] = {
        {"quorvane://localhost", "quorvane://localhost"},
        {"http://127.0.0.1:4260", "http://127.0.0.1:4260"},
        {"https://evil.example", ""},
        {"http://127.0.0.1:4261", ""},
    };
    for (const auto& c : cases) {
        auto r = get(*s, "/api/v1/catalogue/packs", {{"Origin", c.origin}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), c.allowed) << c.origin;
        // Expected for refused origins too: the answer depends on Origin, so a shared cache must
        // not hand one origin's copy to another.
        EXPECT_EQ(r->get_header_value("Vary"), "Origin");
    }
    auto plain = get(*s, "/api/player/quiz-packs/tiny-pack/download", {{"Origin", "quorvane://localhost"}});
    ASSERT_TRUE(plain);
    // A page's script can read these response headers from another origin only if they are listed
    // here.
    const std::string exposed = plain->get_header_value("Access-Control-Expose-Headers");
    for (const char* h : {"ETag", "x-content-sha256", "x-pack-version"})
        EXPECT_NE(exposed.find(h), std::string::npos) << h;

    // If-None-Match is not a simple header, so the page's catalogue request is preflighted.
    httplib::Client client("127.0.0.1", s->port());
    auto pre =
        client.Options("/api/v1/catalogue/packs", {{"Origin", "quorvane://localhost"},
                                                   {"Access-Control-Request-Method", "GET"},
                                                   {"Access-Control-Request-Headers", "if-none-match"}});
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 204);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "quorvane://localhost");
    // The search is case-sensitive: the service must answer with this spelling although the
    // request asked in lower case.
    EXPECT_NE(pre->get_header_value("Access-Control-Allow-Headers").find("If-None-Match"), std::string::npos);
}

TEST_F(PackService, DownloadsPassTheHostsVerification) {
    auto s = start();
    EXPECT_EQ(download(*s, "tiny-pack"), readAll(root / "packs/tiny-pack.qvquiz"));
    EXPECT_TRUE(fs::exists(tmp / "data/pack-downloads/tiny-pack-1.2.0.qvquiz"));  // the catalogue's version
    EXPECT_EQ(download(*s, "unlisted-pack"), readAll(root / "packs/unlisted-pack.qvquiz"));
    EXPECT_TRUE(fs::exists(tmp / "data/pack-downloads/unlisted-pack-3.1.0.qvquiz"));  // its manifest's
    EXPECT_EQ(download(*s, "gone-pack"), "error: The published quiz file is currently unavailable.");

    auto r = get(*s, "/api/player/quiz-packs/tiny-pack/download");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("x-content-sha256"),
              qv::sha256Hex(readAll(root / "packs/tiny-pack.qvquiz")));
    EXPECT_EQ(r->get_header_value("x-pack-version"), "1.2.0");
    // An escaped slash is refused by the server library itself (400), before any route runs.
    for (auto [path, status] : std::initializer_list<std::pair<const char*, int>>{
             {"/api/player/quiz-packs/..%2Fcatalogue.json/download", 400},
             {"/api/player/quiz-packs/Tiny-Pack/download", 404},
             {"/api/player/quiz-packs/tiny--pack/download", 404}}) {
        auto bad = get(*s, path);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, status) << path;
        EXPECT_EQ(bad->body.find("PK"), std::string::npos) << path;
    }

    // One log line per request.
    std::string log = logHolding(tmp / "service.log", "gone-pack/download 404");
    EXPECT_NE(log.find("GET /api/player/quiz-packs/tiny-pack/download 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /api/player/quiz-packs/gone-pack/download 404"), std::string::npos) << log;
}

TEST_F(PackService, DigestsAreCachedBesideThePackagesAndFollowEveryChange) {
    const fs::path package = root / "packs/tiny-pack.qvquiz", cache = root / "packs/.digests.json";
    {
        auto s = start();
        // No request has been made yet, so the digests are already written when the service
        // announces its address.
        Json cached = Json::parse(readAll(cache));
        EXPECT_EQ(cached["files"]["tiny-pack.qvquiz"]["sha256"], qv::sha256Hex(readAll(package)));

        // A republished package is hashed again before it is served.
        buildPack("tiny-pack", "1.2.0", "Two plus two, revised and longer?");
        // The rebuilt pack keeps its id and version 1.2.0, so the service has to notice the change
        // from the file itself. The cache on disk is brought up to date as well, as the next check
        // shows.
        EXPECT_EQ(download(*s, "tiny-pack"), readAll(package));
        EXPECT_EQ(Json::parse(readAll(cache))["files"]["tiny-pack.qvquiz"]["sha256"],
                  qv::sha256Hex(readAll(package)));
    }
    // An entry whose size and time still match is trusted without reading the package (shown
    // here with a planted wrong digest, which the host then refuses)...
    Json cached = Json::parse(readAll(cache));
    // Sixty-four hex digits, the length of a SHA-256, so the entry keeps its form and just its
    // value is wrong. The first service has ended with its block, so nothing rewrites the file
    // before the next start.
    cached["files"]["tiny-pack.qvquiz"]["sha256"] = std::string(64, '0');
    writeAll(cache, cached.dump());
    {
        auto s = start();
        EXPECT_EQ(download(*s, "tiny-pack"), "error: The downloaded quiz pack failed its integrity check.");
        // ...and a new modification time alone makes it hashed again.
        timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 5}};
        // UTIME_OMIT leaves the access time alone; the modification time becomes 1700000000
        // seconds and 5 nanoseconds. Content and size stay as they were, so the time is the sole
        // sign of change.
        ASSERT_EQ(utimensat(AT_FDCWD, package.c_str(), times, 0), 0);
        EXPECT_EQ(download(*s, "tiny-pack"), readAll(package));
    }
}

// Behind a proxy or CDN several instances serve one folder: with the same public address their
// answers are byte for byte the same, entity tags included.
TEST_F(PackService, InstancesOnOneFolderAnswerAlike) {
    // Without a common public address each instance would put its own port into coverUrl, and the
    // bodies and tags would differ. The trailing slash must not be doubled: the cover address
    // expected below has a single one.
    const std::vector<std::string> shared = {"--public-url", "https://packs.example.com/"};
    auto a = start(shared);
    auto b = start(shared);
    auto ca = get(*a, "/api/v1/catalogue/packs"), cb = get(*b, "/api/v1/catalogue/packs");
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(ca->body, cb->body);
    EXPECT_EQ(ca->get_header_value("ETag"), cb->get_header_value("ETag"));
    EXPECT_EQ(Json::parse(ca->body)["packs"][0]["coverUrl"],
              "https://packs.example.com/covers/tiny-pack.png");
    // A tag one instance gave is current at the other.
    auto revalidated = get(*b, "/api/v1/catalogue/packs", {{"If-None-Match", ca->get_header_value("ETag")}});
    ASSERT_TRUE(revalidated);
    EXPECT_EQ(revalidated->status, 304);
    auto da = get(*a, "/api/player/quiz-packs/tiny-pack/download"),
         db = get(*b, "/api/player/quiz-packs/tiny-pack/download");
    ASSERT_TRUE(da && db);
    EXPECT_EQ(da->get_header_value("x-content-sha256"), db->get_header_value("x-content-sha256"));
    EXPECT_EQ(da->body, db->body);
}

TEST_F(PackService, AnnouncesTheNewestReleaseOfTheTarget) {
    auto s = start();
    struct Case {
        const char* query;
        bool update;
        const char* latest;
        bool required;
    };
    // An update is required when a release newer than the client's is required, even if the newest
    // is not: 1.0.4 skips 1.0.5, while 1.0.5 has nothing required ahead of it. The pre-release
    // 1.1.0-rc.1 sorts before 1.1.0. A target without releases gets its own version back as the
    // latest.
    const Case cases[] = {
        {"platform=linux&arch=x86_64&currentVersion=1.0.4", true, "1.1.0", true},  // skips a required 1.0.5
        {"platform=linux&arch=x86_64&currentVersion=1.0.5", true, "1.1.0", false},
        {"platform=linux&arch=x86_64&currentVersion=1.1.0-rc.1", true, "1.1.0", false},
        {"platform=linux&arch=x86_64&currentVersion=1.1.0", false, "1.1.0", false},
        {"platform=windows&arch=x86_64&currentVersion=1.0.4", false, "1.0.4", false},
        {"platform=macos&arch=aarch64&currentVersion=1.0.4", false, "1.0.4", false},
    };
    for (const auto& c : cases) {
        auto r = get(*s, std::string("/api/v1/app-releases/latest?") + c.query);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << c.query;
        Json a = Json::parse(r->body);
        EXPECT_EQ(a["updateAvailable"], c.update) << c.query;
        EXPECT_EQ(a["latestVersion"], c.latest) << c.query;
        EXPECT_EQ(a["required"], c.required) << c.query;
        // Holds for macos too, which has no release, so a client can read both fields as text
        // without a null check.
        EXPECT_TRUE(a["title"].is_string() && a["downloadPageUrl"].is_string());
    }
    EXPECT_EQ(
        Json::parse(get(*s, "/api/v1/app-releases/latest?platform=linux&arch=x86_64&currentVersion=1.0.4")
                        ->body)["downloadPageUrl"],
        "https://quorvane.com/download/linux");
    // A missing version and one that is not a version number are the caller's errors, answered
    // with 400 and not with "no update".
    for (const char* q : {"platform=linux&arch=x86_64", "platform=linux&arch=x86_64&currentVersion=one"})
        EXPECT_EQ(get(*s, std::string("/api/v1/app-releases/latest?") + q)->status, 400) << q;
}

// A raw client connection to the service, for clients that misbehave.
class Raw {
public:
    explicit Raw(int port, const char* from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Raw() {
        if (fd_ >= 0) ::close(fd_);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    void send(const std::string& text) { (void)!::write(fd_, text.data(), text.size()); }
    // Whether the service closed the connection within `ms` (bytes it sent first are read away).
    bool closedWithin(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return true;
        }
        return false;
    }
    bool connected = false;

private:
    int fd_ = -1;
};

TEST_F(PackService, SlowAndIdleClientsNeverHoldUpTheOthers) {
    auto s = start();
    // Half-sent heads (slowloris), connections that send nothing, and downloads nobody reads.
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<Raw>(s->port()));
        slow.back()->send("GET /api/v1/catalogue/packs HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    for (int i = 0; i < 20; ++i) slow.push_back(std::make_unique<Raw>(s->port()));
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<Raw>(s->port()));
        slow.back()->send(
            "GET /api/player/quiz-packs/tiny-pack/download HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    for (auto& r : slow) ASSERT_TRUE(r->connected);
    // Every one of them at once, and still the catalogue comes straight back, on fresh and on
    // reused connections.
    httplib::Client client("127.0.0.1", s->port());
    client.set_read_timeout(2, 0);
    client.set_keep_alive(true);
    for (int i = 0; i < 20; ++i) {
        auto r = client.Get("/api/v1/catalogue/packs");
        ASSERT_TRUE(r) << "request " << i;
        EXPECT_EQ(r->status, 200);
    }
}

TEST_F(PackService, ClosesConnectionsThatSendNoHeadAndLimitsEachClient) {
    auto s = start({"--header-timeout", "1", "--max-per-client", "3"});
    {
        Raw idle(s->port()), halfHead(s->port());
        halfHead.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        EXPECT_TRUE(idle.closedWithin(4000));
        EXPECT_TRUE(halfHead.closedWithin(1000));
    }
    // A keep-alive connection left idle after its answer goes the same way.
    Raw reused(s->port());
    reused.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(reused.closedWithin(4000));

    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Raw>(s->port()));
    for (auto& h : held) h->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // counted from their head on
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Raw fourth(s->port());
    fourth.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(fourth.closedWithin(500));
    // Another address is another client.
    Raw other(s->port(), "127.0.0.2");
    other.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(other.closedWithin(3000));
    std::string log = logHolding(tmp / "service.log", "127.0.0.2 GET / 200");
    EXPECT_NE(log.find("127.0.0.2 GET / 200"), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1 connection refused"), std::string::npos) << log;
}

// The limits hold for the service as a whole: its workers each accept a share of the
// connections, and a connection that ends stops counting, whoever ended it and however.
TEST_F(PackService, LimitsHoldAcrossWorkersAndEndedConnectionsStopCounting) {
    auto s = start(
        {"--workers", "4", "--max-per-client", "6", "--max-connections", "9", "--header-timeout", "30"});
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    auto holdFrom = [&](const char* from, int n) {
        std::vector<std::unique_ptr<Raw>> held;
        for (int i = 0; i < n; ++i) {
            held.push_back(std::make_unique<Raw>(s->port(), from));
            held.back()->send(head);  // a head that never ends: the connection stays open and counted
        }
        return held;
    };
    auto refused = [&](const char* from) {
        Raw extra(s->port(), from);
        extra.send(head + "\r\n");
        return extra.closedWithin(700);
    };
    {
        auto first = holdFrom("127.0.0.1", 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (auto& h : first) EXPECT_FALSE(h->closedWithin(50));
        EXPECT_TRUE(refused("127.0.0.1"));  // seventh from one address, whichever worker takes it
        auto second = holdFrom("127.0.0.2", 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(refused("127.0.0.3"));  // the tenth in all
    }
    // All closed by their clients: twenty connections one after another from one address are
    // all answered, both those the client closes while kept alive and those closed after one answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int i = 0; i < 20; ++i) {
        httplib::Client client("127.0.0.1", s->port());
        client.set_keep_alive(i % 2 == 0);
        auto r = client.Get("/");
        ASSERT_TRUE(r) << "connection " << i;
        EXPECT_EQ(r->status, 200) << "connection " << i;
        if (i % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

TEST_F(PackService, AnswersByteRanges) {
    auto s = start();
    const std::string whole = readAll(root / "packs/tiny-pack.qvquiz");
    const std::string size = std::to_string(whole.size());
    const std::string path = "/api/player/quiz-packs/tiny-pack/download";
    struct Case {
        std::string range;
        int status;
        std::string body, contentRange;
    };
    const Case cases[] = {
        {"bytes=0-9", 206, whole.substr(0, 10), "bytes 0-9/" + size},
        {"bytes=10-", 206, whole.substr(10), "bytes 10-" + std::to_string(whole.size() - 1) + "/" + size},
        {"bytes=-5", 206, whole.substr(whole.size() - 5),
         "bytes " + std::to_string(whole.size() - 5) + "-" + std::to_string(whole.size() - 1) + "/" + size},
        {"bytes=5-999999999", 206, whole.substr(5),
         "bytes 5-" + std::to_string(whole.size() - 1) + "/" + size},
        {"bytes=" + size + "-", 416, "", "bytes */" + size},
        {"bytes=-0", 416, "", "bytes */" + size},
        {"bytes=0-1,4-5", 200, whole, ""},  // several ranges: the whole body
        {"bytes=9-3", 200, whole, ""},      // not a range at all
        {"lines=1-2", 200, whole, ""},
    };
    for (const auto& c : cases) {
        auto r = get(*s, path, {{"Range", c.range}});
        ASSERT_TRUE(r) << c.range;
        EXPECT_EQ(r->status, c.status) << c.range;
        EXPECT_EQ(r->body, c.body) << c.range;
        EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange) << c.range;
    }
}

TEST_F(PackService, ServesHttpsWithTheGivenCertificate) {
    const auto [cert, key] = qv::testing::selfSignedCertificate(tmp);
    auto s = start({"--cert", cert.string(), "--key", key.string()});
    EXPECT_EQ(s->base.rfind("https://127.0.0.1:", 0), 0u) << s->base;
    EXPECT_EQ(download(*s, "tiny-pack", cert.string()), readAll(root / "packs/tiny-pack.qvquiz"));
}

TEST_F(PackService, StartUpErrorsAreOneSentenceEach) {
    // Must stay alive to the end of the test, because one case below tries to take its port.
    auto running = start();
    // Copies the valid catalogue, applies one change and writes it to a new folder of its own,
    // which it returns. That folder has no packages, covers or releases. root is left untouched,
    // so the cases do not affect each other.
    auto withCatalogue = [&](const std::function<void(Json&)>& change) {
        Json c = Json::parse(readAll(root / "catalogue.json"));
        change(c);
        fs::path dir = tmp / ("variant-" + std::to_string(std::rand()));
        fs::create_directories(dir);
        writeAll(dir / "catalogue.json", c.dump());
        return dir.string();
    };
    const std::string missing = (tmp / "nowhere").string();
    fs::create_directories(tmp / "empty");
    // The catalogue is left valid here, so the faulty releases.json added next is what stops the
    // service.
    const std::string badReleases = withCatalogue([](Json&) {});
    writeAll(fs::path(badReleases) / "releases.json", R"({"releases": [{"platform": "linux"}]})");
    const std::string catalogueFile = "The catalogue file ";
    // starts must match the beginning of the error text, while contains may stand anywhere in it;
    // an empty contains is not checked.
    struct Case {
        std::vector<std::string> args;
        std::string starts, contains;
    };
    // Entries are counted from 1 in the messages, so packs[1] is reported as entry 2. The name of
    // 161 characters is one over the limit of 160. The variant folders are written while this
    // array is built, before the first case runs.
    const Case cases[] = {
        {{"--root", missing}, "The published folder " + missing + " does not exist.", ""},
        {{"--root", (tmp / "empty").string()},
         "The published folder " + (tmp / "empty").string() + " has no catalogue file catalogue.json.",
         ""},
        {{"--root", withCatalogue([](Json& c) { c["schemaVersion"] = 2; })},
         catalogueFile,
         "schemaVersion must be 1."},
        {{"--root", withCatalogue([](Json& c) { c["packs"] = Json::object(); })},
         catalogueFile,
         "packs must be a list."},
        {{"--root", withCatalogue([](Json& c) { c["packs"][1]["packId"] = "tiny-pack"; })},
         catalogueFile,
         "entry 2 (tiny-pack) repeats a packId"},
        {{"--root", withCatalogue([](Json& c) { c["packs"][0]["packId"] = "Tiny-Pack"; })},
         catalogueFile,
         "entry 1 (Tiny-Pack) needs a packId"},
        {{"--root", withCatalogue([](Json& c) { c["packs"][0]["questionCount"] = 0; })},
         catalogueFile,
         "questionCount"},
        {{"--root", withCatalogue([](Json& c) { c["packs"][0]["name"] = std::string(161, 'n'); })},
         catalogueFile,
         "name as a text of at most 160"},
        {{"--root", withCatalogue([](Json& c) { c["packs"][0]["name"] = "   "; })}, catalogueFile, "name"},
        {{"--root", withCatalogue([](Json& c) { c["packs"][0]["featuredRank"] = nullptr; })},
         catalogueFile,
         "featuredRank"},
        {{"--root", withCatalogue([](Json& c) { c["packs"][0]["coverUrl"] = "http://127.0.0.1/x.png"; })},
         catalogueFile,
         "coverUrl"},
        {{"--root", withCatalogue([](Json& c) { c["packs"][0]["etsyUrl"] = "https://notetsy.com/x"; })},
         catalogueFile,
         "etsyUrl"},
        {{"--root", withCatalogue([](Json& c) { c["packs"][0]["packVersion"] = "1.0 final"; })},
         catalogueFile,
         "packVersion"},
        {{"--root", withCatalogue([](Json& c) { c["packs"][0]["publishedAt"] = "yesterday"; })},
         catalogueFile,
         "publishedAt"},
        {{"--root", badReleases}, "The releases file ", "release 1 needs arch"},
        {{"--root", root.string(), "--port", std::to_string(running->port())},
         "Port " + std::to_string(running->port()) + " on 127.0.0.1 is already in use.",
         ""},
        {{"--root", root.string(), "--host", "0.0.0.0"},
         "Plain HTTP is only served on a loopback address",
         ""},
        {{"--root", root.string(), "--cert", (tmp / "none.pem").string(), "--key",
          (tmp / "none.key").string(), "--port", "0"},
         "The certificate ",
         "could not be loaded."},
        {{"--port", "0"}, "The published folder is missing", ""},
    };
    for (const auto& c : cases) {
        // Constructed directly because start() expects success. The log is emptied for each case,
        // so err holds one run's text.
        Service s(c.args, tmp / "failed.log");
        // Reads two arguments, so each case must have at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(s.base, "");
        EXPECT_NE(s.exited.status, 0);
        EXPECT_EQ(s.exited.out, "");
        const std::string& err = s.exited.err;
        EXPECT_EQ(err.rfind(c.starts, 0), 0u) << err;
        if (!c.contains.empty()) {
            EXPECT_NE(err.find(c.contains), std::string::npos) << err;
        }
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;  // one sentence, one line
        // The last character is the newline, so the full stop must be the one before it.
        EXPECT_TRUE(err.size() > 2 && err[err.size() - 2] == '.') << err;
    }

    // Help is not an error: it goes to standard output with status 0. As the text does not begin
    // with the listening line, the constructor waits for the process to end and fills exited.
    Service help({"--help"}, tmp / "help.log");
    EXPECT_EQ(help.exited.status, 0);
    EXPECT_NE(help.exited.out.find("Usage: quorvane-pack-service"), std::string::npos);
}
