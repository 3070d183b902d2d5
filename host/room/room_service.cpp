#include "room/room_service.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <deque>
#include <map>
#include <stdexcept>
#include <vector>

#include "core/js_text.h"
#include "room/room_protocol.h"

namespace qv::room {

namespace {

// Frames past this are refused by libsoup itself, which closes that connection; anything past
// kMaxMessageBytes but below it is refused with a sentence and the phone stays connected.
constexpr guint64 kMaxFrameBytes = 64 * 1024;
constexpr guint kStatusDelayMs = 100;  // status updates to the host are coalesced
// What one client address may do before it is refused: a pub's phones each have their own.
constexpr std::size_t kMaxConnectionsPerAddress = 16;
constexpr int kMaxWrongTokensPerMinute = 10;  // wrong tokens and room codes, per address
constexpr int kMaxFloodRefusals = 200;        // messages past the rate limit before the connection goes
constexpr guint kSweepSeconds = 5;            // at most, between looks for stalled connections
constexpr gint64 kRefusalNoteUs = 10 * G_USEC_PER_SEC;  // one console line per address and cause

std::string textOf(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// {"kind":"ack","round","number","text"[,"id"]}, written out directly: it goes once per answer.
std::string ackText(std::int64_t id, int round, int number, const std::string& text) {
    std::string out = "{\"kind\":\"ack\",\"round\":" + std::to_string(round) +
                      ",\"number\":" + std::to_string(number) + ",\"text\":" + textOf(Json(text));
    if (id) out += ",\"id\":" + std::to_string(id);
    return out + "}";
}

struct Phone {
    RoomService::Impl* impl = nullptr;
    SoupWebsocketConnection* conn = nullptr;
    std::string token;  // the team this phone speaks for; empty until it joins
    RateLimiter limiter;
    gint64 lastRateRefusal = 0;
    int floodRefusals = 0;
    std::string address;  // the client's, as the socket says
    gint64 lastHeard = 0;
    gulong messageHandler = 0;
    gulong closedHandler = 0;
    gulong pongHandler = 0;
    gulong errorHandler = 0;
};

}  // namespace

struct RoomService::Impl : std::enable_shared_from_this<RoomService::Impl> {
    AssetLookup assets;
    Notify notify;
    Persist persist;
    Append append;
    gint64 stallUs = 60 * G_USEC_PER_SEC;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    std::thread thread;
    std::unique_ptr<Room> room;
    Listening where;
    std::string authority;  // what the Host header of a request to us says
    std::vector<std::unique_ptr<Phone>> phones;
    GSource* statusTimer = nullptr;
    GSource* sweepTimer = nullptr;
    std::map<std::string, std::deque<gint64>> wrongTokens;  // by address: when, in the last minute
    std::map<std::pair<std::string, std::string>, gint64> refusalNoted;

    std::mutex inboxMutex;
    std::deque<std::function<void()>> inbox;
    bool wakeQueued = false;
    bool closed = false;

    ~Impl() {
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }

    // Any thread. `force` lets the shutdown itself in after the inbox has closed.
    bool enqueue(std::function<void()> fn, bool force = false) {
        std::lock_guard<std::mutex> lock(inboxMutex);
        if (closed && !force) return false;
        inbox.push_back(std::move(fn));
        if (!wakeQueued) {
            wakeQueued = true;
            GSource* s = g_idle_source_new();
            g_source_set_callback(s, &Impl::drain, this, nullptr);
            g_source_attach(s, context);
            g_source_unref(s);
        }
        return true;
    }

    static gboolean drain(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(self->inboxMutex);
            batch.swap(self->inbox);
            self->wakeQueued = false;
        }
        for (auto& fn : batch) fn();
        return G_SOURCE_REMOVE;
    }

    // --- room thread from here on ---

    void sendText(Phone& p, const std::string& text) {
        if (soup_websocket_connection_get_state(p.conn) != SOUP_WEBSOCKET_STATE_OPEN) return;
        soup_websocket_connection_send_text(p.conn, text.c_str());
    }

