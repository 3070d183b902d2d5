#pragma once
// The room service: the phones' HTTP page and one WebSocket endpoint (/room), on libsoup 3 in a
// thread of its own with its own GLib main context, so a busy window never delays a phone and a
// burst of phones never stalls the window. It listens only between start() and stop().
//
// The room (teams, tokens, answers, the phones' view) lives on that thread; the host reaches it
// through post() and call(), and hears it through `notify`, which runs on the room thread (the
// host hands it on to its main thread).
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "room/room_model.h"

namespace qv::room {

struct Asset {
    std::string contentType;
    std::string bytes;
};

// The phone page's files by request path ("/" is the page itself); nothing for any other path.
using AssetLookup = std::function<std::optional<Asset>(const std::string& path)>;
// Events for the host: "room-joined" {name}, "room-status" (Room::status plus the address).
using Notify = std::function<void(const std::string& event, const Json& payload)>;

// Hands a snapshot of the room (Room::snapshot plus "address" and "port") to the night journal;
// `done` runs on any thread once it is in the file ("") or with the sentence why not.
using Persist = std::function<void(Json snapshot, std::function<void(const std::string& error)> done)>;
// Appends one answer ({"token", "round", "number", "text"}; see replayAnswer) to the journal on
// the room thread: "" once it is in the file, or the sentence why not.
using Append = std::function<std::string(const Json& record)>;

struct StartOptions {
    std::string address;    // an IPv4 or IPv6 address of this machine
    int port = 8790;        // 0: any free port
    int portAttempts = 20;  // when taken, the next ones are tried in turn
    std::size_t maxTeams = 100;
    // A connection that sends nothing, not even the answer to a ping, for this long is cut (a
    // frame begun and never finished holds the socket otherwise); pings go at a quarter of it.
    int stallSeconds = 60;
    // A journaled room to take back (same code, teams, tokens and answers); it listens on `port`
    // only, since the phones know that address.
    std::optional<Json> restore;
};

struct Listening {
    std::string url;  // the join address, e.g. http://192.168.1.23:8790/
    std::string address;
    int port = 0;
    std::string code;
};

class RoomService {
public:
    RoomService(AssetLookup assets, Notify notify);
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    // Any thread but the room's. Stops a previous run, binds, and answers where it listens;
    // throws std::runtime_error with one sentence when it cannot listen.
    Listening start(const StartOptions& options);
    // Closes every phone's connection and stops listening; nothing of the room is kept.
    void stop();
    std::optional<Listening> listening() const;
    // Before start(): the room's snapshots go to `persist`, and each answer to `append`, which it
    // acknowledges only once the answer is in the journal's file.
    void setPersist(Persist persist, Append append) {
        persist_ = std::move(persist);
        append_ = std::move(append);
    }
    void setMarks(Json marks);

    // What phones may see; every joined phone gets its sheet again. Ignored while stopped.
    void setView(PhoneView view);
    void setResults(std::map<std::string, TeamResult> results);
    void setAllowRejoin(bool allowed);
    void setShowPictures(bool on);
    // Hands over a picture's bytes for phones; throws with the refusal sentence.
    void setPicture(const std::string& id, std::string bytes);
    // The operations below wait for the room thread; they throw std::runtime_error with one
    // sentence when phone answers are off or the room refuses.
    void removeTeam(const std::string& name);  // its phones are told, and disconnected
    void renameTeam(const std::string& from, const std::string& to);
    Json status();
    Json answers(int round);

    struct Impl;

private:
    void stopLocked();
    // Runs `fn` on the room thread, in the order posted; dropped when the service is stopped.
    void post(std::function<void(Impl&)> fn);
    // Runs `fn` there and answers its result.
    Json call(std::function<Json(Impl&)> fn);

    AssetLookup assets_;
    Notify notify_;
    Persist persist_;
    Append append_;
    std::mutex lifecycle_;      // one start or stop at a time
    mutable std::mutex mutex_;  // guards impl_ and listening_ against start/stop from two threads
    std::shared_ptr<Impl> impl_;
    std::optional<Listening> listening_;
};

// The join address of a listening address and port (IPv6 in brackets).
std::string joinUrl(const std::string& address, int port);

}  // namespace qv::room
