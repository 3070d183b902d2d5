// The room service for phones: what a phone may send, what it is ever sent, and the service over
// real sockets on loopback (libsoup's own WebSocket client plays the phones).
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "commands/permissions.h"
#include "room/room_model.h"
#include "room/room_protocol.h"
#include "room/room_service.h"
#include "tests/raw_websocket.h"

namespace {

using qv::room::Json;
using namespace qv::room;
namespace rawws = qv::testing::rawws;

TEST(RoomProtocol, ChecksEveryMessageBeforeAnythingIsStored) {
    struct Case {
        std::string frame;
        const char* refusal;  // nullptr: accepted
    };
    const std::string longName(31, 'x');
    const std::string longAnswer(201, 'y');
    const Case cases[] = {
        {R"({"kind":"join","name":"  Quiz Masters  "})", nullptr},
        {R"({"kind":"join","name":"<img src=x onerror=alert(1)>"})", nullptr},
        {R"({"kind":"join","name":"Ünïcødé 🎉 team"})", nullptr},
        {R"({"kind":"join","name":")" + std::string(30, 'z') + R"("})", nullptr},
        {R"({"kind":"join","name":")" + longName + R"("})", "A team name can be at most 30 characters long."},
        {R"({"kind":"join","name":"   "})", "Type your team's name first."},
        {R"({"kind":"join","name":"tab\there"})", "A team name cannot hold control characters."},
        {R"({"kind":"join"})", "Type your team's name first."},
        {R"({"kind":"rejoin","name":"A","code":"abcd"})", nullptr},
        {R"({"kind":"rejoin","name":"A","code":"AB1D"})", "Type the room code shown on the big screen."},
        {R"({"kind":"resume","token":"0123456789abcdef0123456789abcdef"})", nullptr},
        {R"({"kind":"resume","token":"../../etc/passwd"})", "This phone's team is not known here."},
        {R"({"kind":"answer","id":3,"round":1,"number":2,"text":" Paris "})", nullptr},
        {R"({"kind":"answer","round":1,"number":2,"text":""})", nullptr},
        {R"({"kind":"answer","round":1,"number":2,"text":")" + std::string(200, 'y') + R"("})", nullptr},
        {R"({"kind":"answer","round":1,"number":2,"text":")" + longAnswer + R"("})",
         "An answer can be at most 200 characters long."},
        {R"({"kind":"answer","round":1,"number":2,"text":"two\nlines"})",
         "An answer must be one line of plain text."},
        {R"({"kind":"answer","round":0,"number":2,"text":"x"})", "That answer was not understood."},
        {R"({"kind":"answer","round":1,"number":1.5,"text":"x"})", "That answer was not understood."},
        {R"({"kind":"answer","round":"1","number":2,"text":"x"})", "That answer was not understood."},
        {R"({"kind":"answer","round":1,"number":2,"text":7})", "That answer was not understood."},
        {R"({"kind":"mark","round":1})", "That message was not understood."},
        {R"({"kind":"join","name":"A")", "That message was not understood."},
        {R"(["join"])", "That message was not understood."},
        {"\xff\xfe", "That message was not understood."},
        {R"({"kind":"join","id":"x","name":"A"})", "That message was not understood."},
        {R"({"kind":"join","name":")" + std::string(5000, 'a') + R"("})", "That message is too long."},
    };
    for (const auto& c : cases) {
        auto parsed = parsePhoneMessage(c.frame);
        if (c.refusal) {
            ASSERT_TRUE(std::holds_alternative<Refusal>(parsed)) << c.frame;
            EXPECT_EQ(std::get<Refusal>(parsed).reason, c.refusal) << c.frame;
        } else {
            EXPECT_TRUE(std::holds_alternative<PhoneMessage>(parsed))
                << c.frame << ": " << std::get<Refusal>(parsed).reason;
        }
    }
    auto join = std::get<PhoneMessage>(parsePhoneMessage(R"({"kind":"join","name":"  Quiz Masters  "})"));
    EXPECT_EQ(join.name, "Quiz Masters");
    auto rejoin = std::get<PhoneMessage>(parsePhoneMessage(R"({"kind":"rejoin","name":"A","code":"abcd"})"));
    EXPECT_EQ(rejoin.code, "ABCD");
    auto answer = std::get<PhoneMessage>(
        parsePhoneMessage(R"({"kind":"answer","id":3,"round":1,"number":2,"text":" Paris "})"));
    EXPECT_EQ(answer.text, "Paris");
    EXPECT_EQ(answer.id, 3);
}

TEST(RoomProtocol, RateLimitsToTwentyMessagesASecond) {
    RateLimiter limiter;
    auto t = RateLimiter::Clock::now();
    int allowed = 0;
    for (int i = 0; i < 100; ++i) allowed += limiter.allow(t) ? 1 : 0;
    EXPECT_EQ(allowed, 20);
    EXPECT_FALSE(limiter.allow(t + std::chrono::milliseconds(10)));
    EXPECT_TRUE(limiter.allow(t + std::chrono::milliseconds(60)));
    EXPECT_EQ(newTeamToken().size(), kTokenLength);
    EXPECT_NE(newTeamToken(), newTeamToken());
    EXPECT_EQ(newRoomCode().size(), kRoomCodeLength);
}

PhoneView viewOf(const char* json) {
    std::string problem;
    auto v = phoneViewFromJson(Json::parse(json), problem);
    EXPECT_TRUE(v) << problem;
    return v.value_or(PhoneView{});
}

TEST(RoomModel, PhonesSeeOnlyTheShownQuestionsAndTheirOwnAnswers) {
    Room room("ABCD");
    // Whatever else the page puts in, only known fields go on (no answer, no mark of the right choice).
    room.setView(viewOf(R"({"round":1,"locked":false,"teams":["Typed Team"],"questions":[
        {"number":1,"type":"text","text":"Capital of France?","answer":"Paris"},
        {"number":2,"type":"mc","text":"Pick","choices":["a","b","c","d"],"correct":2,"answer":"C"}]})"));
    auto a = room.join("Owls");
    auto b = room.join("Bats");
    ASSERT_TRUE(a.team && b.team);
    EXPECT_TRUE(a.fresh);
    EXPECT_FALSE(room.join("Owls").team);
    EXPECT_EQ(room.join("Typed Team").reason,
              "A team called Typed Team is already playing; pick another name.");
    EXPECT_TRUE(room.join("owls").team) << "names compare exactly, as the team list compares them";

