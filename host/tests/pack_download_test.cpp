// download_owned_pack against small faulty servers on 127.0.0.1: every refusal answers its own
// sentence and leaves no file behind; verified bodies land under their final name.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "commands/host_commands.h"
#include "core/pack_download.h"
#include "core/sha256.h"
#include "engine_fixtures.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

using qv::testing::readAll;

constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// What the faulty server answers to the download request.
struct Script {
    // Endless: chunks of zeros for as long as the client reads; Huge: a declared 2 GB body of zeros.
    enum class Body { Whole, Chunked, DropHalfway, StallHalfway, Endless, Huge };
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Body mode = Body::Whole;
    int redirects = 0;     // hops through /hop/N before the answer
    int chunkDelayMs = 0;  // a pause before each chunk of a chunked body
};

// The usual good answer for a body: its digest and a version.
Script good(std::string body, std::string version = "1.2.0") {
    Script s;
    s.headers = {{"x-content-sha256", sha256Hex(body)}, {"x-pack-version", std::move(version)}};
    s.body = std::move(body);
    return s;
}

Script withHeader(Script s, const std::string& name, const std::optional<std::string>& value) {
    std::erase_if(s.headers, [&](const auto& h) { return h.first == name; });
    if (value) s.headers.emplace_back(name, *value);
    return s;
}

