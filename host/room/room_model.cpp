#include "room/room_model.h"

#include <algorithm>

#include "room/room_protocol.h"

namespace qv::room {

namespace {

bool isQuestionType(const std::string& t) { return t == "text" || t == "mc" || t == "image" || t == "music"; }

// The night's media ids: "m" and a number, nothing that could name a path.
bool isMediaId(const std::string& id) {
    if (id.size() < 2 || id.size() > 10 || id[0] != 'm') return false;
    return std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The picture formats a phone shows, told by their bytes, never by what the page says they are.
// SVG is not among them: opened on its own, it could run script in the phone page's origin.
const char* pictureType(const std::string& b) {
    auto starts = [&](std::string_view magic) { return b.compare(0, magic.size(), magic) == 0; };
    if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts("\xff\xd8\xff")) return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    if (b.size() >= 12 && starts("RIFF") && b.compare(8, 4, "WEBP") == 0) return "image/webp";
    return nullptr;
}

int intField(const Json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_number_integer() ? it->get<int>() : -1;
}

// The view as phoneViewFromJson reads it, for the journal. Without pictures: their bytes are not
// journaled, so a restored room waits for the page to hand them over with its next view.
Json viewJson(const PhoneView& v) {
    Json questions = Json::array();
    for (const auto& q : v.questions) {
        Json row = {{"number", q.number}, {"type", q.type}, {"text", q.text}};
        if (q.type == "mc") row["choices"] = q.choices;
        questions.push_back(std::move(row));
    }
    return {{"round", v.round},
            {"locked", v.locked},
            {"questions", std::move(questions)},
            {"teams", v.hostTeams}};
}

std::string lockedSentence(int round) {
    return "Round " + std::to_string(round) + " has been handed in, so its answers can no longer change.";
}

}  // namespace

std::optional<std::map<std::string, TeamResult>> resultsFromJson(const Json& value, std::string& problem) {
    problem = "The phones' results were not understood.";
    if (!value.is_object()) return std::nullopt;
    auto final = value.find("final");
    bool isFinal = final != value.end() && final->is_boolean() && final->get<bool>();
    auto teams = value.find("teams");
    if (teams == value.end() || !teams->is_array()) return std::nullopt;
    std::map<std::string, TeamResult> out;
    for (const auto& t : *teams) {
        if (!t.is_object()) return std::nullopt;
        auto name = t.find("name");
        if (name == t.end() || !name->is_string()) return std::nullopt;
        TeamResult r;
        r.round = intField(t, "round");
        r.total = intField(t, "total");
        r.place = intField(t, "place");
        r.teams = static_cast<int>(teams->size());
        r.final = isFinal;
        if (r.round < 1 || r.total < 0 || r.place < 1 || r.place > r.teams) return std::nullopt;
        auto marks = t.find("marks");
        if (marks != t.end()) {
            if (!marks->is_array() || marks->size() > 1000) return std::nullopt;
            for (const auto& m : *marks) {
                if (!m.is_object()) return std::nullopt;
                auto right = m.find("right");
                int number = intField(m, "number");
                if (number < 1 || right == m.end() || !right->is_boolean()) return std::nullopt;
                r.marks.emplace_back(number, right->get<bool>());
            }
        }
        out[name->get<std::string>()] = std::move(r);
    }
    return out;
}

std::optional<PhoneView> phoneViewFromJson(const Json& value, std::string& problem) {
    problem = "The phones' view of the night was not understood.";
    if (!value.is_object()) return std::nullopt;
    PhoneView v;
    v.round = intField(value, "round");
    if (v.round < 0) return std::nullopt;
    auto locked = value.find("locked");
    v.locked = locked != value.end() && locked->is_boolean() && locked->get<bool>();
    auto questions = value.find("questions");
    if (questions != value.end()) {
        if (!questions->is_array()) return std::nullopt;
        for (const auto& q : *questions) {
            if (!q.is_object()) return std::nullopt;
            ShownQuestion s;
            s.number = intField(q, "number");
            auto type = q.find("type");
            auto text = q.find("text");
            if (s.number < 1 || type == q.end() || !type->is_string() || text == q.end() ||
                !text->is_string())
                return std::nullopt;
            s.type = type->get<std::string>();
            if (!isQuestionType(s.type)) return std::nullopt;
            s.text = text->get<std::string>();
            auto picture = q.find("picture");
            if (s.type == "image" && picture != q.end() && picture->is_string() &&
                isMediaId(picture->get<std::string>()))
                s.picture = picture->get<std::string>();
            // Only the four choice texts of a multiple-choice question go on: nothing else the
            // page might have put beside them (a mark of the right one) reaches a phone.
            auto choices = q.find("choices");
            if (s.type == "mc" && choices != q.end() && choices->is_array()) {
                for (const auto& c : *choices) {
                    if (s.choices.size() == 4) break;
                    s.choices.push_back(c.is_string() ? c.get<std::string>() : std::string());
                }
            }
            v.questions.push_back(std::move(s));
        }
    }
    auto teams = value.find("teams");
    if (teams != value.end() && teams->is_array()) {
        for (const auto& t : *teams)
            if (t.is_string()) v.hostTeams.push_back(t.get<std::string>());
    }
    problem.clear();
    return v;
}

std::string Room::setPicture(const std::string& id, std::string bytes) {
    if (!isMediaId(id)) return "That picture is not one of the night's.";
    if (bytes.size() > kMaxPictureBytes) return "That picture is too large to send to phones (8 MB at most).";
    const char* type = pictureType(bytes);
    if (!type) return "Phones show PNG, JPEG, GIF and WebP pictures only.";
    pictures_.erase(
        std::remove_if(pictures_.begin(), pictures_.end(), [&](const auto& p) { return p.first == id; }),
        pictures_.end());
    if (pictures_.size() >= kMaxPictures) pictures_.erase(pictures_.begin());
    pictures_.push_back({id, Picture{type, std::move(bytes)}});
    return {};
}

const Picture* Room::picture(const std::string& id) const {
    if (!showPictures_) return nullptr;
    bool shown = std::any_of(view_.questions.begin(), view_.questions.end(),
                             [&](const ShownQuestion& q) { return !q.picture.empty() && q.picture == id; });
    if (!shown) return nullptr;
    for (const auto& [key, pic] : pictures_)
        if (key == id) return &pic;
    return nullptr;
}

Room::Room(std::string code, std::size_t maxTeams) : code_(std::move(code)), maxTeams_(maxTeams) {}

void Room::setView(PhoneView view) {
    view_ = std::move(view);
    if (view_.round > 0 && view_.locked && !isLocked(view_.round)) lockedRounds_.push_back(view_.round);
    if (isLocked(view_.round)) view_.locked = true;
}

bool Room::isLocked(int round) const {
    return std::find(lockedRounds_.begin(), lockedRounds_.end(), round) != lockedRounds_.end();
}

bool Room::nameTaken(const std::string& name, const Team* except) const {
    bool phoneTeam = false;
    for (const auto& t : teams_) {
        if (t->name != name) continue;
        if (t.get() != except) return true;
        phoneTeam = true;
    }
    // The host's list holds the phone teams too; any other entry of that name is a typed team.
    if (phoneTeam) return false;
    return std::find(view_.hostTeams.begin(), view_.hostTeams.end(), name) != view_.hostTeams.end();
}

Team* Room::byName(const std::string& name) {
    for (auto& t : teams_)
        if (t->name == name) return t.get();
    return nullptr;
}

Team* Room::byToken(const std::string& token) {
    for (auto& t : teams_)
        if (t->token == token) return t.get();
    return nullptr;
}

Room::Joined Room::join(const std::string& name) {
    if (nameTaken(name))
        return {nullptr, "A team called " + name + " is already playing; pick another name."};
    if (teams_.size() >= maxTeams_) return {nullptr, "The room is full; ask the host."};
    auto team = std::make_unique<Team>();
    team->name = name;
    team->token = newTeamToken();
    teams_.push_back(std::move(team));
    return {teams_.back().get(), {}, true};
}

Room::Joined Room::resume(const std::string& token) {
    Team* t = byToken(token);
    if (!t) return {nullptr, "This phone's team is not in the room any more; join again."};
    return {t, {}};
}

Room::Joined Room::rejoin(const std::string& code, const std::string& name) {
    if (!allowRejoin_) return {nullptr, "Rejoining on another phone is off; ask the host."};
    Team* t = byName(name);
    // One answer for a wrong code and an unknown name, so neither can be probed alone.
    if (code != code_ || !t)
        return {nullptr, "No team of that name is in this room; check the code and the name."};
    return {t, {}};
}

std::string Room::answer(Team& team, int round, int number, const std::string& text) {
    if (round != view_.round || round == 0) {
        if (isLocked(round)) return lockedSentence(round);
        return "That question has not been shown yet.";
    }
    if (isLocked(round)) return lockedSentence(round);
    auto q = std::find_if(view_.questions.begin(), view_.questions.end(),
                          [&](const ShownQuestion& s) { return s.number == number; });
    if (q == view_.questions.end()) return "That question has not been shown yet.";
    if (q->type == "mc" && !text.empty() && (text.size() != 1 || text[0] < 'A' || text[0] > 'D'))
        return "Choose one of the letters A to D.";
    if (text.empty())
        team.answers.erase({round, number});
    else
        team.answers[{round, number}] = text;
    return {};
}

std::optional<std::string> Room::remove(const std::string& name) {
    for (auto it = teams_.begin(); it != teams_.end(); ++it) {
        if ((*it)->name != name) continue;
        std::string token = (*it)->token;
        teams_.erase(it);
        return token;
    }
    return std::nullopt;
}

std::string Room::rename(const std::string& from, const std::string& to) {
    Team* t = byName(from);
    if (!t) return "No phone team is called " + from + ".";
    auto checked = checkTeamName(to);
    if (!checked.ok()) return checked.problem;
    if (checked.text != from && nameTaken(checked.text, t))
        return "A team called " + checked.text + " is already playing; pick another name.";
    t->name = checked.text;
    return {};
}

Json Room::sheetFor(const Team& team) const {
    Json sheet = {{"kind", "sheet"}, {"team", team.name}, {"round", view_.round}, {"locked", view_.locked}};
    Json questions = Json::array();
    for (const auto& q : view_.questions) {
        Json row = {{"number", q.number}, {"type", q.type}, {"text", q.text}};
        if (q.type == "mc") row["choices"] = q.choices;
        if (showPictures_ && !q.picture.empty()) row["picture"] = q.picture;
        questions.push_back(std::move(row));
    }
    sheet["questions"] = std::move(questions);
    Json answers = Json::object();
    for (const auto& [key, text] : team.answers)
        if (key.first == view_.round) answers[std::to_string(key.second)] = text;
    sheet["answers"] = std::move(answers);
    if (team.result) {
        const TeamResult& r = *team.result;
        Json marks = Json::array();
        for (const auto& [number, right] : r.marks) marks.push_back({{"number", number}, {"right", right}});
        sheet["results"] = {{"round", r.round}, {"marks", std::move(marks)}, {"total", r.total},
                            {"place", r.place}, {"teams", r.teams},          {"final", r.final}};
    }
    return sheet;
}

Json Room::status() const {
    Json teams = Json::array();
    Json nothing = Json::array();
    for (const auto& t : teams_) {
        int answered = 0;
        for (const auto& [key, text] : t->answers)
            if (key.first == view_.round) ++answered;
        teams.push_back({{"name", t->name}, {"connected", t->connections > 0}, {"answered", answered}});
        if (view_.locked && answered == 0) nothing.push_back(t->name);
    }
    Json counts = Json::array();
    for (const auto& q : view_.questions) {
        int n = 0;
        for (const auto& t : teams_) n += t->answers.count({view_.round, q.number}) ? 1 : 0;
        counts.push_back({{"number", q.number}, {"answered", n}});
    }
    return {{"code", code_},
            {"round", view_.round},
            {"locked", view_.locked},
            {"teams", teams},
            {"questions", counts},
            {"handedInNothing", nothing},
            {"allowRejoin", allowRejoin_},
            {"showPictures", showPictures_}};
}

Json Room::snapshot() const {
    Json teams = Json::array();
    for (const auto& t : teams_) {
        Json answers = Json::array();
        for (const auto& [key, text] : t->answers)
            answers.push_back(Json::array({key.first, key.second, text}));
        teams.push_back({{"name", t->name}, {"token", t->token}, {"answers", std::move(answers)}});
    }
    return {{"code", code_},           {"allowRejoin", allowRejoin_}, {"showPictures", showPictures_},
            {"locked", lockedRounds_}, {"teams", std::move(teams)},   {"marks", marks_},
            {"view", viewJson(view_)}};
}

std::unique_ptr<Room> Room::fromSnapshot(const Json& snap, std::size_t maxTeams) {
    if (!snap.is_object()) return nullptr;
    auto code = snap.find("code");
    auto teams = snap.find("teams");
    if (code == snap.end() || !code->is_string() || code->get<std::string>().empty() || teams == snap.end() ||
        !teams->is_array())
        return nullptr;
    auto room = std::make_unique<Room>(code->get<std::string>(), std::max(maxTeams, teams->size()));
    auto flag = [&](const char* key) {
        auto it = snap.find(key);
        return it != snap.end() && it->is_boolean() && it->get<bool>();
    };
    room->allowRejoin_ = flag("allowRejoin");
    room->showPictures_ = flag("showPictures");
    if (auto locked = snap.find("locked"); locked != snap.end() && locked->is_array())
        for (const auto& r : *locked)
            if (r.is_number_integer() && r.get<int>() > 0) room->lockedRounds_.push_back(r.get<int>());
    for (const auto& t : *teams) {
        if (!t.is_object()) return nullptr;
        auto name = t.find("name");
        auto token = t.find("token");
        if (name == t.end() || !name->is_string() || token == t.end() || !token->is_string() ||
            token->get<std::string>().empty() || room->nameTaken(name->get<std::string>()) ||
            room->byToken(token->get<std::string>()))
            return nullptr;
        auto team = std::make_unique<Team>();
        team->name = name->get<std::string>();
        team->token = token->get<std::string>();
        if (auto answers = t.find("answers"); answers != t.end() && answers->is_array()) {
            for (const auto& a : *answers) {
                if (!a.is_array() || a.size() != 3 || !a[0].is_number_integer() ||
                    !a[1].is_number_integer() || !a[2].is_string())
                    return nullptr;
                team->answers[{a[0].get<int>(), a[1].get<int>()}] = a[2].get<std::string>();
            }
        }
        room->teams_.push_back(std::move(team));
    }
    if (auto marks = snap.find("marks"); marks != snap.end() && marks->is_array()) room->marks_ = *marks;
    // What the phones were shown, so a phone back before the host page speaks again gets its own
    // sheet. After the teams: the host's names in the view would otherwise read as taken.
    if (auto view = snap.find("view"); view != snap.end()) {
        std::string problem;
        if (auto v = phoneViewFromJson(*view, problem)) room->setView(std::move(*v));
    }
    return room;
}

void Room::setResults(const std::map<std::string, TeamResult>& results) {
    for (auto& t : teams_) {
        auto it = results.find(t->name);
        if (it == results.end())
            t->result.reset();
        else
            t->result = it->second;
    }
}

Json Room::answers(int round) const {
    Json out = Json::array();
    for (const auto& t : teams_)
        for (const auto& [key, text] : t->answers)
            if (key.first == round)
                out.push_back({{"team", t->name}, {"number", key.second}, {"text", text}});
    return out;
}

void replayAnswer(Json& snapshot, const Json& record) {
    if (!snapshot.is_object() || !record.is_object()) return;
    auto teams = snapshot.find("teams");
    int round = intField(record, "round"), number = intField(record, "number");
    auto token = record.find("token");
    auto text = record.find("text");
    if (teams == snapshot.end() || !teams->is_array() || round < 1 || number < 1 || token == record.end() ||
        !token->is_string() || text == record.end() || !text->is_string())
        return;
    for (auto& t : *teams) {
        if (!t.is_object() || t.value("token", "") != *token) continue;
        Json& answers = t["answers"];
        if (!answers.is_array()) answers = Json::array();
        Json kept = Json::array();
        // In (round, number) order, as a snapshot lists them.
        bool placed = text->get<std::string>().empty();
        for (auto& a : answers) {
            bool row = a.is_array() && a.size() == 3 && a[0].is_number_integer() && a[1].is_number_integer();
            bool same = row && a[0] == round && a[1] == number;
            if (!placed && row && (a[0].get<int>() > round || (a[0] == round && a[1].get<int>() >= number))) {
                kept.push_back(Json::array({round, number, *text}));
                placed = true;
            }
            if (!same) kept.push_back(std::move(a));
        }
        if (!placed) kept.push_back(Json::array({round, number, *text}));
        answers = std::move(kept);
        return;
    }
}

}  // namespace qv::room