    EXPECT_EQ(room.answer(*a.team, 1, 1, "Paris"), "");
    EXPECT_EQ(room.answer(*b.team, 1, 1, "Lyon"), "");
    EXPECT_EQ(room.answer(*a.team, 1, 2, "C"), "");
    EXPECT_EQ(room.answer(*a.team, 1, 2, "E"), "Choose one of the letters A to D.");
    EXPECT_EQ(room.answer(*a.team, 1, 3, "x"), "That question has not been shown yet.");
    EXPECT_EQ(room.answer(*a.team, 2, 1, "x"), "That question has not been shown yet.");

    std::string sheet = room.sheetFor(*a.team).dump();
    EXPECT_NE(sheet.find("Paris"), std::string::npos);
    for (const char* never : {"Lyon", "correct", "answer\":", "Bats"})
        EXPECT_EQ(sheet.find(never), std::string::npos) << never;
    EXPECT_EQ(room.sheetFor(*a.team)["questions"][1]["choices"].size(), 4u);

    Json status = room.status();
    EXPECT_EQ(status["questions"][0]["answered"], 2);
    EXPECT_EQ(status["questions"][1]["answered"], 1);

    // The lock: answers refused, and the round stays handed in even if a later view forgets it.
    room.setView(viewOf(R"({"round":1,"locked":true,"questions":[{"number":1,"type":"text","text":"Q"}]})"));
    EXPECT_EQ(room.answer(*a.team, 1, 1, "Rome"),
              "Round 1 has been handed in, so its answers can no longer change.");
    room.setView(viewOf(R"({"round":1,"locked":false,"questions":[{"number":1,"type":"text","text":"Q"}]})"));
    EXPECT_TRUE(room.view().locked);
    EXPECT_EQ(room.answers(1).size(), 3u);
    Json locked = room.status();
    EXPECT_EQ(locked["handedInNothing"], Json::array({"owls"}));

    // Next round: a fresh sheet; rename and remove.
    room.setView(viewOf(R"({"round":2,"questions":[]})"));
    EXPECT_TRUE(room.sheetFor(*a.team)["answers"].empty());
    EXPECT_EQ(room.rename("Owls", "Bats"), "A team called Bats is already playing; pick another name.");
    EXPECT_EQ(room.rename("Owls", " Night Owls "), "");
    EXPECT_EQ(a.team->name, "Night Owls");
    std::string token = a.team->token;
    EXPECT_EQ(room.remove("Night Owls"), token);
    EXPECT_FALSE(room.resume(token).team);