// A server on 127.0.0.1 that answers as scripted; it stops (releasing a stalled body) when the
// test ends.
class FaultyServer {
public:
    explicit FaultyServer(httplib::Server* server = nullptr) : svr_(server ? server : &own_) {
        svr_->Get(R"(/.*)",
                  [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        port_ = svr_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { svr_->listen_after_bind(); });
        // stop() does nothing before the server runs: a test that sends no request would otherwise
        // leave the listener running and hang its end.
        for (int i = 0; i < 5000 && !svr_->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FaultyServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        svr_->stop();
        thread_.join();
    }
    void script(Script s) {
        std::lock_guard lock(mutex_);
        script_ = std::move(s);
    }
    std::string base(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        Script s;
        {
            std::lock_guard lock(mutex_);
            paths_.push_back(req.path);
            s = script_;
        }
        int hop = req.path.rfind("/hop/", 0) == 0 ? std::atoi(req.path.c_str() + 5) : s.redirects;
        if (hop > 0) {
            res.status = 302;
            res.set_header("Location",
                           redirectTarget_.empty() ? "/hop/" + std::to_string(hop - 1) : redirectTarget_);
            return;
        }
        res.status = s.status;
        for (const auto& [k, v] : s.headers) res.set_header(k, v);
        auto body = std::make_shared<std::string>(s.body);
        const char* type = "application/octet-stream";
        switch (s.mode) {
            case Script::Body::Whole: res.set_content(*body, type); break;
            case Script::Body::Chunked: {
                {
                    std::lock_guard lock(mutex_);
                    maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
                }
                int delay = s.chunkDelayMs;
                res.set_chunked_content_provider(
                    type,
                    [body, delay](size_t offset, httplib::DataSink& sink) {
                        if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                        if (offset < body->size())
                            sink.write(body->data() + offset, std::min<size_t>(4096, body->size() - offset));
                        else
                            sink.done();
                        return true;
                    },
                    [this](bool) {
                        std::lock_guard lock(mutex_);
                        --inFlight_;
                    });
                break;
            }
            case Script::Body::Endless:
            case Script::Body::Huge: {
                auto zeros = std::make_shared<std::string>(64 * 1024, '\0');
                auto provide = [this, zeros](size_t, httplib::DataSink& sink) {
                    if (!sink.write(zeros->data(), zeros->size())) return false;
                    std::lock_guard lock(mutex_);
                    sent_ += zeros->size();
                    return true;
                };
                if (s.mode == Script::Body::Endless)
                    res.set_chunked_content_provider(type, [provide](size_t offset, httplib::DataSink& sink) {
                        return provide(offset, sink);
                    });
                else
                    res.set_content_provider(size_t{2} << 30, type,
                                             [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                                 return provide(offset, sink);
                                             });
                break;
            }
            case Script::Body::DropHalfway:
            case Script::Body::StallHalfway:
                res.set_content_provider(
                    body->size(), type, [this, body, s](size_t offset, size_t, httplib::DataSink& sink) {
                        size_t half = body->size() / 2;
                        if (offset < half) return sink.write(body->data() + offset, half - offset);
                        if (s.mode == Script::Body::StallHalfway) {
                            std::unique_lock lock(mutex_);
                            cv_.wait_for(lock, std::chrono::seconds(120), [this] { return stopping_; });
                        }
                        return false;  // the connection goes down with half the body sent
                    });
                break;
        }
    }

public:
    std::uint64_t sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    int maxInFlight() {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }
    std::string redirectTarget_;  // where the first hop points instead of /hop/N-1

private:
    httplib::Server own_;
    httplib::Server* svr_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    Script script_;
    std::vector<std::string> paths_;
    int inFlight_ = 0, maxInFlight_ = 0;
    std::uint64_t sent_ = 0;
};

struct Download : ::testing::Test {
    qv::testing::TempDir scratch;
    fs::path tmp;
    FaultyServer server;
    DownloadSettings settings;

    void SetUp() override {
        tmp = scratch.path();
        settings.baseUrl = server.base();
        settings.localDataDir = (tmp / "data").string();
    }
    fs::path downloads() const { return tmp / "data" / "pack-downloads"; }

    std::vector<std::string> files() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(downloads(), ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The path on success, or the sentence.
    std::pair<std::string, std::string> run(const std::string& packId = "pub-classics") {
        try {
            return {downloadOwnedPack(packId, settings), ""};
        } catch (const DownloadError& e) {
            return {"", e.what()};
        }
    }
};

}  // namespace

TEST(PackIdRule, AcceptsLowerCaseWordsJoinedBySingleHyphens) {
    const std::string max64(64, 'a');
    for (const std::string& id : {std::string("a"), max64, std::string("pub-quiz-2026"), std::string("9")})
        EXPECT_TRUE(is_safe_pack_id(id)) << id;
    for (const std::string& id :
         {std::string(""), std::string(65, 'a'), std::string("-pub"), std::string("pub-"),
          std::string("pub--quiz"), std::string("Pub"), std::string("pub_quiz"), std::string("pub quiz"),
          std::string("pub/quiz"), std::string(".."), std::string("caf\xc3\xa9")})
        EXPECT_FALSE(is_safe_pack_id(id)) << id;
}

TEST(ServerUrl, TakesTheVariableWhenSetAndStripsEveryTrailingSlash) {
    const std::string fallback(defaultServerUrl());
    EXPECT_EQ(fallback.rfind("https://", 0), 0u);
    struct Case {
        const char* value;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, fallback},
        {"", ""},
        {"///", ""},
        {"http://127.0.0.1:9000//", "http://127.0.0.1:9000"},
        {"https://packs.example.com/base/", "https://packs.example.com/base"},
        {"https://packs.example.com", "https://packs.example.com"},
        {"https://bad\xff.example.com", fallback},  // not valid UTF-8: as if unset
    };
    for (const auto& c : cases)
        EXPECT_EQ(server_url_from(c.value), c.expected) << (c.value ? c.value : "(unset)");

    setenv("QV_SERVER_URL", "https://one.example.com/", 1);
    EXPECT_EQ(server_url(), "https://one.example.com");
    setenv("QV_SERVER_URL", "https://two.example.com", 1);  // read anew on every call
    EXPECT_EQ(server_url(), "https://two.example.com");
    unsetenv("QV_SERVER_URL");
    EXPECT_EQ(server_url(), fallback);
}

TEST_F(Download, AnswersOrRefusesEachResponseAsScripted) {
    const std::string body = "PK\x03\x04 a package body of some length " + std::string(3000, 'q');
    std::string changed = body, added = body + "x", missing = body.substr(0, body.size() - 1);
    changed[100] ^= 1;
    auto servedAs = [&](std::string served) {
        Script s = good(body);
        s.body = std::move(served);
        return s;
    };
    auto upper = sha256Hex(body);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Script chunked = good(body), stall = good(body), drop = good(body);
    chunked.mode = Script::Body::Chunked;
    drop.mode = Script::Body::DropHalfway;
    stall.mode = Script::Body::StallHalfway;
    Script fiveHops = good(body), sixHops = good(body);
    fiveHops.redirects = 5;
    sixHops.redirects = 6;
    auto status = [&](int code) {
        Script s = good(body);
        s.status = code;
        return s;
    };
    const char* integrity = "The downloaded quiz pack failed its integrity check.";
    const char* checksum = "The server did not provide a valid package checksum.";
    const char* version = "The server did not provide a valid package version.";
    const char* notDownloaded = "The quiz pack could not be downloaded. Please try again.";
    const char* interrupted = "The quiz pack download was interrupted.";
    struct Case {
        const char* what;
        Script reply;
        const char* error;
    };  // no error: verified
    const Case cases[] = {
        {"a whole body", good(body), nullptr},
        {"an upper-case digest", withHeader(good(body), "x-content-sha256", upper), nullptr},
        {"a chunked body", chunked, nullptr},
        {"an empty body with the empty digest", good(""), nullptr},
        {"five redirects", fiveHops, nullptr},
        {"one byte changed", servedAs(changed), integrity},
        {"one byte added", servedAs(added), integrity},
        {"one byte missing", servedAs(missing), integrity},
        {"an empty body with the digest of another", servedAs(""), integrity},
        {"63 digits", withHeader(good(body), "x-content-sha256", sha256Hex(body).substr(1)), checksum},
        {"65 digits", withHeader(good(body), "x-content-sha256", sha256Hex(body) + "0"), checksum},
        {"a non-hex digit", withHeader(good(body), "x-content-sha256", "g" + sha256Hex(body).substr(1)),
         checksum},
        {"no digest", withHeader(good(body), "x-content-sha256", std::nullopt), checksum},
        {"a 41-character version", withHeader(good(body), "x-pack-version", std::string(41, '1')), version},
        {"a version with a slash", withHeader(good(body), "x-pack-version", "1.0/2"), version},
        {"a version with a blank", withHeader(good(body), "x-pack-version", "1.0 beta"), version},
        {"no version", withHeader(good(body), "x-pack-version", std::nullopt), version},
        {"status 401", status(401), notDownloaded},
        {"status 402", status(402), notDownloaded},
        {"status 500", status(500), notDownloaded},
        {"status 304", status(304), notDownloaded},
        {"status 404", status(404), "The published quiz file is currently unavailable."},
        {"six redirects", sixHops, notDownloaded},
        {"the connection dropped mid-body", drop, interrupted},
        {"a body that stalls", stall, interrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(downloads());
        server.script(c.reply);
        // A short stall window only where the stall is the point: a busy machine may be slow to answer.
        settings.stallSeconds = c.reply.mode == Script::Body::StallHalfway ? 2 : 30;
        auto [path, error] = run();
        if (!c.error) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(path, (downloads() / "pub-classics-1.2.0.qvquiz").string());
            EXPECT_EQ(readAll(path), c.reply.body);
            EXPECT_EQ(files(), std::vector<std::string>{"pub-classics-1.2.0.qvquiz"});
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(path, "");
            EXPECT_EQ(files(), std::vector<std::string>{});  // neither a temporary nor a package file
        }
    }
}

TEST_F(Download, RefusesBadIdsAndUnusableAddressesBeforeSendingAnything) {
    server.script(good("x"));
    for (const char* id : {"", "Pub", "pub--quiz", "-pub", "../etc", "pub quiz"})
        EXPECT_EQ(run(id).second, "The selected quiz pack is invalid.") << id;
    EXPECT_EQ(server.paths().size(), 0u);

    const char* noConnection = "Could not connect to Quorvane. Check your internet connection and try again.";
    // A port nobody listens on: bind one, note it, close it.
    int closedPort = 0;
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        closedPort = ntohs(addr.sin_port);
        ::close(fd);
    }
    for (const std::string& base :
         {std::string(""), "http://127.0.0.1:" + std::to_string(closedPort), std::string("not an address"),
          std::string("file:///etc"), std::string("ftp://127.0.0.1"),
          // plain http leaves the machine only as https
          std::string("http://example.invalid")}) {
        settings.baseUrl = base;
        EXPECT_EQ(run().second, noConnection) << base;
    }
    EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(Download, RequestsTheDownloadAddressOfTheBase) {
    server.script(good("body"));
    settings.baseUrl = server_url_from((server.base() + "//").c_str());
    EXPECT_EQ(run("pub-classics").second, "");
    EXPECT_EQ(server.paths(), std::vector<std::string>{"/api/player/quiz-packs/pub-classics/download"});
}

TEST_F(Download, LocalFailuresAnswerTheirStepAndLeaveNoTemporaryFile) {
    const std::string body = "package bytes";
    server.script(good(body));
    const std::string temp = "pub-classics-" + sha256Hex(body) + ".part";

    settings.localDataDir = "";
    EXPECT_EQ(run().second, "Failed to locate local application storage.");

    settings.localDataDir = (tmp / "data").string();
    fs::create_directories(tmp / "data");
    std::ofstream(downloads()) << "a file where the folder belongs";
    EXPECT_EQ(run().second, "Failed to prepare the package download folder.");
    fs::remove(downloads());

    fs::create_directories(downloads() / temp / "inside");  // the temporary name is taken by a folder
    EXPECT_EQ(run().second, "Failed to create the temporary package file.");
    fs::remove_all(downloads());

    fs::create_directories(downloads() / "pub-classics-1.2.0.qvquiz" / "inside");  // so is the final name
    EXPECT_EQ(run().second, "The verified quiz pack could not be prepared for installation.");
    EXPECT_FALSE(fs::exists(downloads() / temp));
    fs::remove_all(downloads());

    // A temporary file left by a download abandoned at quit is replaced, not appended to.
    fs::create_directories(downloads());
    std::ofstream(downloads() / temp) << "stale half of an older attempt";
    auto [path, error] = run();
    EXPECT_EQ(error, "");
    EXPECT_EQ(readAll(path), body);
    EXPECT_EQ(files(), std::vector<std::string>{"pub-classics-1.2.0.qvquiz"});
}

// A hostile service cannot fill the disk: the body stops at the cap (or is refused at once when its
// declared length is past it), and nothing of it stays.
TEST_F(Download, BodiesPastTheCapAreStoppedThere) {
    const std::string sentence =
        "The quiz pack is larger than a pack may be (50 MB), so its download was stopped.";
    // Outlives the loop: the later runs below report progress through the same callback.
    std::uint64_t written = 0;
    settings.onProgress = [&](const DownloadProgress& p) { written = p.receivedBytes; };
    for (Script::Body mode : {Script::Body::Endless, Script::Body::Huge}) {
        Script hostile = good("");
        hostile.mode = mode;
        server.script(hostile);
        written = 0;
        EXPECT_EQ(run().second, sentence);
        EXPECT_LE(written, DownloadSettings::kMaxDownloadBytes);
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
    // The declared length was refused before a byte of the body was taken.
    EXPECT_LT(server.sent(), DownloadSettings::kMaxDownloadBytes + 16 * 1024 * 1024);

    // A body just under the cap is still taken.
    settings.maxBytes = 1000;
    server.script(good(std::string(1000, 'p')));
    EXPECT_EQ(run().second, "");
    server.script(good(std::string(1001, 'p')));
    EXPECT_EQ(run().second, sentence);
}

// Temporary files of downloads a kill cut off go at the next start; other files stay.
TEST_F(Download, AbandonedTemporaryFilesGoAtTheNextStart) {
    fs::create_directories(downloads());
    const std::string abandoned = "pub-classics-" + std::string(64, 'a') + ".part";
    for (const std::string& name :
         {abandoned, std::string("notes.part"), std::string("pub-classics-1.0.0.qvquiz")})
        std::ofstream(downloads() / name) << "x";
    removeAbandonedDownloads(settings.localDataDir);
    EXPECT_EQ(files(), (std::vector<std::string>{"notes.part", "pub-classics-1.0.0.qvquiz"}));
}

// A link in place of the download folder is never written through.
TEST_F(Download, ALinkInPlaceOfTheFolderIsRefused) {
    fs::create_directories(tmp / "data");
    fs::create_directories(tmp / "outside");
    fs::create_directory_symlink(tmp / "outside", downloads());
    server.script(good("package bytes"));
    EXPECT_EQ(run().second, "Failed to prepare the package download folder.");
    EXPECT_TRUE(fs::is_empty(tmp / "outside"));
}

TEST_F(Download, TheSamePackTwiceAnswersTheSamePathAndReplacesTheFile) {
    server.script(good("first body"));
    auto first = run();
    server.script(good("second, longer body"));
    auto second = run();
    EXPECT_EQ(first.second, "");
    EXPECT_EQ(second.first, first.first);
    EXPECT_EQ(readAll(second.first), "second, longer body");
    EXPECT_EQ(files(), std::vector<std::string>{"pub-classics-1.2.0.qvquiz"});
}

TEST_F(Download, DownloadsOfOnePackRunOneAfterAnother) {
    // They share both file names: overlapping, one would truncate the other's temporary file.
    Script slow = good(std::string(40 * 4096, 's'));
    slow.mode = Script::Body::Chunked;
    slow.chunkDelayMs = 5;
    server.script(slow);
    std::pair<std::string, std::string> a, b;
    std::thread first([&] { a = run(); });
    std::thread second([&] { b = run(); });
    first.join();
    second.join();
    EXPECT_EQ(a.second, "");
    EXPECT_EQ(b.second, "");
    EXPECT_TRUE(readAll(a.first) == slow.body) << "the package file holds a different body";
    EXPECT_EQ(server.maxInFlight(), 1);
    EXPECT_EQ(files(), std::vector<std::string>{"pub-classics-1.2.0.qvquiz"});
}

TEST_F(Download, QuittingStopsARunningDownload) {
    Script stall = good(std::string(64 * 1024, 'q'));
    stall.mode = Script::Body::StallHalfway;
    server.script(stall);
    settings.stallSeconds = 600;  // only the cancellation can end it
    std::atomic<bool> quitting{false};
    settings.cancelled = &quitting;
    settings.onProgress = [&](const DownloadProgress&) { quitting = true; };  // as soon as bytes flow
    EXPECT_EQ(run().second, "The quiz pack download was interrupted.");
    EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(Download, RedirectsNeverLeaveHttpsForHttp) {
    const auto [cert, key] = qv::testing::selfSignedCertificate(tmp);
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    FaultyServer secure(&tls);
    settings.caFile = cert.string();
    settings.baseUrl = secure.base("https");

    secure.script(good("over tls"));
    EXPECT_EQ(run().second, "");  // https itself works

    server.script(good("over plain http"));
    secure.script([] {
        Script s;
        s.redirects = 1;
        return s;
    }());
    secure.redirectTarget_ = server.base() + "/api/player/quiz-packs/pub-classics/download";
    EXPECT_EQ(run().second, "The quiz pack could not be downloaded. Please try again.");
    EXPECT_EQ(server.paths().size(), 0u);
}

TEST_F(Download, ReportsProgressWithTheTotalWhenTheLengthIsKnown) {
    const std::string body(3 * 1024 * 1024 + 17, 'z');
    std::vector<DownloadProgress> events;
    settings.onProgress = [&](const DownloadProgress& p) { events.push_back(p); };

    server.script(good(body));
    ASSERT_EQ(run().second, "");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().receivedBytes, body.size());
    EXPECT_EQ(events.back().totalBytes, std::optional<std::uint64_t>(body.size()));
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].receivedBytes, events[i].receivedBytes);