    void send(Phone& p, const Json& message) { sendText(p, textOf(message)); }

    void refuse(Phone& p, const std::string& reason, std::int64_t id, const Json& extra = Json::object()) {
        Json m = {{"kind", "refused"}, {"reason", reason}};
        if (id) m["id"] = id;
        for (const auto& [k, v] : extra.items()) m[k] = v;
        send(p, m);
    }

    // Hands the room to the journal. One snapshot is in flight at a time: what changes meanwhile
    // goes in the next one, so a burst of joins costs a few snapshots, not one each.
    bool journalInFlight = false;
    bool journalAgain = false;

    void journal() {
        if (!persist) return;
        journalAgain = true;
        if (!journalInFlight) journalNext();
    }

    void journalNext() {
        journalAgain = false;
        journalInFlight = true;
        Json snap = room->snapshot();
        snap["address"] = where.address;
        snap["port"] = where.port;
        std::weak_ptr<Impl> weak = weak_from_this();
        persist(std::move(snap), [weak](const std::string&) {
            if (auto self = weak.lock()) {
                Impl* raw = self.get();
                raw->enqueue([raw] {
                    raw->journalInFlight = false;
                    if (raw->journalAgain) raw->journalNext();
                });
            }
        });
    }

    void sendSheets(const std::string& token) {
        Team* team = room->byToken(token);
        if (!team) return;
        Json sheet = room->sheetFor(*team);
        for (auto& p : phones)
            if (p->token == token) send(*p, sheet);
    }

    void sendAllSheets() {
        for (auto& p : phones) {
            if (p->token.empty()) continue;
            if (Team* team = room->byToken(p->token)) send(*p, room->sheetFor(*team));
        }
    }

