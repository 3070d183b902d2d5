#pragma once
// What a phone may say to the room service, checked before anything is stored. Every message is
// one JSON object of at most kMaxMessageBytes with a known "kind"; anything else is refused with
// a short sentence for that phone, and the connection stays up.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv::room {

inline constexpr std::size_t kMaxMessageBytes = 4096;
inline constexpr std::size_t kMaxTeamNameChars = 30;
inline constexpr std::size_t kMaxAnswerChars = 200;
inline constexpr int kMaxMessagesPerSecond = 20;
inline constexpr std::size_t kTokenLength = 32;  // hex digits of a team token
inline constexpr std::size_t kRoomCodeLength = 4;

enum class PhoneKind { Join, Resume, Rejoin, Answer };

struct PhoneMessage {
    PhoneKind kind = PhoneKind::Join;
    // The phone's own number for the message, echoed in the reply (0 when it sent none).
    std::int64_t id = 0;
    std::string name;   // join, rejoin: trimmed and checked
    std::string token;  // resume
    std::string code;   // rejoin: the room code, upper-cased
    int round = 0;      // answer
    int number = 0;     // answer
    std::string text;   // answer: trimmed and checked (may be empty: the row is cleared)
};

struct Refusal {
    std::string reason;
    std::int64_t id = 0;
};

// Parses and checks one text frame from a phone.
std::variant<PhoneMessage, Refusal> parsePhoneMessage(std::string_view frame);

// A phone's text, trimmed, with the sentence that refuses it (empty when it is accepted).
struct CheckedText {
    std::string text;
    std::string problem;
    bool ok() const { return problem.empty(); }
};

// Team names: 1 to 30 characters after trimming, no control characters.
CheckedText checkTeamName(std::string_view raw);
// Answers: at most 200 characters on one line (empty clears the row).
CheckedText checkAnswerText(std::string_view raw);

// At most `perSecond` messages in any one-second window, as a bucket that refills continuously.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    explicit RateLimiter(int perSecond = kMaxMessagesPerSecond) : capacity_(perSecond), tokens_(perSecond) {}
    bool allow(Clock::time_point now = Clock::now());

private:
    double capacity_;
    double tokens_;
    std::optional<Clock::time_point> last_;
};

// A fresh random team token (hex) and room code (capital letters without I and O), from the
// system's random source.
std::string newTeamToken();
std::string newRoomCode();

}  // namespace qv::room
