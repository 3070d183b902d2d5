#include "core/json_io.h"

#include "core/js_text.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace qv {

JsonShape measureJson(std::string_view text) {
    // Brackets and separators outside strings are enough: each value past the first one follows
    // a "[", "{", "," or ":" (keys counted too), and depth is the bracket nesting.
    size_t depth = 0;
    // Starts at 1 for the outermost value: "[1,2]" ends at 3, one from the start, one for the
    // bracket and one for the comma. This is an upper estimate, as "[]" already counts 2.
    size_t values = 1;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so the quote in \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > kJsonMaxDepth) return JsonShape::TooDeep;
                ++values;
                break;
            case ']':
            case '}':
                // A stray closing bracket must not wrap the unsigned depth; rejecting such text is
                // left to the parser.
                if (depth > 0) --depth;
                break;
            case ',':
            case ':':
                if (++values > kJsonMaxValues) return JsonShape::TooManyValues;
                break;
            default: break;
        }
    }
    return JsonShape::Fits;
}

JsonShape measureJsonValue(const Json& value, size_t enclosing) {
    // Iterative, and never below what the text form counts: a value per element, a key per
    // member and one more per list or object.
    struct Level {
        const Json* value;
        size_t depth;
    };
    std::vector<Level> stack{{&value, enclosing}};
    size_t values = enclosing;
    while (!stack.empty()) {
        Level level = stack.back();
        stack.pop_back();
        if (++values > kJsonMaxValues) return JsonShape::TooManyValues;
        if (!level.value->is_structured()) continue;
        if (++values > kJsonMaxValues) return JsonShape::TooManyValues;
        size_t depth = level.depth + 1;
        if (depth > kJsonMaxDepth) return JsonShape::TooDeep;
        for (const auto& child : *level.value) {
            if (level.value->is_object() && ++values > kJsonMaxValues) return JsonShape::TooManyValues;
            stack.push_back({&child, depth});
        }
    }
    return JsonShape::Fits;
}

std::string jsonShapeRefusal(JsonShape shape, std::string_view what) {
    if (shape == JsonShape::TooDeep)
        return std::string(what) + " nests deeper than " + std::to_string(kJsonMaxDepth) + " levels.";
    return std::string(what) + " holds more than " + std::to_string(kJsonMaxValues) + " values.";
}

Json parseJson(std::string_view text) {
    if (JsonShape shape = measureJson(text); shape != JsonShape::Fits)
        throw JsonTooComplex(jsonShapeRefusal(shape, "The JSON text"));
    return Json::parse(text.begin(), text.end());
}

bool tryParseJson(std::string_view text, Json& out) {
    if (measureJson(text) != JsonShape::Fits) {
        // The output is overwritten on failure too, so a caller cannot rely on its earlier value.
        out = Json(Json::value_t::discarded);
        return false;
    }
    // The null argument means no callback, and false turns parse exceptions off, so malformed text
    // comes back as a discarded value.
    out = Json::parse(text.begin(), text.end(), nullptr, false);
    return !out.is_discarded();
}

// Invalid UTF-8 that came in from a pack must not make a write fail: it is replaced by U+FFFD.
std::string dumpIndented(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dumpCompact(const Json& value) {
    // An indent of -1 selects the single-line form. The replace handler is needed here too, since
    // the default one throws on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Number(value) as the UI's stores compute it, for every kind a round can hold; NaN when the UI
// would get NaN. A list reads as its text: [] as "", [x] as String(x), more as "a,b" (NaN).
double roundAsNumber(const Json& round) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (round.is_number()) return round.get<double>();
    if (round.is_boolean()) return round.get<bool>() ? 1 : 0;
    if (round.is_null()) return 0;
    if (round.is_string()) return jsNumberFromString(round.get<std::string>());
    if (round.is_array()) {
        if (round.empty()) return 0;
        if (round.size() > 1) return nan;
        const Json& only = round[0];
        // One-element lists unwrap step by step, so [[5]] gives 5 and [null] gives 0, as the text
        // of such a list does in JavaScript.
        if (only.is_null() || only.is_array()) return roundAsNumber(only);
        if (only.is_number() || only.is_string()) return roundAsNumber(only);
        return nan;  // "true", "[object Object]"
    }
    return nan;
}

}  // namespace

// Distinct values are gathered in a set after conversion: rounds 1, "2", 2 and 0 become 1, 2, 2
// and 1, which makes two rounds. A question that is no object, or has no round, falls into round
// 1.
int libraryRoundCount(const Json& questions) {
    if (!questions.is_array()) return 1;
    std::set<double> rounds;
    for (const Json& question : questions) {
        const Json* round = question.is_object() ? member(question, "round") : nullptr;
        double value = round ? roundAsNumber(*round) : 0;
        // NaN must not reach the set, because it compares false with everything and breaks the
        // ordering std::set relies on.
        if (value == 0 || !std::isfinite(value)) value = 1;
        rounds.insert(value);
    }
    return rounds.empty() ? 1 : static_cast<int>(rounds.size());
}

int questionCount(const Json& questions) {
    return questions.is_array() ? static_cast<int>(questions.size()) : 0;
}

// The pointer refers into the given object, so it holds only while that object lives and the
// member is not removed or moved.
const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(name));
    return it == object.end() ? nullptr : &*it;
}

std::string stringMember(const Json& object, std::string_view name, std::string_view fallback) {
    const Json* value = member(object, name);
    if (value && value->is_string()) return value->get<std::string>();
    return std::string(fallback);
}

// Strips ASCII blanks only, unlike trimJsWhitespace: a no-break space stays and counts as content.
std::string trim(std::string_view text) {
    const char* blanks = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Takes a pointer so that the result of member() can be passed straight in, null included.
bool isNonBlankString(const Json* value) {
    return value && value->is_string() && !trim(value->get<std::string>()).empty();
}

}  // namespace qv

#include <openssl/evp.h>

#include <stdexcept>

namespace qv {

std::string toBase64(std::string_view bytes) {
    // Each started group of three bytes takes four characters, so 4 bytes need 8. EVP_EncodeBlock
    // also writes a closing NUL, which lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string fromBase64(std::string_view text) {
    // Strict: whole quads of the standard alphabet, "=" only as the last one or two characters.
    const char* refusal = "The data is not valid Base64.";
    if (text.size() % 4 != 0) throw std::runtime_error(refusal);
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            // With 8 characters, "=" may stand only at index 6 or 7.
            if (i + 2 < text.size()) throw std::runtime_error(refusal);
            ++padding;
            continue;
        }
        bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/';
        // The padding test refuses a letter after "=", as in "AB=C".
        if (!alphabet || padding > 0) throw std::runtime_error(refusal);
    }
    std::string out(text.size() / 4 * 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) throw std::runtime_error(refusal);
    // EVP_DecodeBlock counts three bytes for each quad, padding included, so the padding is taken
    // off here: "QQ==" reports 3 and leaves the single byte "A".
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

}  // namespace qv