    std::string problem;
    EXPECT_FALSE(phoneViewFromJson(
        Json::parse(R"({"round":1,"questions":[{"number":1,"type":"video","text":"x"}]})"), problem));
}

TEST(RoomModel, EachPhoneGetsOnlyItsOwnTeamsResults) {
    Room room("ABCD");
    room.setView(viewOf(R"({"round":1,"locked":true,"questions":[{"number":1,"type":"text","text":"Q"}]})"));
    auto a = room.join("Owls");
    auto b = room.join("Bats");
    auto c = room.join("Cats");
    ASSERT_TRUE(a.team && b.team && c.team);
    std::string problem;
    auto results = resultsFromJson(Json::parse(R"({"final":false,"teams":[
        {"name":"Owls","round":1,"marks":[{"number":1,"right":true},{"number":2,"right":false}],"total":7,"place":1},
        {"name":"Bats","round":1,"marks":[{"number":1,"right":false}],"total":3,"place":2},
        {"name":"Typed Team","round":1,"total":3,"place":2}]})"),
                                   problem);
    ASSERT_TRUE(results) << problem;
    room.setResults(*results);

    Json owls = room.sheetFor(*a.team)["results"];
    EXPECT_EQ(owls["total"], 7);
    EXPECT_EQ(owls["place"], 1);
    EXPECT_EQ(owls["teams"], 3);
    EXPECT_EQ(owls["marks"], Json::parse(R"([{"number":1,"right":true},{"number":2,"right":false}])"));
    std::string sheet = room.sheetFor(*b.team).dump();
    for (const char* never : {"Owls", "Typed Team", "\"total\":7"})
        EXPECT_EQ(sheet.find(never), std::string::npos) << never;
    EXPECT_FALSE(room.sheetFor(*c.team).contains("results")) << "a team the page did not score gets nothing";

    for (const char* bad :
         {R"([])", R"({"teams":{}})", R"({"teams":[{"name":"Owls","round":0,"total":1,"place":1}]})",
          R"({"teams":[{"name":"Owls","round":1,"total":1,"place":2}]})",
          R"({"teams":[{"name":"Owls","round":1,"total":-1,"place":1}]})",
          R"({"teams":[{"name":"Owls","round":1,"total":1,"place":1,"marks":[{"number":1}]}]})"})
        EXPECT_FALSE(resultsFromJson(Json::parse(bad), problem)) << bad;
    EXPECT_EQ(problem, "The phones' results were not understood.");
}

TEST(RoomPermissions, OnlyTheMainWindowDrivesTheRoom) {
    const auto none = nlohmann::ordered_json::object();
    EXPECT_TRUE(qv::isOperationGranted("main", "room.start", none));
    EXPECT_FALSE(qv::isOperationGranted("audience", "room.start", none));
    EXPECT_FALSE(qv::isOperationGranted("print-preview", "room.state", none));
}

TEST(RoomModel, PicturesGoToPhonesOnlyWhenShownAndAllowed) {
    Room room("ABCD");
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
    EXPECT_EQ(room.setPicture("m1", "<svg onload=alert(1)>"),
              "Phones show PNG, JPEG, GIF and WebP pictures only.");
    EXPECT_EQ(room.setPicture("../library.json", png), "That picture is not one of the night's.");
    EXPECT_EQ(room.setPicture("m1", png), "");
    room.setView(
        viewOf(R"({"round":1,"questions":[{"number":1,"type":"image","text":"Whose flag?","picture":"m1"},
        {"number":2,"type":"text","text":"Q","picture":"m1"}]})"));
    auto team = room.join("Owls").team;
    EXPECT_EQ(room.picture("m1"), nullptr) << "off until the host turns pictures on";
    EXPECT_FALSE(room.sheetFor(*team)["questions"][0].contains("picture"));
    room.setShowPictures(true);
    ASSERT_NE(room.picture("m1"), nullptr);
    EXPECT_EQ(room.picture("m1")->contentType, "image/png");
    EXPECT_EQ(room.sheetFor(*team)["questions"][0]["picture"], "m1");
    EXPECT_FALSE(room.sheetFor(*team)["questions"][1].contains("picture"))
        << "only picture questions carry one";
    room.setView(viewOf(R"({"round":2,"questions":[]})"));
    EXPECT_EQ(room.picture("m1"), nullptr) << "a picture of a question not on the sheet";
}

