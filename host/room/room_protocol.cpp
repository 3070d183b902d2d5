#include "room/room_protocol.h"

#include <sys/random.h>

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/js_text.h"
#include "core/json_io.h"

namespace qv::room {

namespace {

using Json = nlohmann::json;

bool isControl(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029;
}

// Code points of well-formed UTF-8 text, or nothing when a control character is in it.
std::optional<std::size_t> countPlainChars(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        std::size_t len = decodeUtf8At(text, i, cp);
        if (len == 0 || isControl(cp)) return std::nullopt;
        i += len;
        ++count;
    }
    return count;
}

std::optional<std::string> stringField(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A whole number from 1 to 9999 (rounds and question numbers as the big screen shows them).
std::optional<int> positionField(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return std::nullopt;
    auto v = it->get<std::int64_t>();
    if (v < 1 || v > 9999) return std::nullopt;
    return static_cast<int>(v);
}

void fillRandom(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r > 0) got += static_cast<std::size_t>(r);
    }
}

}  // namespace

CheckedText checkTeamName(std::string_view raw) {
    CheckedText out{trimJsWhitespace(raw), {}};
    auto count = countPlainChars(out.text);
    if (!count)
        out.problem = "A team name cannot hold control characters.";
    else if (*count == 0)
        out.problem = "Type your team's name first.";
    else if (*count > kMaxTeamNameChars)
        out.problem = "A team name can be at most 30 characters long.";
    return out;
}

CheckedText checkAnswerText(std::string_view raw) {
    CheckedText out{trimJsWhitespace(raw), {}};
    auto count = countPlainChars(out.text);
    if (!count)
        out.problem = "An answer must be one line of plain text.";
    else if (*count > kMaxAnswerChars)
        out.problem = "An answer can be at most 200 characters long.";
    return out;
}

std::variant<PhoneMessage, Refusal> parsePhoneMessage(std::string_view frame) {
    if (frame.size() > kMaxMessageBytes) return Refusal{"That message is too long."};
    // The bounds every JSON the host reads shares.
    if (measureJson(frame) != JsonShape::Fits) return Refusal{"That message was not understood."};
    Json o = Json::parse(frame, nullptr, false);
    if (o.is_discarded() || !o.is_object()) return Refusal{"That message was not understood."};
    PhoneMessage m;
    if (auto it = o.find("id"); it != o.end()) {
        if (!it->is_number_integer()) return Refusal{"That message was not understood."};
        m.id = it->get<std::int64_t>();
    }
    auto refuse = [&](std::string reason) { return Refusal{std::move(reason), m.id}; };
    auto kind = stringField(o, "kind");
    if (!kind) return refuse("That message was not understood.");

    if (*kind == "join" || *kind == "rejoin") {
        auto name = stringField(o, "name");
        if (!name) return refuse("Type your team's name first.");
        auto checked = checkTeamName(*name);
        if (!checked.ok()) return refuse(checked.problem);
        m.name = std::move(checked.text);
        m.kind = PhoneKind::Join;
        if (*kind == "rejoin") {
            m.kind = PhoneKind::Rejoin;
            auto code = stringField(o, "code");
            if (!code || code->size() != kRoomCodeLength)
                return refuse("Type the room code shown on the big screen.");
            for (char& c : *code) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (c < 'A' || c > 'Z') return refuse("Type the room code shown on the big screen.");
            }
            m.code = *code;
        }
        return m;
    }
    if (*kind == "resume") {
        auto token = stringField(o, "token");
        bool hex = token && token->size() == kTokenLength;
        for (std::size_t i = 0; hex && i < token->size(); ++i) {
            char c = (*token)[i];
            hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }
        if (!hex) return refuse("This phone's team is not known here.");
        m.kind = PhoneKind::Resume;
        m.token = *token;
        return m;
    }
    if (*kind == "answer") {
        auto round = positionField(o, "round");
        auto number = positionField(o, "number");
        auto text = stringField(o, "text");
        if (!round || !number || !text) return refuse("That answer was not understood.");
        auto checked = checkAnswerText(*text);
        if (!checked.ok()) return refuse(checked.problem);
        m.kind = PhoneKind::Answer;
        m.round = *round;
        m.number = *number;
        m.text = std::move(checked.text);
        return m;
    }
    return refuse("That message was not understood.");
}

bool RateLimiter::allow(Clock::time_point now) {
    if (last_) {
        double seconds = std::chrono::duration<double>(now - *last_).count();
        if (seconds > 0) tokens_ = std::min(capacity_, tokens_ + seconds * capacity_);
    }
    last_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

std::string newTeamToken() {
    std::array<unsigned char, kTokenLength / 2> bytes{};
    fillRandom(bytes.data(), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::string newRoomCode() {
    static constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";  // no I or O next to 1 and 0
    std::string out;
    while (out.size() < kRoomCodeLength) {
        unsigned char b = 0;
        fillRandom(&b, 1);
        if (b >= 240) continue;  // 240 = 24 × 10: no bias
        out.push_back(kLetters[b % 24]);
    }
    return out;
}

}  // namespace qv::room
