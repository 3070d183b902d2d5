/*
 * Turns the text of a Range header and a body size into one inclusive byte range or a verdict
 * without one. The header is trimmed, checked for its unit and split at the first dash, and each
 * side goes through a strict number parser. Syntax is settled before the size is compared.
 */
#include "core/byte_range.h"

#include <charconv>

namespace qv {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The end pointer must reach the end of the text, so "12x" gives nothing, as do a sign and a value
// too big for 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

RangeRequest parseRangeHeader(std::string_view header, std::uint64_t size) {
    header = trim(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.substr(0, kUnit.size()) != kUnit) return {};
    std::string_view spec = trim(header.substr(kUnit.size()));
    if (spec.find(',') != std::string_view::npos) return {};
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return {};
    auto first = trim(spec.substr(0, dash));
    auto last = trim(spec.substr(dash + 1));

    if (first.empty()) {  // suffix: the last n bytes
        auto n = number(last);
        if (!n) return {};
        if (*n == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
        // A suffix longer than the body shrinks to it: with size 100, "-30" gives 70 to 99 and
        // "-500" gives 0 to 99.
        std::uint64_t len = *n > size ? size : *n;
        return {RangeKind::Satisfiable, {size - len, size - 1}};
    }
    auto start = number(first);
    if (!start) return {};
    std::optional<std::uint64_t> end;
    if (!last.empty()) {
        end = number(last);
        if (!end || *end < *start) return {};
    }
    if (*start >= size) return {RangeKind::Unsatisfiable, {}};
    // The check above leaves size at least 1, so size - 1 cannot wrap.
    std::uint64_t e = end && *end < size ? *end : size - 1;
    return {RangeKind::Satisfiable, {*start, e}};
}

}  // namespace qv