    void statusChanged() {
        if (statusTimer) return;
        statusTimer = g_timeout_source_new(kStatusDelayMs);
        g_source_set_callback(
            statusTimer,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Impl*>(data);
                g_source_unref(self->statusTimer);
                self->statusTimer = nullptr;
                self->notifyStatus();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(statusTimer, context);
    }

    void notifyStatus() {
        Json s = room->status();
        s["url"] = where.url;
        notify("room-status", s);
    }

    void attach(Phone& p, Team& team, std::int64_t id, bool fresh) {
        p.token = team.token;
        ++team.connections;
        Json joined = {{"kind", "joined"}, {"token", team.token}, {"team", team.name}};
        if (id) joined["id"] = id;
        send(p, joined);
        send(p, room->sheetFor(team));
        if (fresh) {
            notify("room-joined", Json{{"name", team.name}});
            journal();
        }
        statusChanged();
    }

    void detach(Phone& p) {
        if (p.token.empty()) return;
        if (Team* team = room->byToken(p.token)) team->connections = std::max(0, team->connections - 1);
        p.token.clear();
        statusChanged();
    }

    // Tells the host (a line on its console) what a client was refused, once per address and cause
    // in a while, so a flood of refusals is not a flood of lines.
    void refused(const std::string& address, const std::string& what) {
        gint64 now = g_get_monotonic_time();
        auto& last = refusalNoted[{address, what}];
        if (last && now - last < kRefusalNoteUs) return;
        last = now;
        notify("room-refused", Json{{"address", address}, {"what", what}});
    }

    void cut(Phone& p, const std::string& what, const char* reason) {
        refused(p.address, what);
        if (soup_websocket_connection_get_state(p.conn) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(p.conn, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, reason);
    }

    // True once an address has guessed too many tokens or codes this minute.
    bool guessing(const std::string& address, bool wrong) {
        gint64 now = g_get_monotonic_time();
        auto& times = wrongTokens[address];
        while (!times.empty() && now - times.front() > 60 * G_USEC_PER_SEC) times.pop_front();
        if (wrong) times.push_back(now);
        return static_cast<int>(times.size()) > kMaxWrongTokensPerMinute;
    }

    static gboolean sweep(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        gint64 now = g_get_monotonic_time();
        for (auto& p : self->phones)
            if (now - p->lastHeard > self->stallUs)
                self->cut(*p, "stalled mid-message", "Nothing heard for too long.");
        return G_SOURCE_CONTINUE;
    }

    void onText(Phone& p, std::string_view frame) {
        gint64 now = g_get_monotonic_time();
        p.lastHeard = now;
        if (!p.limiter.allow()) {
            if (++p.floodRefusals > kMaxFloodRefusals)
                return cut(p, "flooded the room with messages", "Too many messages.");
            // One refusal a second at most: the refusals must not become a flood of their own.
            if (now - p.lastRateRefusal > G_USEC_PER_SEC) {
                p.lastRateRefusal = now;
                refuse(p, "Too many messages at once; wait a moment.", 0);
            }
            return;
        }
        p.floodRefusals = 0;
        auto parsed = parsePhoneMessage(frame);
        if (auto* r = std::get_if<Refusal>(&parsed)) return refuse(p, r->reason, r->id);
        auto& m = std::get<PhoneMessage>(parsed);
        switch (m.kind) {
            case PhoneKind::Join:
            case PhoneKind::Rejoin:
            case PhoneKind::Resume: {
                if (!p.token.empty()) {
                    Team* t = room->byToken(p.token);
                    if (t) return refuse(p, "This phone has already joined as " + t->name + ".", m.id);
                    p.token.clear();
                }
                bool guess = m.kind != PhoneKind::Join;
                if (guess && guessing(p.address, false))
                    return cut(p, "guessed team tokens or room codes", "Too many wrong codes.");
                Room::Joined j = m.kind == PhoneKind::Join     ? room->join(m.name)
                                 : m.kind == PhoneKind::Rejoin ? room->rejoin(m.code, m.name)
                                                               : room->resume(m.token);
                if (!j.team && guess && guessing(p.address, true))
                    return cut(p, "guessed team tokens or room codes", "Too many wrong codes.");
                if (!j.team) {
                    // A token the room does not know: the phone forgets it and offers to join.
                    if (m.kind == PhoneKind::Resume) {
                        Json gone = {{"kind", "unknown"}, {"reason", j.reason}};
                        if (m.id) gone["id"] = m.id;
                        return send(p, gone);
                    }
                    return refuse(p, j.reason, m.id);
                }
                return attach(p, *j.team, m.id, j.fresh);
            }
            case PhoneKind::Answer: {
                Team* team = p.token.empty() ? nullptr : room->byToken(p.token);
                if (!team) return refuse(p, "Join the room first.", m.id);
                std::string problem = room->answer(*team, m.round, m.number, m.text);
                Json where = {{"round", m.round}, {"number", m.number}};
                if (!problem.empty()) return refuse(p, problem, m.id, where);
                if (append) {
                    // "Saved ✓" only once the answer is in the journal's file: a crash or a kill
                    // of the app after it loses nothing.
                    std::string error = append(Json{
                        {"token", team->token}, {"round", m.round}, {"number", m.number}, {"text", m.text}});
                    if (!error.empty())
                        return refuse(p, "The host's computer could not save that answer; send it again.",
                                      m.id, where);
                }
                statusChanged();
                std::string ack = ackText(m.id, m.round, m.number, m.text);
                // Every phone of the team shows the same sheet.
                for (auto& other : phones)
                    if (other->token == team->token) sendText(*other, ack);
                return;
            }
        }
    }

    static void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
        auto* p = static_cast<Phone*>(data);
        if (type != SOUP_WEBSOCKET_DATA_TEXT)
            return p->impl->refuse(*p, "That message was not understood.", 0);
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
        p->impl->onText(*p, std::string_view(bytes ? bytes : "", size));
    }

    static void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
        auto* p = static_cast<Phone*>(data);
        if (g_error_matches(error, SOUP_WEBSOCKET_ERROR, SOUP_WEBSOCKET_CLOSE_TOO_BIG))
            p->impl->refused(p->address, "sent a message too large");
    }

