// A full pub's burst: N phones (each its own WebSocket connection, from its own loopback address)
// join the room service, then all answer one question within a second, as when a timer ends.
// The same burst goes to a bare libsoup WebSocket echo server in the same run, the rounds taking
// turns so that the machine's load falls on both alike. Each server runs in a child process of its
// own (this program again, "serve room" or "serve echo"), so its CPU time and resident memory are
// its own, not the clients'. The room's child also runs a main loop standing in for the host's (it
// receives the service's events, as the window does) and measures its longest stall.
//
// A last round runs while hostile clients do their worst (1,000 connections from one address, a
// 10 MB frame, half a frame and then silence, 10,000 messages, guessed tokens and room codes):
// each must be refused with a console line, and the phones' acknowledgements stay within target.
#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/night_journal.h"
#include "room/room_service.h"
#include "tests/raw_websocket.h"

using qv::room::Json;
using Clock = std::chrono::steady_clock;
using namespace qv::testing::rawws;

namespace {

constexpr int kRounds = 5;            // idle bursts of the room, each followed by one of the echo server
constexpr int kHostileRounds = 3;     // bursts under attack, each followed by one of the echo server
constexpr int kStallSeconds = 3;      // the room's stall time-out here (a minute in the app)
constexpr double kRatioTarget = 1.5;  // room p99 / echo p99
constexpr double kKiBTarget = 64;     // per phone
constexpr double kStallTargetMs = 16;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// ---------------------------------------------------------------------------------------------
// The servers' side (a child process).

std::map<std::string, long> procStatus() {
    std::ifstream f("/proc/self/status");
    std::map<std::string, long> out;
    std::string line;
    while (std::getline(f, line))
        for (const char* key : {"VmRSS:", "VmHWM:"})
            if (line.rfind(key, 0) == 0) out[key] = std::stol(line.substr(6));
    return out;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The host's main loop: a 1 ms tick records the longest gap between ticks.
struct MainLoop {
    GMainContext* context = g_main_context_new();
    std::atomic<bool> stop{false};
    std::atomic<double> worstMs{0};
    std::atomic<bool> measuring{false};
    std::thread thread;
    void start() {
        thread = std::thread([this] {
            g_main_context_push_thread_default(context);
            auto last = Clock::now();
            while (!stop) {
                while (g_main_context_iteration(context, FALSE)) {
                }
                auto now = Clock::now();
                double gap = std::chrono::duration<double, std::milli>(now - last).count();
                if (measuring && gap > worstMs) worstMs = gap;
                last = now;
                g_usleep(1000);
            }
            g_main_context_pop_thread_default(context);
        });
    }
    ~MainLoop() {
        stop = true;
        if (thread.joinable()) thread.join();
        g_main_context_unref(context);
    }
};

void onEchoMessage(SoupWebsocketConnection* conn, gint, GBytes* b, gpointer) {
    gsize len = 0;
    const char* t = static_cast<const char*>(g_bytes_get_data(b, &len));
    std::string reply = "{\"echo\":" + std::to_string(len) + "," + std::string(t, len).substr(1);
    soup_websocket_connection_send_text(conn, reply.c_str());
}

void onEchoClosed(SoupWebsocketConnection* conn, gpointer) { g_object_unref(conn); }

void onEchoSocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* c, gpointer) {
    g_object_ref(c);
    g_signal_connect(c, "message", G_CALLBACK(onEchoMessage), nullptr);
    g_signal_connect(c, "closed", G_CALLBACK(onEchoClosed), nullptr);
}

// Answers the parent's requests, one line each, on stdin/stdout.
int serve(const std::string& kind, int phones) {
    MainLoop host;
    host.start();
    std::atomic<int> events{0};
    std::mutex refusedMutex;
    std::vector<std::string> refused;  // "what<TAB>address<TAB>the console line"
    std::unique_ptr<qv::NightJournal> journal;
    std::unique_ptr<qv::room::RoomService> service;
    SoupServer* echo = nullptr;
    GMainContext* echoContext = nullptr;
    std::thread echoThread;
    std::atomic<bool> echoStop{false};
    auto folder = std::filesystem::temp_directory_path() / ("qv-bench-room-" + std::to_string(getpid()));
    int port = 0;

    if (kind == "room") {
        std::filesystem::create_directories(folder);
        journal = std::make_unique<qv::NightJournal>(
            folder, std::map<std::string, qv::NightJournal::Replay>{{"phones", qv::room::replayAnswer}});
        service = std::make_unique<qv::room::RoomService>(
            [](const std::string&) -> std::optional<qv::room::Asset> { return std::nullopt; },
            [&](const std::string& event, const Json& payload) {
                // Handed to the host's main loop, as the shell hands events to the window.
                auto* copy = new std::string(payload.dump());
                g_main_context_invoke_full(
                    host.context, G_PRIORITY_DEFAULT,
                    +[](gpointer d) -> gboolean {
                        delete static_cast<std::string*>(d);
                        return G_SOURCE_REMOVE;
                    },
                    copy, nullptr);
                ++events;
                if (event == "room-refused") {
                    std::lock_guard<std::mutex> lock(refusedMutex);
                    std::string what = payload.value("what", ""), address = payload.value("address", "");
                    refused.push_back(what + "\t" + address + "\tA phone at " + address +
                                      " was refused: it " + what + ".");
                }
            });
        service->setPersist(
            [&](Json snap, std::function<void(const std::string&)> done) {
                journal->put("phones", std::move(snap), done);
            },
            [&](const Json& answer) { return journal->append("phones", answer); });
        qv::room::StartOptions options{"127.0.0.1", 0};
        options.maxTeams = static_cast<std::size_t>(phones);
        options.stallSeconds = kStallSeconds;
        port = service->start(options).port;
        std::string problem;
        service->setView(
            qv::room::phoneViewFromJson(
                Json::parse(R"({"round":1,"questions":[{"number":1,"type":"text","text":"Q"}]})"), problem)
                .value());
    } else {
        echo = soup_server_new(nullptr, nullptr);
        echoContext = g_main_context_new();
        std::atomic<int> bound{0};
        echoThread = std::thread([&] {
            g_main_context_push_thread_default(echoContext);
            soup_server_add_websocket_handler(echo, "/room", nullptr, nullptr, onEchoSocket, nullptr,
                                              nullptr);
            GInetAddress* lo = g_inet_address_new_from_string("127.0.0.1");
            GSocketAddress* addr = g_inet_socket_address_new(lo, 0);
            // The same backlog as the room's own socket, so the two accept alike.
            GSocket* socket =
                g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
            g_socket_set_listen_backlog(socket, 4096);
            g_socket_bind(socket, addr, TRUE, nullptr);
            g_socket_listen(socket, nullptr);
            soup_server_listen_socket(echo, socket, SoupServerListenOptions(0), nullptr);
            GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
            bound = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
            g_object_unref(local);
            g_object_unref(socket);
            g_object_unref(addr);
            g_object_unref(lo);
            while (!echoStop) g_main_context_iteration(echoContext, TRUE);
            g_main_context_pop_thread_default(echoContext);
        });
        while (!bound) g_usleep(1000);
        port = bound;
    }
    std::cout << "port " << port << std::endl;

    double cpu0 = 0;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "measure") {
            host.worstMs = 0;
            host.measuring = true;
            cpu0 = cpuSeconds();
            std::cout << "ok" << std::endl;
        } else if (line == "stats") {
            host.measuring = false;
            auto s = procStatus();
            std::cout << s["VmRSS:"] << " " << s["VmHWM:"] << " " << cpuSeconds() - cpu0 << " "
                      << host.worstMs.load() << " " << events.load() << std::endl;
        } else if (line == "check") {
            // Stored in the room, and in the journal as a restart would read it.
            std::size_t stored = service ? service->answers(1).size() : 0, inJournal = 0;
            qv::NightJournal again(folder, {{"phones", qv::room::replayAnswer}});
            if (auto file = again.read(); file && file->contains("phones"))
                for (auto& t : (*file)["phones"]["teams"]) inJournal += t["answers"].size();
            std::cout << stored << " " << inJournal << std::endl;
        } else if (line == "refused") {
            std::lock_guard<std::mutex> lock(refusedMutex);
            for (auto& text : refused) std::cout << text << "\n";
            std::cout << std::endl;
        } else {
            break;
        }
    }
    if (service) service->stop();
    service.reset();
    journal.reset();
    if (echo) {
        echoStop = true;
        g_main_context_wakeup(echoContext);
        echoThread.join();
        g_object_unref(echo);
        g_main_context_unref(echoContext);
    }
    std::filesystem::remove_all(folder);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The clients' side.

