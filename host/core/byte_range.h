#pragma once
// The one byte range of an HTTP Range header ("bytes=a-b", "bytes=a-", "bytes=-n").
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // inclusive
};

enum class RangeKind { None, Satisfiable, Unsatisfiable };

struct RangeRequest {
    RangeKind kind = RangeKind::None;
    ByteRange range;
};

// An absent, malformed or multi-range header answers None (serve the whole body, as servers
// commonly do); a range starting at or past the end answers Unsatisfiable (416).
RangeRequest parseRangeHeader(std::string_view header, std::uint64_t size);

}  // namespace qv