    static void onPong(SoupWebsocketConnection*, GBytes*, gpointer data) {
        static_cast<Phone*>(data)->lastHeard = g_get_monotonic_time();
    }

    static void onClosed(SoupWebsocketConnection*, gpointer data) {
        auto* p = static_cast<Phone*>(data);
        Impl* self = p->impl;
        self->detach(*p);
        // Dropped outside the connection's own signal.
        GSource* s = g_idle_source_new();
        auto* ctx = new std::pair<Impl*, Phone*>(self, p);
        g_source_set_callback(
            s,
            [](gpointer d) -> gboolean {
                std::unique_ptr<std::pair<Impl*, Phone*>> pair(static_cast<std::pair<Impl*, Phone*>*>(d));
                pair->first->forget(pair->second);
                return G_SOURCE_REMOVE;
            },
            ctx, nullptr);
        g_source_attach(s, self->context);
        g_source_unref(s);
    }

    void forget(Phone* p) {
        auto it = std::find_if(phones.begin(), phones.end(), [p](const auto& x) { return x.get() == p; });
        if (it == phones.end()) return;
        release(**it);
        phones.erase(it);
    }

    static void release(Phone& p) {
        g_signal_handler_disconnect(p.conn, p.messageHandler);
        g_signal_handler_disconnect(p.conn, p.closedHandler);
        g_signal_handler_disconnect(p.conn, p.pongHandler);
        g_signal_handler_disconnect(p.conn, p.errorHandler);
        g_object_unref(p.conn);
        p.conn = nullptr;
    }

    bool hostIsOurs(SoupServerMessage* msg) const {
        const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
        return host && authority == host;
    }