TEST(RoomModel, RejoinNeedsTheHostsLeaveTheCodeAndTheName) {
    Room room("ABCD", 2);
    ASSERT_TRUE(room.join("Owls").team);
    EXPECT_EQ(room.rejoin("ABCD", "Owls").reason, "Rejoining on another phone is off; ask the host.");
    room.setAllowRejoin(true);
    EXPECT_TRUE(room.rejoin("ABCD", "Owls").team);
    EXPECT_EQ(room.rejoin("ABCE", "Owls").reason, room.rejoin("ABCD", "Nobody").reason);
    ASSERT_TRUE(room.join("Bats").team);
    EXPECT_EQ(room.join("Cats").reason, "The room is full; ask the host.");
}

// --- the service on loopback ---

struct Client {
    GMainContext* context = nullptr;
    SoupSession* session = nullptr;
    SoupWebsocketConnection* conn = nullptr;
    std::deque<Json> inbox;
    bool closed = false;

    explicit Client(GMainContext* c) : context(c), session(soup_session_new()) {}
    ~Client() {
        if (conn) g_object_unref(conn);
        g_object_unref(session);
    }

    bool connect(const std::string& url, const char* origin = nullptr) {
        SoupMessage* msg = soup_message_new("GET", url.c_str());
        if (origin) soup_message_headers_replace(soup_message_get_request_headers(msg), "Origin", origin);
        bool done = false;
        soup_session_websocket_connect_async(
            session, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
            +[](GObject* s, GAsyncResult* r, gpointer data) {
                auto* self = static_cast<Client*>(data);
                self->conn = soup_session_websocket_connect_finish(SOUP_SESSION(s), r, nullptr);
                self->closed = !self->conn;
            },
            this);
        g_object_unref(msg);
        (void)done;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!conn && !closed && std::chrono::steady_clock::now() < until)
            g_main_context_iteration(context, TRUE);
        if (!conn) return false;
        g_signal_connect(conn, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* b, gpointer d) {
                             gsize n = 0;
                             const char* p = static_cast<const char*>(g_bytes_get_data(b, &n));
                             static_cast<Client*>(d)->inbox.push_back(Json::parse(std::string(p, n)));
                         }),
                         this);
        g_signal_connect(conn, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer d) {
                             static_cast<Client*>(d)->closed = true;
                         }),
                         this);
        return true;
    }

    void send(const std::string& text) { soup_websocket_connection_send_text(conn, text.c_str()); }

    // The next message of `kind` (earlier ones of other kinds are dropped), or null after `wait`.
    Json next(const std::string& kind, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            while (!inbox.empty()) {
                Json m = inbox.front();
                inbox.pop_front();
                if (m["kind"] == kind) return m;
            }
            if (closed) break;
            g_main_context_iteration(context, FALSE);
            g_usleep(1000);
        }
        return nullptr;
    }
};

struct Http {
    unsigned status = 0;
    std::string body;
};

Http get(const std::string& url, const char* host = nullptr) {
    SoupSession* session = soup_session_new();
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    if (host) soup_message_headers_replace(soup_message_get_request_headers(msg), "Host", host);
    GBytes* bytes = soup_session_send_and_read(session, msg, nullptr, nullptr);
    Http out{soup_message_get_status(msg), {}};
    if (bytes) {
        gsize n = 0;
        const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &n));
        out.body.assign(p, n);
        g_bytes_unref(bytes);
    }
    g_object_unref(msg);
    g_object_unref(session);
    return out;
}

class RoomServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        service = std::make_unique<RoomService>(
            [](const std::string& path) -> std::optional<Asset> {
                if (path == "/")
                    return Asset{"text/html; charset=utf-8", "<!doctype html><title>phone</title>"};
                return std::nullopt;
            },
            [this](const std::string& event, const Json& payload) {
                std::lock_guard<std::mutex> lock(eventsMutex);
                events.push_back({event, payload});
            });
        where = service->start({"127.0.0.1", 0});
        ws = "ws://127.0.0.1:" + std::to_string(where.port) + "/room";
    }
    void TearDown() override {
        service->stop();
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    std::vector<std::string> eventNames() {
        std::lock_guard<std::mutex> lock(eventsMutex);
        std::vector<std::string> out;
        for (auto& e : events) out.push_back(e.first);
        return out;
    }

    GMainContext* context = nullptr;
    std::unique_ptr<RoomService> service;
    Listening where;
    std::string ws;
    std::mutex eventsMutex;
    std::vector<std::pair<std::string, Json>> events;
};

