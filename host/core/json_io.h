#pragma once
// JSON documents of the library: member order is kept as written, text is UTF-8.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

using Json = nlohmann::ordered_json;

// Bounds on what any document is parsed into: deeper nesting or more values than a pack could
// ever need are refused before parsing, so hostile text cannot exhaust the stack or the memory.
inline constexpr size_t kJsonMaxDepth = 100;
inline constexpr size_t kJsonMaxValues = 1000000;
enum class JsonShape { Fits, TooDeep, TooManyValues };
JsonShape measureJson(std::string_view text);
// "<what> nests deeper than 100 levels." or "<what> holds more than 1000000 values."
std::string jsonShapeRefusal(JsonShape shape, std::string_view what);
// The same bounds over a value about to be written, with `enclosing` levels it will sit inside
// (a registry entry sits one level below the registry), so nothing is written that a read refuses.
JsonShape measureJsonValue(const Json& value, size_t enclosing = 0);
struct JsonTooComplex : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses UTF-8 text; throws JsonTooComplex past the bounds and nlohmann::json::exception on
// malformed input.
Json parseJson(std::string_view text);
// Like parseJson but answers false (and a discarded value) instead of throwing.
bool tryParseJson(std::string_view text, Json& out);

// Two-blank indentation, the layout the library's documents and packages use.
std::string dumpIndented(const Json& value);
// No whitespace at all (how the registry is written by most changes).
std::string dumpCompact(const Json& value);

// The library round count: distinct round values, a zero or non-number counting as 1, at least 1.
int libraryRoundCount(const Json& questions);
// Length of the list, 0 when it is not a list.
int questionCount(const Json& questions);

// Member access that tolerates missing members and wrong types.
const Json* member(const Json& object, std::string_view name);
std::string stringMember(const Json& object, std::string_view name, std::string_view fallback = "");
bool isNonBlankString(const Json* value);
std::string trim(std::string_view text);

}  // namespace qv

namespace qv {
// Base64 of the bridge (standard alphabet, padded). fromBase64 throws std::runtime_error on bad input.
std::string toBase64(std::string_view bytes);
std::string fromBase64(std::string_view text);
}  // namespace qv