    static void onSocket(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* conn,
                         gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Only our own page may open the socket: a browser names the page's origin, and another
        // site's page (or a name rebound to this address) does not match.
        const char* origin =
            soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Origin");
        if (!self->hostIsOurs(msg) || (origin && std::string("http://") + self->authority != origin)) {
            soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                            "Not this room's page.");
            return;
        }
        const char* remote = soup_server_message_get_remote_host(msg);
        std::string address = remote ? remote : "";
        if (self->connectionsFrom(address) >= kMaxConnectionsPerAddress) {
            self->refused(address, "opened too many connections");
            soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                            "Too many connections from one address.");
            return;
        }
        soup_websocket_connection_set_max_incoming_payload_size(conn, kMaxFrameBytes);
        // Four pings go unanswered before a connection counts as stalled.
        soup_websocket_connection_set_keepalive_interval(
            conn, std::max<guint>(1, static_cast<guint>(self->stallUs / G_USEC_PER_SEC / 4)));
        auto p = std::make_unique<Phone>();
        p->impl = self;
        p->address = address;
        p->lastHeard = g_get_monotonic_time();
        p->conn = SOUP_WEBSOCKET_CONNECTION(g_object_ref(conn));
        p->messageHandler = g_signal_connect(conn, "message", G_CALLBACK(&Impl::onMessage), p.get());
        p->closedHandler = g_signal_connect(conn, "closed", G_CALLBACK(&Impl::onClosed), p.get());
        p->pongHandler = g_signal_connect(conn, "pong", G_CALLBACK(&Impl::onPong), p.get());
        p->errorHandler = g_signal_connect(conn, "error", G_CALLBACK(&Impl::onError), p.get());
        self->phones.push_back(std::move(p));
    }

    std::size_t connectionsFrom(const std::string& address) const {
        return std::count_if(phones.begin(), phones.end(),
                             [&](const auto& x) { return x->address == address; });
    }

    // Before the handshake: an address at its limit is refused with the request's head alone, so a
    // flood of connections costs the room little more than reading their heads.
    static void onSocketRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                                gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* remote = soup_server_message_get_remote_host(msg);
        std::string address = remote ? remote : "";
        if (self->connectionsFrom(address) < kMaxConnectionsPerAddress) return;
        self->refused(address, "opened too many connections");
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
        static constexpr char kTooMany[] = "Too many connections from one address.\n";
        soup_server_message_set_status(msg, 429, "Too Many Requests");
        soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC, kTooMany,
                                         sizeof kTooMany - 1);
    }

    static void onHttp(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* method = soup_server_message_get_method(msg);
        bool read = g_strcmp0(method, "GET") == 0 || g_strcmp0(method, "HEAD") == 0;
        std::optional<Asset> asset;
        std::string_view at = path ? path : "/";
        if (read && self->hostIsOurs(msg)) {
            if (at.substr(0, 9) == "/picture/") {
                if (const Picture* pic = self->room->picture(std::string(at.substr(9))))
                    asset = Asset{pic->contentType, pic->bytes};
            } else {
                asset = self->assets(std::string(at));
            }
        }
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
        soup_message_headers_replace(headers, "Cache-Control", "no-store");
        soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
        soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
        soup_message_headers_replace(headers, "X-Frame-Options", "DENY");
        if (!asset) {
            static constexpr char kNotFound[] = "Not found\n";
            soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
            soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC, kNotFound,
                                             sizeof kNotFound - 1);
            return;
        }
        soup_message_headers_replace(headers, "Content-Security-Policy",
                                     "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        soup_server_message_set_response(msg, asset->contentType.c_str(), SOUP_MEMORY_COPY,
                                         asset->bytes.data(), asset->bytes.size());
    }

    // Our own listening socket: GLib's default backlog of 10 would drop the connection requests of
    // a room's phones joining at once, which then wait a second or more for their SYN to be resent.
    bool listenOn(GSocketAddress* addr, GError** error) {
        g_autoptr(GSocket) socket = g_socket_new(g_socket_address_get_family(addr), G_SOCKET_TYPE_STREAM,
                                                 G_SOCKET_PROTOCOL_TCP, error);
        if (!socket) return false;
        g_socket_set_listen_backlog(socket, 4096);
        return g_socket_bind(socket, addr, TRUE, error) && g_socket_listen(socket, error) &&
               soup_server_listen_socket(server, socket, SoupServerListenOptions(0), error);
    }

    // Room thread: binds, trying the next ports while taken. Answers the sentence on failure.
    std::string listen(const StartOptions& o) {
        g_autoptr(GInetAddress) inet = g_inet_address_new_from_string(o.address.c_str());
        if (!inet) return "The address " + o.address + " is not a network address.";
        server = soup_server_new("server-header", "Quorvane-Room", nullptr);
        soup_server_add_handler(server, nullptr, &Impl::onHttp, this, nullptr);
        soup_server_add_early_handler(server, "/room", &Impl::onSocketRequest, this, nullptr);
        soup_server_add_websocket_handler(server, "/room", nullptr, nullptr, &Impl::onSocket, this, nullptr);
        stallUs = std::max(1, o.stallSeconds) * G_USEC_PER_SEC;
        sweepTimer = g_timeout_source_new_seconds(std::clamp<guint>(o.stallSeconds / 4, 1, kSweepSeconds));
        g_source_set_callback(sweepTimer, &Impl::sweep, this, nullptr);
        g_source_attach(sweepTimer, context);
        int attempts = o.port == 0 ? 1 : std::max(1, o.portAttempts);
        std::string last;
        for (int i = 0; i < attempts; ++i) {
            int port = o.port == 0 ? 0 : o.port + i;
            if (port > 65535) break;
            g_autoptr(GSocketAddress) addr = g_inet_socket_address_new(inet, static_cast<guint16>(port));
            g_autoptr(GError) error = nullptr;
            if (listenOn(addr, &error)) {
                int bound = port;
                GSList* uris = soup_server_get_uris(server);
                if (uris) bound = g_uri_get_port(static_cast<GUri*>(uris->data));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
                where.address = o.address;
                where.port = bound;
                where.url = joinUrl(o.address, bound);
                std::string host = where.url.substr(7);
                authority = host.substr(0, host.size() - 1);
                return {};
            }
            last = error ? error->message : "unknown error";
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE)) break;
        }
        return "Phone answers cannot listen on " + o.address + " (" + last + ").";
    }

    void shutdown() {
        if (sweepTimer) {
            g_source_destroy(sweepTimer);
            g_source_unref(sweepTimer);
            sweepTimer = nullptr;
        }
        if (statusTimer) {
            g_source_destroy(statusTimer);
            g_source_unref(statusTimer);
            statusTimer = nullptr;
        }
        for (auto& p : phones) {
            if (soup_websocket_connection_get_state(p->conn) == SOUP_WEBSOCKET_STATE_OPEN)
                soup_websocket_connection_close(p->conn, SOUP_WEBSOCKET_CLOSE_GOING_AWAY,
                                                "The room has closed.");
            release(*p);
        }
        phones.clear();
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
            server = nullptr;
        }
        g_main_loop_quit(loop);
    }
};