struct Server {
    pid_t pid = 0;
    FILE* in = nullptr;   // its stdin
    FILE* out = nullptr;  // its stdout
    int port = 0;

    std::string readLine() {
        char buf[4096];
        if (!std::fgets(buf, sizeof buf, out)) return {};
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    std::string ask(const std::string& request) {
        std::fprintf(in, "%s\n", request.c_str());
        std::fflush(in);
        return readLine();
    }
    // A reply of several lines, ended by an empty one.
    std::vector<std::string> askLines(const std::string& request) {
        std::vector<std::string> lines;
        for (std::string line = ask(request); !line.empty(); line = readLine()) lines.push_back(line);
        return lines;
    }
    void quit() {
        std::fprintf(in, "quit\n");
        std::fclose(in);
        std::fclose(out);
        waitpid(pid, nullptr, 0);
    }
};

Server spawnServer(const char* self, const std::string& kind, int phones) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) || pipe(fromChild)) std::exit(2);
    Server s;
    s.pid = fork();
    if (s.pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        execl(self, self, "serve", kind.c_str(), std::to_string(phones).c_str(), nullptr);
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    s.in = fdopen(toChild[1], "w");
    s.out = fdopen(fromChild[0], "r");
    char buf[64];
    if (!std::fgets(buf, sizeof buf, s.out) || std::sscanf(buf, "port %d", &s.port) != 1) {
        std::fprintf(stderr, "the %s server did not start\n", kind.c_str());
        std::exit(2);
    }
    return s;
}

