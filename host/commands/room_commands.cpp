// room.*: the page turns phone answers on and off, tells the room what phones may see, and
// manages the teams that joined. The room service runs on its own thread; commands that wait for
// it run on the task pool, so the window never waits for a phone.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cmath>
#include <cstdlib>

#include "commands/host_commands.h"
#include "core/json_io.h"

namespace qv {

namespace {

constexpr int kDefaultPort = 8790;

// QV_ROOM_ADDRESS, when set: the only address phone answers listen on (tests, namespaces).
std::string addressOverride() {
    const char* v = std::getenv("QV_ROOM_ADDRESS");
    return v ? std::string(v) : std::string();
}

// The machine's IPv4 network addresses a phone on the same Wi-Fi can reach: up, not loopback,
// not link-local.
Json lanAddresses() {
    Json out = Json::array();
    if (std::string forced = addressOverride(); !forced.empty()) {
        out.push_back({{"address", forced}, {"interface", "QV_ROOM_ADDRESS"}});
        return out;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        std::uint32_t host = ntohl(in->sin_addr.s_addr);
        if ((host >> 16) == 0xA9FE) continue;  // 169.254/16: no DHCP, no phone reaches it
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        out.push_back({{"address", text}, {"interface", i->ifa_name ? i->ifa_name : ""}});
    }
    freeifaddrs(list);
    return out;
}

int portArgument(const Json& args) {
    if (const char* env = std::getenv("QV_ROOM_PORT"); env && *env) {
        char* end = nullptr;
        long v = std::strtol(env, &end, 10);
        if (*end || v < 0 || v > 65535)
            throw CommandError("QV_ROOM_PORT must be a port number from 0 to 65535.");
        return static_cast<int>(v);
    }
    auto it = args.find("port");
    if (it == args.end() || it->is_null()) return kDefaultPort;
    double v = it->get<double>();
    if (v != std::floor(v) || v < 1024 || v > 65535)
        throw CommandError("The port for phone answers must be a whole number from 1024 to 65535.");
    return static_cast<int>(v);
}

room::RoomService& service(HostContext& ctx) {
    if (!ctx.room) throw CommandError("Phone answers are off.");
    return *ctx.room;
}

// The room's own sentences reach the page as the command's error.
template <typename Fn>
Json roomCall(Fn&& fn) {
    try {
        return fn();
    } catch (const CommandError&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw CommandError(e.what());
    }
}

}  // namespace

void registerRoomCommands(CommandTable& table, HostContext& ctx) {
    // Made now, listening only once started; the page's files and events are looked up when used,
    // since the shell sets them after the commands are registered.
    ctx.room = std::make_shared<room::RoomService>(
        [&ctx](const std::string& path) -> std::optional<room::Asset> {
            return ctx.phoneAssets ? ctx.phoneAssets(path) : std::nullopt;
        },
        [&ctx](const std::string& event, const Json& payload) {
            if (ctx.emitEvent) ctx.emitEvent(event, payload);
        });
    // Every team and mark goes into the night journal's "phones" section; each answer is appended
    // to it before its phone is told it is saved.
    ctx.room->setPersist(
        [&ctx](Json snapshot, std::function<void(const std::string&)> done) {
            if (NightJournal* journal = ctx.nightJournal())
                return journal->put("phones", std::move(snapshot), done);
            if (done) done("");
        },
        [&ctx](const Json& answer) -> std::string {
            NightJournal* journal = ctx.nightJournal();
            return journal ? journal->append("phones", answer) : std::string();
        });
    table.addMain("room.addresses", {}, [](const Json&) -> Json { return lanAddresses(); });

    table.addTask(
        "room.start",
        {optionalArg("address"), optionalArg("port", ArgKind::Number),
         optionalArg("allowRejoin", ArgKind::Boolean), optionalArg("maxTeams", ArgKind::Number)},
        [&ctx](const Json& args) -> Json {
            room::StartOptions o;
            o.address = addressOverride();
            if (o.address.empty()) {
                o.address = optionalStringArg(args, "address");
                if (o.address.empty()) throw CommandError("Choose the network the phones are on first.");
                // Only an address this machine has on a network: never all of them at once.
                bool known = false;
                for (const auto& a : lanAddresses()) known = known || a["address"] == o.address;
                if (!known)
                    throw CommandError("The address " + o.address +
                                       " is not one of this computer's network addresses.");
            }
            o.port = portArgument(args);
            if (auto it = args.find("maxTeams"); it != args.end() && it->is_number()) {
                double n = it->get<double>();
                if (n != std::floor(n) || n < 1 || n > 1000)
                    throw CommandError("The most teams must be a whole number from 1 to 1000.");
                o.maxTeams = static_cast<std::size_t>(n);
            }
            Json where = roomCall([&] {
                auto w = ctx.room->start(o);
                return Json{{"url", w.url}, {"address", w.address}, {"port", w.port}, {"code", w.code}};
            });
            if (optionalBoolArg(args, "allowRejoin", false)) ctx.room->setAllowRejoin(true);
            return where;
        });

    table.addTask("room.stop", {}, [&ctx](const Json&) -> Json {
        if (ctx.room) ctx.room->stop();
        // Turned off on purpose: a resumed night must not bring the phones back.
        if (NightJournal* journal = ctx.nightJournal()) journal->put("phones", nullptr);
        return nullptr;
    });

    // A resumed night takes its room back from the journal: the same address, port and code, so
    // the phones reconnect by themselves with their teams' tokens, and the host's marks.
    table.addTask("room.resume", {}, [&ctx](const Json&) -> Json {
        NightJournal* journal = ctx.nightJournal();
        auto sections = journal ? journal->read() : std::nullopt;
        if (!sections || !sections->contains("phones") || !(*sections)["phones"].is_object())
            throw CommandError("The night in progress had no phones to take back.");
        const Json& saved = (*sections)["phones"];
        room::StartOptions o;
        o.address = saved.value("address", std::string());
        o.port = saved.value("port", 0);
        if (o.address.empty() || o.port <= 0)
            throw CommandError("The night in progress had no phones to take back.");
        o.portAttempts = 1;
        o.restore = saved;
        return roomCall([&] {
            auto w = ctx.room->start(o);
            return Json{{"url", w.url},
                        {"address", w.address},
                        {"port", w.port},
                        {"code", w.code},
                        {"allowRejoin", saved.value("allowRejoin", false)},
                        {"showPictures", saved.value("showPictures", false)},
                        {"marks", saved.contains("marks") && saved["marks"].is_array() ? saved["marks"]
                                                                                       : Json::array()}};
        });
    });

    // The host's marking decisions, kept with the phones in the journal.
    table.addMain("room.setMarks", {requiredArg("marks", ArgKind::Array)}, [&ctx](const Json& args) -> Json {
        if (args["marks"].dump().size() > 1024 * 1024) throw CommandError("Too many marks to keep.");
        if (ctx.room) ctx.room->setMarks(args["marks"]);
        return nullptr;
    });

    // Posted in order to the room thread; the reply does not wait for the phones.
    table.addMain("room.state", {requiredArg("view", ArgKind::Object)}, [&ctx](const Json& args) -> Json {
        std::string problem;
        auto view = room::phoneViewFromJson(args["view"], problem);
        if (!view) throw CommandError(problem);
        if (ctx.room) ctx.room->setView(std::move(*view));
        return nullptr;
    });

    // Each phone team's marks, total and place once a round is scored; each phone gets its own.
    table.addMain("room.results", {requiredArg("results", ArgKind::Object)},
                  [&ctx](const Json& args) -> Json {
                      std::string problem;
                      auto results = room::resultsFromJson(args["results"], problem);
                      if (!results) throw CommandError(problem);
                      if (ctx.room) ctx.room->setResults(std::move(*results));
                      return nullptr;
                  });

    table.addMain(
        "room.setOptions",
        {optionalArg("allowRejoin", ArgKind::Boolean), optionalArg("showPictures", ArgKind::Boolean)},
        [&ctx](const Json& args) -> Json {
            if (args.contains("allowRejoin") && args["allowRejoin"].is_boolean())
                service(ctx).setAllowRejoin(args["allowRejoin"].get<bool>());
            if (args.contains("showPictures") && args["showPictures"].is_boolean())
                service(ctx).setShowPictures(args["showPictures"].get<bool>());
            return nullptr;
        });

    // A picture of the night for phones, as Base64 (decoded here, off the main thread).
    table.addTask("room.picture", {"id", "data"}, [&ctx](const Json& args) -> Json {
        return roomCall([&] {
            std::string bytes;
            try {
                bytes = fromBase64(args["data"].get<std::string>());
            } catch (const std::runtime_error&) {
                throw CommandError("That picture could not be read.");
            }
            service(ctx).setPicture(args["id"].get<std::string>(), std::move(bytes));
            return Json(nullptr);
        });
    });

    table.addTask("room.removeTeam", {"name"}, [&ctx](const Json& args) -> Json {
        return roomCall([&] {
            service(ctx).removeTeam(args["name"].get<std::string>());
            return Json(nullptr);
        });
    });

    table.addTask("room.renameTeam", {"name", "newName"}, [&ctx](const Json& args) -> Json {
        return roomCall([&] {
            service(ctx).renameTeam(args["name"].get<std::string>(), args["newName"].get<std::string>());
            return Json(nullptr);
        });
    });

    table.addTask("room.status", {},
                  [&ctx](const Json&) -> Json { return roomCall([&] { return service(ctx).status(); }); });

    table.addTask("room.answers", {requiredArg("round", ArgKind::Number)}, [&ctx](const Json& args) -> Json {
        return roomCall([&] { return service(ctx).answers(args["round"].get<int>()); });
    });
}

}  // namespace qv