std::string joinUrl(const std::string& address, int port) {
    bool v6 = address.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/";
}

RoomService::RoomService(AssetLookup assets, Notify notify)
    : assets_(std::move(assets)), notify_(std::move(notify)) {}

RoomService::~RoomService() { stop(); }

Listening RoomService::start(const StartOptions& options) {
    std::lock_guard<std::mutex> once(lifecycle_);
    stopLocked();
    auto impl = std::make_shared<Impl>();
    impl->assets = assets_;
    impl->notify = notify_;
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);
    impl->persist = persist_;
    impl->append = append_;
    if (options.restore) {
        impl->room = Room::fromSnapshot(*options.restore, options.maxTeams);
        if (!impl->room)
            throw std::runtime_error("The phones of the night in progress could not be read back.");
    } else {
        impl->room = std::make_unique<Room>(newRoomCode(), options.maxTeams);
    }
    std::promise<std::string> bound;
    auto ready = bound.get_future();
    impl->thread = std::thread([raw = impl.get(), options, bound = std::move(bound)]() mutable {
        g_main_context_push_thread_default(raw->context);
        std::string problem = raw->listen(options);
        if (problem.empty()) raw->where.code = raw->room->code();
        bound.set_value(problem);
        if (problem.empty()) {
            g_main_loop_run(raw->loop);
        } else {
            if (raw->sweepTimer) {
                g_source_destroy(raw->sweepTimer);
                g_source_unref(raw->sweepTimer);
                raw->sweepTimer = nullptr;
            }
            if (raw->server) {
                g_object_unref(raw->server);
                raw->server = nullptr;
            }
        }
        // Drop what is still queued (a closed inbox takes nothing more).
        {
            std::lock_guard<std::mutex> lock(raw->inboxMutex);
            raw->closed = true;
            raw->inbox.clear();
        }
        while (g_main_context_iteration(raw->context, FALSE)) {
        }
        raw->phones.clear();
        g_main_context_pop_thread_default(raw->context);
    });
    std::string problem = ready.get();
    if (!problem.empty()) {
        impl->thread.join();
        throw std::runtime_error(problem);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    impl_ = impl;
    listening_ = impl->where;
    return impl->where;
}

void RoomService::stop() {
    std::lock_guard<std::mutex> once(lifecycle_);
    stopLocked();
}

void RoomService::stopLocked() {
    std::shared_ptr<Impl> impl;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        impl = std::move(impl_);
        impl_.reset();
        listening_.reset();
    }
    if (!impl) return;
    Impl* raw = impl.get();
    {
        std::lock_guard<std::mutex> lock(raw->inboxMutex);
        raw->closed = true;
    }
    raw->enqueue([raw] { raw->shutdown(); }, true);
    if (raw->thread.joinable()) raw->thread.join();
}

