// A full pub's burst: N phones (each its own WebSocket connection, from its own loopback address)
// join the room service, then all answer one question within a second, as when a timer ends.
// The same clients then send the same burst to a bare libsoup WebSocket echo server in this run.
// Prints each side's answer-to-acknowledgement times (p50, p99, max), the CPU and resident memory
// the service took, every answer acknowledged once and journaled, and the longest stall of a
// main loop standing in for the host's (it receives the service's events, as the window does).
#include <libsoup/soup.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/night_journal.h"
#include "room/room_service.h"

using qv::room::Json;
using Clock = std::chrono::steady_clock;

namespace {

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
    if (ack && ++ph->acks == 1)
        ph->latencyMs = std::chrono::duration<double, std::milli>(Clock::now() - ph->sent).count();
}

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

void pump(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until) g_main_context_iteration(clients, FALSE), g_usleep(200);
}

void connectAll(std::vector<Phone>& phones, const std::string& url) {
    for (std::size_t i = 0; i < phones.size(); ++i) {
        Phone& p = phones[i];
        // Each phone from its own address (127.0.0.0/8 is all loopback): a pub's phones are not one host.
        std::string local = "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(2 + i % 200);
        GInetAddress* inet = g_inet_address_new_from_string(local.c_str());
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

// Every phone sends `text(i)` at a random moment within one second.
void burst(std::vector<Phone>& phones, const std::function<std::string(std::size_t)>& text) {
    std::mt19937 rng(7);
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < phones.size(); ++i)
        order.push_back({std::uniform_real_distribution<double>(0, 1000)(rng), i});
    std::sort(order.begin(), order.end());
    auto start = Clock::now();
    for (auto& [at, i] : order) {
        while (std::chrono::duration<double, std::milli>(Clock::now() - start).count() < at)
            g_main_context_iteration(clients, FALSE), g_usleep(100);
        Phone& p = phones[i];
        if (!p.conn) continue;
        p.acks = 0;
        p.latencyMs = -1;
        p.sent = Clock::now();
        soup_websocket_connection_send_text(p.conn, text(i).c_str());
    }
    pump(
        [&] {
            return std::all_of(phones.begin(), phones.end(), [](auto& p) { return !p.conn || p.acks > 0; });
        },
        std::chrono::seconds(20));
    for (int i = 0; i < 200; ++i) g_main_context_iteration(clients, FALSE), g_usleep(500);  // late duplicates
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t acked = 0, once = 0;
};

Stats stats(const std::vector<Phone>& phones) {
    std::vector<double> v;
    Stats s;
    for (auto& p : phones) {
        if (p.latencyMs >= 0) v.push_back(p.latencyMs), ++s.acked;
        if (p.acks == 1) ++s.once;
    }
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

void closeAll(std::vector<Phone>& phones) {
    for (auto& p : phones) {
        if (p.conn) {
            soup_websocket_connection_close(p.conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
            g_object_unref(p.conn);
        }
        g_object_unref(p.session);
    }
    phones.clear();
    for (int i = 0; i < 200; ++i) g_main_context_iteration(clients, FALSE), g_usleep(500);
}

long rssKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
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
                g_main_context_iteration(context, FALSE);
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

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 300;
    rlimit nofile{};
    getrlimit(RLIMIT_NOFILE, &nofile);
    nofile.rlim_cur = nofile.rlim_max;
    setrlimit(RLIMIT_NOFILE, &nofile);
    clients = g_main_context_new();
    g_main_context_push_thread_default(clients);
    auto folder = std::filesystem::temp_directory_path() / ("qv-bench-room-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    MainLoop host;
    host.start();
    std::atomic<int> events{0};
    long before = rssKiB();
    {
        qv::NightJournal journal(folder);
        std::atomic<int> journaled{0};
        qv::room::RoomService service(
            [](const std::string&) -> std::optional<qv::room::Asset> { return std::nullopt; },
            [&](const std::string&, const Json& payload) {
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
            });
        service.setPersist([&](Json snap, std::function<void(const std::string&)> done) {
            journal.put("phones", std::move(snap), [&journaled, done](const std::string& e) {
                if (e.empty()) ++journaled;
                if (done) done(e);
            });
        });
        qv::room::StartOptions options{"127.0.0.1", 0};
        options.maxTeams = static_cast<std::size_t>(n);
        auto where = service.start(options);
        std::string ws = "ws://127.0.0.1:" + std::to_string(where.port) + "/room";
        std::string problem;
        service.setView(
            qv::room::phoneViewFromJson(
                Json::parse(R"({"round":1,"questions":[{"number":1,"type":"text","text":"Q"}]})"), problem)
                .value());
        std::vector<Phone> phones(n);
        connectAll(phones, ws);
        for (std::size_t i = 0; i < phones.size(); ++i)
            if (phones[i].conn)
                soup_websocket_connection_send_text(
                    phones[i].conn,
                    ("{\"kind\":\"join\",\"name\":\"Team " + std::to_string(i) + "\"}").c_str());
        pump(
            [&] {
                return std::all_of(phones.begin(), phones.end(), [](auto& p) { return !p.conn || p.joined; });
            },
            std::chrono::seconds(30));
        std::size_t joined = std::count_if(phones.begin(), phones.end(), [](auto& p) { return p.joined; });
        for (int i = 0; i < 400; ++i) g_main_context_iteration(clients, FALSE), g_usleep(500);
        long joinedRss = rssKiB();
        double cpu0 = cpuSeconds();
        host.measuring = true;
        burst(phones, [](std::size_t i) {
            return "{\"kind\":\"answer\",\"id\":1,\"round\":1,\"number\":1,\"text\":\"Answer of team " +
                   std::to_string(i) + "\"}";
        });
        host.measuring = false;
        double cpu = cpuSeconds() - cpu0;
        Stats room = stats(phones);
        std::size_t stored = service.answers(1).size();
        auto file = journal.read();
        std::size_t inJournal = 0;
        if (file && file->contains("phones"))
            for (auto& t : (*file)["phones"]["teams"]) inJournal += t["answers"].size();
        closeAll(phones);
        service.stop();

        std::printf(
            "room service: %zu of %d phones joined; %zu acknowledged (%zu exactly once), %zu stored, %zu in "
            "the journal\n",
            joined, n, room.acked, room.once, stored, inJournal);
        std::printf("room service: answer -> acknowledgement p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    room.p50, room.p99, room.max);
        std::printf(
            "room service: CPU in the burst %.3f s (this process: service, journal and clients); memory %.1f "
            "KiB per phone (clients included)\n",
            cpu, static_cast<double>(joinedRss - before) / std::max<std::size_t>(1, joined));
        std::printf("host main loop: longest stall in the burst %.2f ms (%d events from the service)\n",
                    host.worstMs.load(), events.load());

        // The anchor: a bare libsoup WebSocket echo server, the same clients, the same burst.
        SoupServer* echo = soup_server_new(nullptr, nullptr);
        GMainContext* echoContext = g_main_context_new();
        std::atomic<bool> echoStop{false};
        std::atomic<int> echoPort{0};
        std::thread echoThread([&] {
            g_main_context_push_thread_default(echoContext);
            soup_server_add_websocket_handler(echo, "/room", nullptr, nullptr, onEchoSocket, nullptr,
                                              nullptr);
            GInetAddress* lo = g_inet_address_new_from_string("127.0.0.1");
            GSocketAddress* addr = g_inet_socket_address_new(lo, 0);
            soup_server_listen(echo, addr, static_cast<SoupServerListenOptions>(0), nullptr);
            g_object_unref(addr);
            g_object_unref(lo);
            GSList* uris = soup_server_get_uris(echo);
            echoPort = g_uri_get_port(static_cast<GUri*>(uris->data));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            while (!echoStop) g_main_context_iteration(echoContext, TRUE);
            g_main_context_pop_thread_default(echoContext);
        });
        while (!echoPort) g_usleep(1000);
        long echoBefore = rssKiB();
        std::vector<Phone> anchor(n);
        connectAll(anchor, "ws://127.0.0.1:" + std::to_string(echoPort.load()) + "/room");
        for (int i = 0; i < 400; ++i) g_main_context_iteration(clients, FALSE), g_usleep(500);
        long echoRss = rssKiB() - echoBefore;
        burst(anchor, [](std::size_t i) {
            return "{\"kind\":\"answer\",\"id\":1,\"round\":1,\"number\":1,\"text\":\"Answer of team " +
                   std::to_string(i) + "\"}";
        });
        Stats base = stats(anchor);
        closeAll(anchor);
        echoStop = true;
        g_main_context_wakeup(echoContext);
        echoThread.join();
        g_object_unref(echo);
        g_main_context_unref(echoContext);
        std::printf("echo server:  answer -> echo p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu of %d echoed)\n",
                    base.p50, base.p99, base.max, base.acked, n);
        std::printf("echo server:  memory %.1f KiB per phone (clients included, as above)\n",
                    static_cast<double>(echoRss) / std::max(1, n));
        std::printf("p99 ratio (room / echo): %.2fx (target 1.5x)\n",
                    base.p99 > 0 ? room.p99 / base.p99 : 0.0);
        bool ok = room.once == static_cast<std::size_t>(n) && inJournal == static_cast<std::size_t>(n);
        std::printf("%s\n", ok ? "every answer acknowledged once and journaled"
                               : "MISSED: not every answer was acknowledged once and journaled");
    }
    std::filesystem::remove_all(folder);
    return 0;
}