TEST_F(RoomServiceTest, ServesThePageAndNothingElse) {
    EXPECT_EQ(where.url, "http://127.0.0.1:" + std::to_string(where.port) + "/");
    EXPECT_EQ(where.code.size(), kRoomCodeLength);
    Http page = get(where.url);
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("phone"), std::string::npos);
    EXPECT_EQ(get(where.url + "library.json").status, 404u);
    EXPECT_EQ(get(where.url + "../etc/passwd").status, 404u);
    // A name rebound to this address is not the room.
    EXPECT_EQ(get(where.url, "evil.example:80").status, 404u);
    Client other(context);
    ASSERT_TRUE(other.connect(ws, "http://evil.example"));
    EXPECT_TRUE(other.next("joined").is_null());
    EXPECT_TRUE(other.closed);
}

TEST_F(RoomServiceTest, PhonesJoinAnswerAndAreRefusedWithAReasonWhileStayingConnected) {
    service->setView(viewOf(R"({"round":1,"questions":[{"number":1,"type":"text","text":"Capital?"}]})"));
    Client a(context), b(context);
    ASSERT_TRUE(a.connect(ws, ("http://127.0.0.1:" + std::to_string(where.port)).c_str()));
    ASSERT_TRUE(b.connect(ws));
    a.send(R"({"kind":"join","id":1,"name":"Owls"})");
    Json joined = a.next("joined");
    ASSERT_FALSE(joined.is_null());
    EXPECT_EQ(joined["team"], "Owls");
    Json sheet = a.next("sheet");
    EXPECT_EQ(sheet["questions"][0]["text"], "Capital?");

    b.send(R"({"kind":"join","id":1,"name":"Owls"})");
    EXPECT_EQ(b.next("refused")["reason"], "A team called Owls is already playing; pick another name.");
    b.send("not json");
    EXPECT_EQ(b.next("refused")["reason"], "That message was not understood.");
    b.send(R"({"kind":"answer","id":2,"round":1,"number":1,"text":"x"})");
    EXPECT_EQ(b.next("refused")["reason"], "Join the room first.");
    b.send(std::string(R"({"kind":"join","name":")") + std::string(5000, 'a') + "\"}");
    EXPECT_EQ(b.next("refused")["reason"], "That message is too long.");
    EXPECT_FALSE(b.closed);

    a.send(R"({"kind":"answer","id":5,"round":1,"number":1,"text":" Paris "})");
    Json ack = a.next("ack");
    EXPECT_EQ(ack["id"], 5);
    EXPECT_EQ(ack["text"], "Paris");
    EXPECT_EQ(service->answers(1), Json::parse(R"([{"team":"Owls","number":1,"text":"Paris"}])"));

    // Reconnecting with the token brings back the team and its answers.
    std::string token = joined["token"];
    Client again(context);
    ASSERT_TRUE(again.connect(ws));
    again.send(R"({"kind":"resume","token":")" + token + "\"}");
    EXPECT_EQ(again.next("joined")["team"], "Owls");
    EXPECT_EQ(again.next("sheet")["answers"]["1"], "Paris");
    again.send(R"({"kind":"resume","token":"0123456789abcdef0123456789abcdef"})");
    EXPECT_EQ(again.next("refused")["reason"], "This phone has already joined as Owls.");

    // A flood: at most twenty a second are taken, the rest refused once, the phone kept.
    for (int i = 0; i < 60; ++i) b.send(R"({"kind":"answer","round":1,"number":1,"text":"x"})");
    EXPECT_EQ(b.next("refused")["reason"], "Join the room first.");
    bool slowedDown = false;
    for (Json m; !(m = b.next("refused", std::chrono::milliseconds(300))).is_null();)
        slowedDown = slowedDown || m["reason"] == "Too many messages at once; wait a moment.";
    EXPECT_TRUE(slowedDown);
    EXPECT_FALSE(b.closed);

    // The lock reaches the phone, and the host hears who joined.
    service->setView(
        viewOf(R"({"round":1,"locked":true,"questions":[{"number":1,"type":"text","text":"Capital?"}]})"));
    EXPECT_EQ(a.next("sheet")["locked"], true);
    a.send(R"({"kind":"answer","id":6,"round":1,"number":1,"text":"Rome"})");
    EXPECT_EQ(a.next("refused")["reason"],
              "Round 1 has been handed in, so its answers can no longer change.");
    Json status = service->status();
    EXPECT_EQ(status["teams"][0]["name"], "Owls");
    EXPECT_EQ(status["teams"][0]["answered"], 1);
    auto names = eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "room-joined"), names.end());

    // Removed by the host: the phone is told and let go.
    service->removeTeam("Owls");
    EXPECT_EQ(a.next("removed")["reason"], "The host has removed your team from the quiz.");
    EXPECT_THROW(service->removeTeam("Owls"), std::runtime_error);
}