std::optional<Listening> RoomService::listening() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listening_;
}

void RoomService::post(std::function<void(Impl&)> fn) {
    std::shared_ptr<Impl> impl;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        impl = impl_;
    }
    if (!impl) return;
    Impl* raw = impl.get();
    raw->enqueue([raw, fn = std::move(fn)] { fn(*raw); });
}

Json RoomService::call(std::function<Json(Impl&)> fn) {
    static const char* kOff = "Phone answers are off.";
    std::shared_ptr<Impl> impl;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        impl = impl_;
    }
    if (!impl) throw std::runtime_error(kOff);
    auto done = std::make_shared<std::promise<Json>>();
    auto result = done->get_future();
    Impl* raw = impl.get();
    bool queued = raw->enqueue([raw, fn = std::move(fn), done] {
        try {
            done->set_value(fn(*raw));
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (!queued) throw std::runtime_error(kOff);
    try {
        return result.get();
    } catch (const std::future_error&) {
        // Queued just before a stop: the inbox was dropped with the room.
        throw std::runtime_error(kOff);
    }
}

void RoomService::setView(PhoneView view) {
    post([view = std::move(view)](Impl& impl) mutable {
        impl.room->setView(std::move(view));
        impl.journal();
        impl.sendAllSheets();
        impl.statusChanged();
    });
}

void RoomService::setResults(std::map<std::string, TeamResult> results) {
    post([results = std::move(results)](Impl& impl) {
        impl.room->setResults(results);
        impl.sendAllSheets();
    });
}

void RoomService::setMarks(Json marks) {
    post([marks = std::move(marks)](Impl& impl) mutable {
        impl.room->setMarks(std::move(marks));
        impl.journal();
    });
}

void RoomService::setAllowRejoin(bool allowed) {
    post([allowed](Impl& impl) {
        impl.room->setAllowRejoin(allowed);
        impl.journal();
        impl.statusChanged();
    });
}

void RoomService::setShowPictures(bool on) {
    post([on](Impl& impl) {
        impl.room->setShowPictures(on);
        impl.journal();
        impl.sendAllSheets();
    });
}

void RoomService::setPicture(const std::string& id, std::string bytes) {
    auto shared = std::make_shared<std::string>(std::move(bytes));
    call([id, shared](Impl& impl) -> Json {
        std::string problem = impl.room->setPicture(id, std::move(*shared));
        if (!problem.empty()) throw std::runtime_error(problem);
        return nullptr;
    });
}

void RoomService::removeTeam(const std::string& name) {
    call([name](Impl& impl) -> Json {
        auto token = impl.room->remove(name);
        if (!token) throw std::runtime_error("No phone team is called " + name + ".");
        for (auto& p : impl.phones) {
            if (p->token != *token) continue;
            impl.send(*p,
                      Json{{"kind", "removed"}, {"reason", "The host has removed your team from the quiz."}});
            p->token.clear();
            soup_websocket_connection_close(p->conn, SOUP_WEBSOCKET_CLOSE_NORMAL, "Removed by the host.");
        }
        impl.journal();
        impl.statusChanged();
        return nullptr;
    });
}

void RoomService::renameTeam(const std::string& from, const std::string& to) {
    call([from, to](Impl& impl) -> Json {
        std::string problem = impl.room->rename(from, to);
        if (!problem.empty()) throw std::runtime_error(problem);
        for (const auto& t : impl.room->teams())
            if (t->name == trimJsWhitespace(to)) impl.sendSheets(t->token);
        impl.journal();
        impl.statusChanged();
        return nullptr;
    });
}

Json RoomService::status() {
    return call([](Impl& impl) -> Json {
        Json s = impl.room->status();
        s["url"] = impl.where.url;
        return s;
    });
}

Json RoomService::answers(int round) {
    return call([round](Impl& impl) -> Json { return impl.room->answers(round); });
}

}  // namespace qv::room