    events.clear();
    Script chunked = good(body);
    chunked.mode = Script::Body::Chunked;
    server.script(chunked);
    ASSERT_EQ(run().second, "");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().receivedBytes, body.size());
    EXPECT_EQ(events.back().totalBytes, std::nullopt);
}

// The command as the page calls it: on the task pool, the base from QV_SERVER_URL, progress as
// "pack-download-progress" events and failures as the rejection sentence.
TEST_F(Download, TheCommandRunsOnTheTaskPoolAndEmitsProgress) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::function<void()>> posted;
    HostContext ctx((tmp / "data").string(), [&](std::function<void()> f) {
        std::lock_guard lock(m);
        posted.push_back(std::move(f));
        cv.notify_all();
    });
    std::vector<std::pair<std::string, Json>> events;
    ctx.emitEvent = [&](const std::string& name, const Json& payload) {
        std::lock_guard lock(m);
        events.emplace_back(name, payload);
    };
    CommandTable table;
    registerCoreCommands(table, ctx);
    auto call = [&](const std::string& id) {
        std::optional<Outcome> out;
        table.dispatch("download_owned_pack", Json{{"packId", id}}, ctx,
                       [&](Outcome o) { out = std::move(o); });
        std::unique_lock lock(m);
        while (!out) {
            cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return !posted.empty(); });
            auto batch = std::move(posted);
            posted.clear();
            lock.unlock();
            for (auto& f : batch) f();
            lock.lock();
        }
        return *out;
    };

    server.script(good("command body", "2.0.0-beta.1"));
    setenv("QV_SERVER_URL", (server.base() + "/").c_str(), 1);
    Outcome ok = call("pub-classics");
    unsetenv("QV_SERVER_URL");
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.value, (downloads() / "pub-classics-2.0.0-beta.1.qvquiz").string());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, "pack-download-progress");
    EXPECT_EQ(events.back().second,
              (Json{{"packId", "pub-classics"}, {"receivedBytes", 12}, {"totalBytes", 12}}));

    Outcome bad = call("Not-Safe");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, "The selected quiz pack is invalid.");
}