struct ProcStats {
    long rssKiB = 0, hwmKiB = 0;
    double cpu = 0, stallMs = 0;
    int events = 0;
};

ProcStats statsOf(Server& s) {
    ProcStats p;
    std::istringstream line(s.ask("stats"));
    line >> p.rssKiB >> p.hwmKiB >> p.cpu >> p.stallMs >> p.events;
    return p;
}

struct Phone {
    SoupSession* session = nullptr;
    SoupWebsocketConnection* conn = nullptr;
    bool failed = false;
    bool joined = false;
    Clock::time_point sent;
    double latencyMs = -1;
    int acks = 0;
};

GMainContext* clients = nullptr;

void onPhoneMessage(SoupWebsocketConnection*, gint, GBytes* b, gpointer d) {
    auto* ph = static_cast<Phone*>(d);
    gsize n = 0;
    const char* t = static_cast<const char*>(g_bytes_get_data(b, &n));
    std::string_view text(t, n);
    if (text.find("\"kind\":\"joined\"") != std::string_view::npos) ph->joined = true;
    bool ack = text.find("\"kind\":\"ack\"") != std::string_view::npos ||
               text.find("\"echo\"") != std::string_view::npos;
    if (ack && ++ph->acks == 1) ph->latencyMs = msSince(ph->sent);
}

void pumpFor(double ms) {
    auto start = Clock::now();
    while (msSince(start) < ms) g_main_context_iteration(clients, FALSE), g_usleep(200);
}

void pump(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until) g_main_context_iteration(clients, FALSE), g_usleep(200);
}

// Each phone from its own address (127.0.0.0/8 is all loopback): a pub's phones are not one host.
std::string phoneAddress(std::size_t i) {
    return "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(2 + i % 200);
}

