#pragma once
// JSON documents of the library: member order is kept as written, text is UTF-8.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qv {

using Json = nlohmann::ordered_json;

// Parses UTF-8 text; throws nlohmann::json::exception on malformed input.
Json parseJson(std::string_view text);
// Like parseJson but answers a discarded value instead of throwing.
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