TEST(RoomServiceStart, TakesTheNextPortWhenOneIsBusyAndListensOnlyWhileStarted) {
    RoomService first([](const std::string&) { return std::nullopt; },
                      [](const std::string&, const Json&) {});
    RoomService second([](const std::string&) { return std::nullopt; },
                       [](const std::string&, const Json&) {});
    Listening a = first.start({"127.0.0.1", 0});
    Listening b = second.start({"127.0.0.1", a.port, 3});
    EXPECT_NE(b.port, a.port);
    EXPECT_GT(b.port, a.port);
    EXPECT_LE(b.port, a.port + 2);
    second.stop();
    EXPECT_FALSE(second.listening());
    EXPECT_EQ(get(b.url).status, 0u) << "nothing listens once stopped";
    EXPECT_THROW(second.start({"203.0.113.9", 0}), std::runtime_error);
    EXPECT_THROW(second.status(), std::runtime_error);
    first.stop();
}

}  // namespace

TEST(RoomServiceJournal, AcknowledgesOnlyOnceJournaledAndComesBackOnTheSamePortAndCode) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::mutex m;
    Json snapshot;
    std::vector<Json> appended;
    std::string appendError;
    RoomService service([](const std::string&) -> std::optional<Asset> { return std::nullopt; },
                        [](const std::string&, const Json&) {});
    service.setPersist(
        [&](Json snap, std::function<void(const std::string&)> done) {
            {
                std::lock_guard<std::mutex> lock(m);
                snapshot = std::move(snap);
            }
            done("");
        },
        [&](const Json& record) {
            std::lock_guard<std::mutex> lock(m);
            if (appendError.empty()) appended.push_back(record);
            return appendError;
        });
    Listening where = service.start({"127.0.0.1", 0});
    std::string ws = "ws://127.0.0.1:" + std::to_string(where.port) + "/room";
    service.setView(viewOf(R"({"round":1,"questions":[{"number":1,"type":"text","text":"Capital?"},
        {"number":2,"type":"text","text":"River?"}]})"));
    std::string token;
    {
        Client a(context);
        ASSERT_TRUE(a.connect(ws));
        a.send(R"({"kind":"join","id":1,"name":"Owls"})");
        token = a.next("joined")["token"];
        for (const char* answer : {R"({"kind":"answer","id":2,"round":1,"number":2,"text":"Seine"})",
                                   R"({"kind":"answer","id":3,"round":1,"number":1,"text":"Paris"})"}) {
            a.send(answer);
            ASSERT_FALSE(a.next("ack").is_null());
        }
        {
            // Each acknowledged answer was appended before its ack went.
            std::lock_guard<std::mutex> lock(m);
            ASSERT_EQ(appended.size(), 2u);
            EXPECT_EQ(appended[1],
                      Json::parse(R"({"token":")" + token + R"(","round":1,"number":1,"text":"Paris"})"));
            appendError = "The disk is full.";
        }
        // A journal that cannot write: the phone is told, never shown it as saved.
        a.send(R"({"kind":"answer","id":4,"round":1,"number":1,"text":"Lyon"})");
        EXPECT_EQ(a.next("refused")["reason"],
                  "The host's computer could not save that answer; send it again.");
    }
    service.stop();

    // The join's snapshot plus the appended answers, folded in as the journal reads them back.
    Json saved;
    {
        std::lock_guard<std::mutex> lock(m);
        saved = snapshot;
        for (const auto& r : appended) replayAnswer(saved, r);
    }
    EXPECT_EQ(saved["code"], where.code);
    EXPECT_EQ(saved["port"], where.port);
    EXPECT_EQ(saved["address"], "127.0.0.1");
    EXPECT_EQ(saved["teams"][0]["token"], token);
    EXPECT_EQ(saved["teams"][0]["answers"], Json::parse(R"([[1,1,"Paris"],[1,2,"Seine"]])"));
    Json cleared = saved;
    replayAnswer(cleared, Json{{"token", token}, {"round", 1}, {"number", 2}, {"text", ""}});
    replayAnswer(cleared, Json{{"token", "gone"}, {"round", 1}, {"number", 3}, {"text", "x"}});
    EXPECT_EQ(cleared["teams"][0]["answers"], Json::parse(R"([[1,1,"Paris"]])"));

    // Taken back from the snapshot: the same port and code, and the team's token still works.
    StartOptions again{"127.0.0.1", where.port};
    again.portAttempts = 1;
    again.restore = saved;
    Listening back = service.start(again);
    EXPECT_EQ(back.port, where.port);
    EXPECT_EQ(back.code, where.code);
    EXPECT_EQ(service.answers(1).size(), 2u);
    Client b(context);
    ASSERT_TRUE(b.connect(ws));
    b.send(R"({"kind":"resume","token":")" + token + "\"}");
    EXPECT_EQ(b.next("joined")["team"], "Owls");
    // Before the page has told the room anything: a phone that comes back at once gets the sheet
    // it had, not one of no round (which would wipe what it typed and had not sent yet).
    Json sheet = b.next("sheet");
    EXPECT_EQ(sheet["round"], 1);
    EXPECT_EQ(sheet["questions"], Json::parse(R"([{"number":1,"type":"text","text":"Capital?"},
        {"number":2,"type":"text","text":"River?"}])"));
    EXPECT_EQ(sheet["answers"], Json::parse(R"({"1":"Paris","2":"Seine"})"));
    service.stop();

    EXPECT_FALSE(Room::fromSnapshot(
        Json::parse(R"({"code":"ABCD","teams":[{"name":"A","token":"t"},{"name":"A","token":"u"}]})"), 10));
    EXPECT_FALSE(Room::fromSnapshot(Json::parse(R"({"teams":[]})"), 10));
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