void connectAll(std::vector<Phone>& phones, int port) {
    std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/room";
    for (std::size_t i = 0; i < phones.size(); ++i) {
        Phone& p = phones[i];
        GInetAddress* inet = g_inet_address_new_from_string(phoneAddress(i).c_str());
        GSocketAddress* addr = g_inet_socket_address_new(inet, 0);
        p.session = soup_session_new_with_options("local-address", addr, nullptr);
        g_object_unref(addr);
        g_object_unref(inet);
        SoupMessage* msg = soup_message_new("GET", url.c_str());
        soup_session_websocket_connect_async(
            p.session, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
            +[](GObject* s, GAsyncResult* r, gpointer data) {
                auto* self = static_cast<Phone*>(data);
                self->conn = soup_session_websocket_connect_finish(SOUP_SESSION(s), r, nullptr);
                self->failed = !self->conn;
                if (!self->conn) return;
                soup_websocket_connection_set_max_incoming_payload_size(self->conn, 1 << 20);
                g_signal_connect(self->conn, "message", G_CALLBACK(onPhoneMessage), self);
            },
            &p);
        g_object_unref(msg);
    }
    pump(
        [&] { return std::all_of(phones.begin(), phones.end(), [](auto& p) { return p.conn || p.failed; }); },
        std::chrono::seconds(30));
}

// Every phone sends its answer at a random moment within one second.
void burst(std::vector<Phone>& phones, int round, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < phones.size(); ++i)
        order.push_back({std::uniform_real_distribution<double>(0, 1000)(rng), i});
    std::sort(order.begin(), order.end());
    auto start = Clock::now();
    for (auto& [at, i] : order) {
        while (msSince(start) < at) g_main_context_iteration(clients, FALSE), g_usleep(100);
        Phone& p = phones[i];
        if (!p.conn) continue;
        p.acks = 0;
        p.latencyMs = -1;
        p.sent = Clock::now();
        std::string text = "{\"kind\":\"answer\",\"id\":" + std::to_string(round) +
                           ",\"round\":1,\"number\":1,\"text\":\"Answer " + std::to_string(round) +
                           " of team " + std::to_string(i) + "\"}";
        soup_websocket_connection_send_text(p.conn, text.c_str());
    }
    pump(
        [&] {
            return std::all_of(phones.begin(), phones.end(), [](auto& p) { return !p.conn || p.acks > 0; });
        },
        std::chrono::seconds(20));
    pumpFor(100);  // late duplicates
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t acked = 0, once = 0, sent = 0;
};

Stats stats(const std::vector<double>& latencies, std::size_t sent, std::size_t once) {
    std::vector<double> v = latencies;
    Stats s;
    s.acked = v.size();
    s.sent = sent;
    s.once = once;
    std::sort(v.begin(), v.end());
    if (v.empty()) return s;
    auto at = [&](double q) {
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
    };
    s.p50 = at(0.5);
    s.p99 = at(0.99);
    s.max = v.back();
    return s;
}

