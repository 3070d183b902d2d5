#pragma once
// The room as the phones know it: the teams that joined (each with its secret token and its
// answers), and the view of the night the host page allows phones to see. Pure state, no sockets:
// the service runs it on its own thread and the tests drive it directly.
//
// A phone only ever gets `sheetFor` its own team: the current round's shown questions (text and,
// for multiple choice, the four choice texts, never which is right), whether the round is handed
// in, and that team's own answers.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::room {

using Json = nlohmann::ordered_json;

struct ShownQuestion {
    int number = 0;
    std::string type;  // text, mc, image, music
    std::string text;
    std::vector<std::string> choices;  // mc only
    std::string picture;               // image only: the night's opaque id of its picture ("m12")
};

// A picture the host page handed over for phones, by its id.
struct Picture {
    std::string contentType;
    std::string bytes;
};

inline constexpr std::size_t kMaxPictureBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxPictures = 32;

// What the host page lets phones see; built from the page's JSON by picking known fields only.
struct PhoneView {
    int round = 0;                         // the round in play, 1-based; 0 before the first
    bool locked = false;                   // that round has been handed in (the host left its last question)
    std::vector<ShownQuestion> questions;  // of `round`, in the order the room saw them
    std::vector<std::string> hostTeams;    // every name on the host's team list
};

// The view from the page's JSON, or the sentence that refuses it.
std::optional<PhoneView> phoneViewFromJson(const Json& value, std::string& problem);

// One team's standing once a round's scores are in: its marks for that round, its running total
// and place. Only that team's phones ever get it.
struct TeamResult {
    int round = 0;                            // 1-based
    std::vector<std::pair<int, bool>> marks;  // (question number, right)
    int total = 0;
    int place = 0;  // 1-based; tied teams share a place
    int teams = 0;  // teams in the placing
    bool final = false;
};

// Results by team name from the page's JSON ({"final", "teams": [{"name", "round", "marks":
// [{"number", "right"}], "total", "place"}]}), or the sentence that refuses it.
std::optional<std::map<std::string, TeamResult>> resultsFromJson(const Json& value, std::string& problem);

struct Team {
    std::string name;
    std::string token;
    std::map<std::pair<int, int>, std::string> answers;  // (round, number) -> text
    std::optional<TeamResult> result;
    int connections = 0;
};

class Room {
public:
    explicit Room(std::string code, std::size_t maxTeams = 100);

    const std::string& code() const { return code_; }
    const PhoneView& view() const { return view_; }
    // A round once handed in stays handed in, whatever a later view says.
    void setView(PhoneView view);
    bool isLocked(int round) const;

    void setAllowRejoin(bool allowed) { allowRejoin_ = allowed; }
    bool allowRejoin() const { return allowRejoin_; }
    void setMaxTeams(std::size_t n) { maxTeams_ = n; }
    void setShowPictures(bool on) { showPictures_ = on; }
    bool showPictures() const { return showPictures_; }

    // Keeps a picture's bytes (the oldest goes past kMaxPictures); the refusal sentence, or "".
    std::string setPicture(const std::string& id, std::string bytes);
    // The picture of a question phones have been shown, while pictures go to phones; else null.
    const Picture* picture(const std::string& id) const;

    struct Joined {
        Team* team = nullptr;  // null when refused
        std::string reason;
        bool fresh = false;  // a new team (the host's list gains it)
    };
    Joined join(const std::string& name);
    Joined resume(const std::string& token);
    Joined rejoin(const std::string& code, const std::string& name);

    // Stores one answer (empty text clears the row); answers the refusal sentence, or "".
    std::string answer(Team& team, int round, int number, const std::string& text);

    // The removed team's token, or nothing when no phone team has that name.
    std::optional<std::string> remove(const std::string& name);
    // The refusal sentence, or "".
    std::string rename(const std::string& from, const std::string& to);

    // Gives each named phone team its result; teams not named keep none.
    void setResults(const std::map<std::string, TeamResult>& results);

    Team* byToken(const std::string& token);
    const std::vector<std::unique_ptr<Team>>& teams() const { return teams_; }

    // Everything of the room a crash must not lose: the code, the options, the teams with their
    // tokens and answers, the handed-in rounds, the host's marks and what the phones were shown.
    Json snapshot() const;
    // A room as its snapshot left it; null when the snapshot is not one.
    static std::unique_ptr<Room> fromSnapshot(const Json& snapshot, std::size_t maxTeams);
    // The host's marking decisions, kept for the journal as the page gave them.
    void setMarks(Json marks) { marks_ = std::move(marks); }
    const Json& marks() const { return marks_; }

    // {"kind":"sheet", "team", "round", "locked", "questions":[...], "answers":{"<number>": text}},
    // with "results" {"round", "marks":[{"number","right"}], "total", "place", "teams", "final"}
    // once the host has scored a round.
    Json sheetFor(const Team& team) const;
    // For the host: teams with their state, a count per shown question, and at the lock who
    // handed in nothing.
    Json status() const;
    // Every team's answers to one round: [{"team", "number", "text"}].
    Json answers(int round) const;

private:
    bool nameTaken(const std::string& name, const Team* except = nullptr) const;
    Team* byName(const std::string& name);

    std::string code_;
    std::size_t maxTeams_;
    bool allowRejoin_ = false;
    bool showPictures_ = false;
    std::vector<std::pair<std::string, Picture>> pictures_;  // oldest first
    PhoneView view_;
    std::vector<int> lockedRounds_;
    std::vector<std::unique_ptr<Team>> teams_;
    Json marks_ = Json::array();
};

// Folds one journaled answer ({"token", "round", "number", "text"}; an empty text clears the row)
// into a room's snapshot as Room::answer left the room; an answer of a team that is gone is dropped.
void replayAnswer(Json& snapshot, const Json& record);

}  // namespace qv::room