TEST_F(RoomServiceTest, RefusesHostileClientsAndTellsTheHostWhileOtherPhonesKeepGoing) {
    // A short stall time-out, so that half a frame is given up on within the test.
    StartOptions quick{"127.0.0.1", 0};
    quick.stallSeconds = 2;
    where = service->start(quick);
    ws = "ws://127.0.0.1:" + std::to_string(where.port) + "/room";
    service->setView(viewOf(R"({"round":1,"questions":[{"number":1,"type":"text","text":"Capital?"}]})"));
    Client phone(context);
    ASSERT_TRUE(phone.connect(ws));
    phone.send(R"({"kind":"join","id":1,"name":"Owls"})");
    ASSERT_FALSE(phone.next("joined").is_null());
    auto stillAnswers = [&](int id) {
        phone.send(R"({"kind":"answer","id":)" + std::to_string(id) +
                   R"(,"round":1,"number":1,"text":"Paris"})");
        Json ack = phone.next("ack");
        return !ack.is_null() && ack["id"] == id;
    };
    auto refusedLines = [&] {
        std::lock_guard<std::mutex> lock(eventsMutex);
        std::vector<std::string> out;
        for (auto& [name, payload] : events)
            if (name == "room-refused") out.push_back(payload["what"]);
        return out;
    };
    auto told = [&](const std::string& what) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            auto lines = refusedLines();
            if (std::find(lines.begin(), lines.end(), what) != lines.end()) return true;
            g_main_context_iteration(context, FALSE);
            g_usleep(1000);
        }
        return false;
    };
    // How many of `fds` the service keeps open for `seconds`, counted on a thread of its own
    // while the phone answers the service's pings.
    auto keptWhilePhoneAnswers = [&](const std::vector<int>& fds, double seconds) {
        std::atomic<std::size_t> kept{0};
        std::atomic<bool> counted{false};
        std::thread count([&] {
            kept = rawws::keptOpen(fds, seconds);
            counted = true;
        });
        while (!counted) phone.next("never", std::chrono::milliseconds(50));
        count.join();
        return kept.load();
    };

    // A thousand connections from one address: past the limit each is closed at once.
    {
        std::vector<int> many;
        for (int i = 0; i < 1000; ++i) {
            int fd = rawws::dialFrom("127.0.0.9", where.port);
            ASSERT_GE(fd, 0) << i;
            rawws::sendAll(fd, rawws::upgradeRequest(where.port));
            many.push_back(fd);
        }
        EXPECT_EQ(keptWhilePhoneAnswers(many, 3), 16u) << "one address holds sixteen connections";
        for (int fd : many) close(fd);
        EXPECT_TRUE(told("opened too many connections"));
    }
    EXPECT_TRUE(stillAnswers(2));

    // Connections that never send a request are held only to a limit per address too, and those
    // closed free their places.
    {
        std::vector<int> idle;
        for (int i = 0; i < 100; ++i) idle.push_back(rawws::dialFrom("127.0.0.11", where.port));
        EXPECT_EQ(keptWhilePhoneAnswers(idle, 1), 64u);
        for (int fd : idle) close(fd);
        bool upgraded = false;
        for (int i = 0; i < 40 && !upgraded; ++i) {
            int fd = rawws::dialFrom("127.0.0.11", where.port);
            rawws::sendAll(fd, rawws::upgradeRequest(where.port));
            std::string got;
            rawws::closedWithin(fd, 0.05, &got);
            upgraded = got.rfind("HTTP/1.1 101", 0) == 0;
            close(fd);
        }
        EXPECT_TRUE(upgraded) << "the closed connections still count";
    }

    // Half a frame, then silence: that connection goes once the stall time-out passes, while the
    // phone (which answers the pings) stays.
    {
        int fd = rawws::dialFrom("127.0.0.10", where.port);
        ASSERT_GE(fd, 0);
        rawws::sendAll(fd, rawws::upgradeRequest(where.port));
        std::string frame = rawws::textFrame(R"({"kind":"join","name":"Never finished"})");
        rawws::sendAll(fd, frame.substr(0, frame.size() / 2));
        bool gone = false;
        std::string read;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = rawws::closedWithin(fd, 0.05, &read);
            phone.next("never", std::chrono::milliseconds(50));
        }
        close(fd);
        EXPECT_TRUE(gone);
        EXPECT_TRUE(told("stalled mid-message"));
        EXPECT_FALSE(phone.closed);
    }
    EXPECT_TRUE(stillAnswers(6));

    // A 10 MB frame: that connection goes.
    {
        Client big(context);
        ASSERT_TRUE(big.connect(ws));
        big.send(std::string(10 * 1024 * 1024, 'x'));
        EXPECT_TRUE(big.next("never", std::chrono::seconds(20)).is_null());
        EXPECT_TRUE(big.closed);
        EXPECT_TRUE(told("sent a message too large"));
    }
    EXPECT_TRUE(stillAnswers(3));

    // Ten thousand messages: refused past the rate, then cut off.
    {
        Client flood(context);
        ASSERT_TRUE(flood.connect(ws));
        for (int i = 0; i < 10000; ++i) flood.send(R"({"kind":"answer","round":1,"number":1,"text":"x"})");
        EXPECT_TRUE(flood.next("never", std::chrono::seconds(10)).is_null());
        EXPECT_TRUE(flood.closed);
        EXPECT_TRUE(told("flooded the room with messages"));
    }
    EXPECT_TRUE(stillAnswers(4));

    // Guessing tokens: a few wrong ones are answered, then the connection goes.
    {
        Client guesser(context);
        ASSERT_TRUE(guesser.connect(ws));
        int unknown = 0;
        for (int i = 0; i < 30 && !guesser.closed; ++i) {
            guesser.send(R"({"kind":"resume","token":"0123456789abcdef0123456789abcde)" +
                         std::to_string(i % 10) + "\"}");
            if (!guesser.next("unknown", std::chrono::milliseconds(200)).is_null()) ++unknown;
        }
        EXPECT_LE(unknown, 10);
        EXPECT_TRUE(guesser.closed);
        EXPECT_TRUE(told("guessed team tokens or room codes"));
        // Another connection from the same address stays refused for the minute.
        Client again(context);
        ASSERT_TRUE(again.connect(ws));
        again.send(R"({"kind":"rejoin","code":"ZZZZ","name":"Owls"})");
        EXPECT_TRUE(again.next("refused", std::chrono::milliseconds(500)).is_null());
        EXPECT_TRUE(again.closed);
    }
    // The phone's own team is untouched.
    EXPECT_TRUE(stillAnswers(5));
    EXPECT_EQ(service->answers(1), Json::parse(R"([{"team":"Owls","number":1,"text":"Paris"}])"));
}