// Gathers one burst's figures into a pool of rounds.
struct Pool {
    std::vector<double> latencies;
    std::size_t sent = 0, once = 0;
    std::vector<double> roundP99;
    void add(const std::vector<Phone>& phones) {
        std::vector<double> round;
        for (auto& p : phones) {
            if (!p.conn) continue;
            ++sent;
            if (p.latencyMs >= 0) latencies.push_back(p.latencyMs), round.push_back(p.latencyMs);
            if (p.acks == 1) ++once;
        }
        roundP99.push_back(::stats(round, 0, 0).p99);
    }
    Stats stats() const { return ::stats(latencies, sent, once); }
    // The median of the rounds' p99s: a round that met a passing load on this shared machine
    // does not decide it alone.
    double medianP99() const {
        std::vector<double> v = roundP99;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
};

void closeAll(std::vector<Phone>& phones) {
    for (auto& p : phones) {
        if (p.conn) {
            if (soup_websocket_connection_get_state(p.conn) == SOUP_WEBSOCKET_STATE_OPEN)
                soup_websocket_connection_close(p.conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
            g_object_unref(p.conn);
        }
        g_object_unref(p.session);
    }
    phones.clear();
    pumpFor(100);
}

// ---------------------------------------------------------------------------------------------
// Hostile clients: plain sockets speaking just enough WebSocket, each attack from its own address.

struct Attack {
    std::string name;
    std::string from;      // the attacker's address
    std::string expected;  // the service's refusal cause
    std::string outcome;   // what the client saw
    bool refused = false;
};

Attack manyConnections(int port, const std::string& from) {
    Attack a{"1,000 connections from one address", from, "opened too many connections", {}, false};
    std::vector<int> fds;
    for (int i = 0; i < 1000; ++i) {
        int fd = dialFrom(a.from, port);
        if (fd < 0) break;
        sendAll(fd, upgradeRequest(port));
        fds.push_back(fd);
        g_usleep(1000);  // spread over the phones' burst
    }
    std::size_t open = keptOpen(fds, 6);
    for (int fd : fds) close(fd);
    a.outcome = std::to_string(fds.size()) + " opened, " + std::to_string(fds.size() - open) +
                " closed by the service, " + std::to_string(open) + " kept";
    a.refused = fds.size() == 1000 && open <= 16;
    return a;
}

Attack hugeFrame(int port, const std::string& from) {
    Attack a{"a 10 MB frame", from, "sent a message too large", {}, false};
    int fd = dialFrom(a.from, port);
    if (fd < 0) return a;
    sendAll(fd, upgradeRequest(port));
    std::size_t sentBytes = 0;
    std::string chunk(64 * 1024, 'x');
    bool writing = sendAll(fd, frameHeader(10 * 1024 * 1024));
    for (; writing && sentBytes < 10u * 1024 * 1024; sentBytes += chunk.size()) writing = sendAll(fd, chunk);
    a.refused = closedWithin(fd, 10);
    a.outcome = a.refused ? "closed after " + std::to_string(sentBytes / 1024) + " KiB of it" : "still open";
    close(fd);
    return a;
}

Attack halfFrame(int port, const std::string& from) {
    Attack a{"half a frame, then silence", from, "stalled mid-message", {}, false};
    int fd = dialFrom(a.from, port);
    if (fd < 0) return a;
    sendAll(fd, upgradeRequest(port));
    std::string frame = textFrame(R"({"kind":"join","name":"Half a frame and nothing more, ever"})");
    sendAll(fd, frame.substr(0, frame.size() / 2));
    auto start = Clock::now();
    a.refused = closedWithin(fd, kStallSeconds + 8);
    char after[32];
    std::snprintf(after, sizeof after, "%.1f", msSince(start) / 1000);
    a.outcome = a.refused ? std::string("closed after ") + after + " s (stall time-out here " +
                                std::to_string(kStallSeconds) + " s)"
                          : "still open";
    close(fd);
    return a;
}

Attack flood(int port, const std::string& from) {
    Attack a{"10,000 messages", from, "flooded the room with messages", {}, false};
    int fd = dialFrom(a.from, port);
    if (fd < 0) return a;
    sendAll(fd, upgradeRequest(port));
    int sent = 0;
    std::string message = textFrame(R"({"kind":"answer","round":1,"number":1,"text":"x"})");
    while (sent < 10000 && sendAll(fd, message)) ++sent;
    a.refused = closedWithin(fd, 10);
    a.outcome = (a.refused ? "closed" : "still open") + std::string(" (") + std::to_string(sent) + " sent)";
    close(fd);
    return a;
}

Attack guesses(int port, const std::string& from) {
    Attack a{"guessed tokens and room codes", from, "guessed team tokens or room codes", {}, false};
    std::mt19937 rng(11);
    int connections = 0, answered = 0;
    bool cut = false;
    for (int guess = 0; guess < 40; ++guess) {
        int fd = dialFrom(a.from, port);
        if (fd < 0) break;
        ++connections;
        sendAll(fd, upgradeRequest(port));
        char token[33];
        for (int i = 0; i < 32; ++i) token[i] = "0123456789abcdef"[rng() % 16];
        token[32] = 0;
        sendAll(fd, textFrame(guess % 2 ? std::string(R"({"kind":"resume","token":")") + token + "\"}"
                                        : std::string(R"({"kind":"rejoin","code":"ZQXW","name":"Team 3"})")));
        std::string got;
        bool closed = closedWithin(fd, 0.3, &got);
        bool reply = got.find("\"reason\"") != std::string::npos;
        if (reply) ++answered;
        close(fd);
        if (closed && !reply) {
            cut = true;
            break;
        }
    }
    a.refused = cut;
    a.outcome = std::to_string(answered) + " guesses answered, then " +
                (cut ? "cut off (" + std::to_string(connections) + " connections)" : "never cut off");
    return a;
}

// ---------------------------------------------------------------------------------------------

const char* verdict(bool ok) { return ok ? "within target" : "OVER TARGET"; }

void line(const std::string& figure, const std::string& room, const std::string& anchor,
          const std::string& target, bool ok) {
    std::printf("%-34s room %-22s | %-26s | target %-16s | %s\n", figure.c_str(), room.c_str(),
                anchor.c_str(), target.c_str(), verdict(ok));
}

std::string ms(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f ms", v);
    return b;
}

std::string kib(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f KiB", v);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    rlimit nofile{};
    getrlimit(RLIMIT_NOFILE, &nofile);
    nofile.rlim_cur = nofile.rlim_max;
    setrlimit(RLIMIT_NOFILE, &nofile);
    signal(SIGPIPE, SIG_IGN);
    if (argc > 3 && std::string(argv[1]) == "serve") return serve(argv[2], std::atoi(argv[3]));
    int n = argc > 1 ? std::atoi(argv[1]) : 300;

    // Both servers first, before this process has any thread.
    Server room = spawnServer("/proc/self/exe", "room", n);
    Server echo = spawnServer("/proc/self/exe", "echo", n);
    clients = g_main_context_new();
    g_main_context_push_thread_default(clients);

    ProcStats roomEmpty = statsOf(room), echoEmpty = statsOf(echo);
    std::vector<Phone> phones(n), anchor(n);
    connectAll(phones, room.port);
    connectAll(anchor, echo.port);
    for (std::size_t i = 0; i < phones.size(); ++i)
        if (phones[i].conn)
            soup_websocket_connection_send_text(
                phones[i].conn, ("{\"kind\":\"join\",\"name\":\"Team " + std::to_string(i) + "\"}").c_str());
    pump(
        [&] {
            return std::all_of(phones.begin(), phones.end(), [](auto& p) { return !p.conn || p.joined; });
        },
        std::chrono::seconds(30));
    std::size_t joined = std::count_if(phones.begin(), phones.end(), [](auto& p) { return p.joined; });
    pumpFor(300);

    // Idle rounds, taking turns.
    Pool roomIdle, echoIdle;
    ProcStats roomBurst, echoBurst;
    double roomCpu = 0, echoCpu = 0, worstStall = 0;
    for (int r = 1; r <= kRounds; ++r) {
        room.ask("measure");
        burst(phones, r, 7 + r);
        roomBurst = statsOf(room);
        roomCpu += roomBurst.cpu;
        worstStall = std::max(worstStall, roomBurst.stallMs);
        roomIdle.add(phones);
        echo.ask("measure");
        burst(anchor, r, 7 + r);
        echoBurst = statsOf(echo);
        echoCpu += echoBurst.cpu;
        echoIdle.add(anchor);
    }
    // Every answer of the last round in the room and in its journal (as a restart reads it).
    std::istringstream checked(room.ask("check"));
    std::size_t stored = 0, inJournal = 0;
    checked >> stored >> inJournal;

    // The hostile rounds: the attacks start with the burst and run on beside it, from new
    // addresses each round; an echo round follows each.
    Pool roomHostile;
    std::vector<std::vector<Attack>> attacks;
    double hostileCpu = 0, hostileStall = 0;
    for (int h = 0; h < kHostileRounds; ++h) {
        std::vector<Attack> round(5);
        std::vector<std::thread> attackers;
        std::atomic<int> finished{0};
        auto attack = [&](std::size_t i, Attack (*run)(int, const std::string&)) {
            std::string from = "127.0." + std::to_string(250 + h) + "." + std::to_string(i + 1);
            attackers.emplace_back([&, i, run, from] {
                round[i] = run(room.port, from);
                ++finished;
            });
        };
        room.ask("measure");
        attack(0, manyConnections);
        attack(1, hugeFrame);
        attack(2, halfFrame);
        attack(3, flood);
        attack(4, guesses);
        burst(phones, kRounds + 1 + h, 99 + h);
        ProcStats underAttack = statsOf(room);
        hostileCpu += underAttack.cpu;
        hostileStall = std::max(hostileStall, underAttack.stallMs);
        roomHostile.add(phones);
        // The phones keep answering the service's pings while the slow attacks finish.
        pump([&] { return finished.load() == static_cast<int>(round.size()); }, std::chrono::seconds(60));
        for (auto& t : attackers) t.join();
        attacks.push_back(std::move(round));
        echo.ask("measure");
        burst(anchor, kRounds + 1 + h, 99 + h);
        echoCpu += statsOf(echo).cpu;
        echoIdle.add(anchor);
    }
    std::vector<std::string> console = room.askLines("refused");
    pumpFor(100);
    std::size_t stillOpen = std::count_if(phones.begin(), phones.end(), [](auto& p) {
        return p.conn && soup_websocket_connection_get_state(p.conn) == SOUP_WEBSOCKET_STATE_OPEN;
    });

    ProcStats roomAfter = statsOf(room);
    closeAll(phones);
    closeAll(anchor);
    room.quit();
    echo.quit();

    Stats ri = roomIdle.stats(), ei = echoIdle.stats(), rh = roomHostile.stats();
    std::printf(
        "%d phones, %zu joined; room: %d idle bursts and %d under attack, echo: %d bursts, taking turns "
        "(each side's rounds pooled); load %s\n",
        n, joined, kRounds, kHostileRounds, kRounds + kHostileRounds, [] {
            double l[3] = {0, 0, 0};
            getloadavg(l, 3);
            static char b[64];
            std::snprintf(b, sizeof b, "%.1f %.1f %.1f", l[0], l[1], l[2]);
            return b;
        }());
    std::printf("room:  answer -> ack  p50 %s, p99 %s, max %s (%zu of %zu acknowledged, %zu exactly once)\n",
                ms(ri.p50).c_str(), ms(ri.p99).c_str(), ms(ri.max).c_str(), ri.acked, ri.sent, ri.once);
    std::printf("echo:  answer -> echo p50 %s, p99 %s, max %s (%zu of %zu echoed)\n", ms(ei.p50).c_str(),
                ms(ei.p99).c_str(), ms(ei.max).c_str(), ei.acked, ei.sent);
    std::printf("room under attack: p50 %s, p99 %s, max %s (%zu of %zu acknowledged, %zu exactly once)\n",
                ms(rh.p50).c_str(), ms(rh.p99).c_str(), ms(rh.max).c_str(), rh.acked, rh.sent, rh.once);
    double rm = roomIdle.medianP99(), em = echoIdle.medianP99(), hm = roomHostile.medianP99();
    double ratio = em > 0 ? rm / em : 0, hostileRatio = em > 0 ? hm / em : 0;
    auto rounds = [](const Pool& pool) {
        std::string out;
        char b[32];
        for (double v : pool.roundP99) {
            std::snprintf(b, sizeof b, out.empty() ? "%.2f" : " %.2f", v);
            out += b;
        }
        return out;
    };
    std::printf("p99 of each round (ms): room %s; under attack %s; echo %s\n", rounds(roomIdle).c_str(),
                rounds(roomHostile).c_str(), rounds(echoIdle).c_str());
    char buf[64];
    std::snprintf(buf, sizeof buf, "ratio %.2fx", ratio);
    line("p99 answer -> ack (idle)", ms(rm), "echo " + ms(em) + ", " + buf, "<= 1.5x echo",
         ratio <= kRatioTarget);
    std::snprintf(buf, sizeof buf, "ratio %.2fx", hostileRatio);
    line("p99 answer -> ack (under attack)", ms(hm), "echo " + ms(em) + ", " + buf, "<= 1.5x echo",
         hostileRatio <= kRatioTarget);
    std::printf("  (p99: the median of the rounds' p99s; the pooled figures are above)\n");
    double roomPerPhone =
        static_cast<double>(roomBurst.rssKiB - roomEmpty.rssKiB) / std::max<std::size_t>(1, joined);
    double echoPerPhone = static_cast<double>(echoBurst.rssKiB - echoEmpty.rssKiB) / std::max(1, n);
    line("resident memory per phone", kib(roomPerPhone), "echo " + kib(echoPerPhone), "< 64 KiB",
         roomPerPhone < kKiBTarget);
    std::printf(
        "  (service process alone: %ld KiB empty, %ld KiB after the bursts, peak %ld KiB; echo %ld -> %ld "
        "KiB)\n",
        roomEmpty.rssKiB, roomBurst.rssKiB, roomAfter.hwmKiB, echoEmpty.rssKiB, echoBurst.rssKiB);
    std::snprintf(buf, sizeof buf, "%.3f s a burst", roomCpu / kRounds);
    std::string roomCpuText = buf;
    std::snprintf(buf, sizeof buf, "echo %.3f s a burst", echoCpu / (kRounds + kHostileRounds));
    line("CPU of the service process", roomCpuText, buf, "(shown)", true);
    std::snprintf(buf, sizeof buf, "%.3f s", hostileCpu / kHostileRounds);
    std::printf("  (under attack: %s a burst; each process's own user+system time)\n", buf);
    line("host main loop, longest stall", ms(worstStall), "under attack " + ms(hostileStall), "<= 16 ms",
         worstStall <= kStallTargetMs && hostileStall <= kStallTargetMs);
    bool all = ri.once == ri.sent && rh.once == rh.sent && ri.sent == static_cast<std::size_t>(kRounds * n) &&
               rh.sent == static_cast<std::size_t>(kHostileRounds * n) &&
               stored == static_cast<std::size_t>(n) && inJournal == static_cast<std::size_t>(n);
    std::snprintf(buf, sizeof buf, "%zu stored, %zu in the journal", stored, inJournal);
    line("every answer acked once, journaled",
         std::to_string(ri.once + rh.once) + " of " + std::to_string(ri.sent + rh.sent), buf, "all", all);
    std::printf("phones still connected after the attacks: %zu of %zu\n", stillOpen, joined);
    bool allRefused = true;
    for (std::size_t i = 0; i < attacks.front().size(); ++i) {
        int refusedRounds = 0;
        std::string shown;
        for (const auto& round : attacks) {
            const Attack& a = round[i];
            auto told = std::find_if(console.begin(), console.end(), [&](const std::string& l) {
                return l.rfind(a.expected + "\t" + a.from + "\t", 0) == 0;
            });
            if (a.refused && told != console.end()) ++refusedRounds;
            if (shown.empty() && told != console.end()) shown = told->substr(told->rfind('\t') + 1);
        }
        bool ok = refusedRounds == static_cast<int>(attacks.size());
        allRefused = allRefused && ok;
        std::printf("hostile: %-34s %s; console: %s | refused in %d of %zu rounds | %s\n",
                    attacks.front()[i].name.c_str(), attacks.front()[i].outcome.c_str(),
                    shown.empty() ? "(no line)" : shown.c_str(), refusedRounds, attacks.size(),
                    ok ? "refused" : "NOT REFUSED");
    }
    return all && allRefused && stillOpen == joined ? 0 : 1;
}
