#include "core/url_authority.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/js_text.h"

namespace qv {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiHex(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isSlash(char c) { return c == '/' || c == '\\'; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

int hexValue(char c) {
    if (isAsciiDigit(c)) return c - '0';
    return lower(c) - 'a' + 10;
}

std::string_view defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

bool isSpecialScheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Decodes once only: "%2541" becomes "%41", not "A". A percent sign without two hex digits after
// it is kept, and domainToAscii() then refuses the name because of it.
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isAsciiHex(s[i + 1]) && isAsciiHex(s[i + 2])) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool isForbiddenHostCodePoint(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

bool isForbiddenDomainCodePoint(char c) {
    auto u = static_cast<unsigned char>(c);
    return isForbiddenHostCodePoint(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// Gives at least one part, which the callers rely on when they call back(): "" gives one empty
// part, and "a." gives "a" and "".
std::vector<std::string_view> splitDots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// An IPv4 number part: decimal, octal ("0" prefix) or hexadecimal ("0x" prefix). Values past
// 2^32 are clamped, which is enough for the range checks.
std::optional<uint64_t> parseIpv4Number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    // A bare "0x" has no digits left and counts as zero; a lone "0" is read as decimal.
    if (s.empty()) return 0;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (radix == 16 && isAsciiHex(c))
            d = hexValue(c);
        else if (isAsciiDigit(c) && c - '0' < radix)
            d = c - '0';
        else
            return std::nullopt;
        // v is at most 2^33 before this step, so it cannot overflow 64 bits however long the part
        // is.
        v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
        if (v > (uint64_t{1} << 33)) v = uint64_t{1} << 33;
    }
    return v;
}

// Decides whether a host must be an IPv4 address. One trailing dot is ignored, and a last label of
// plain digits counts even if it is no valid number: "a.09" answers true, so parseIpv4() refuses
// it instead of it passing as a name.
bool endsInANumber(std::string_view s) {
    auto parts = splitDots(s);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && isAsciiDigit(c);
        if (digits) return true;
    }
    return parseIpv4Number(last).has_value();
}

std::optional<std::string> parseIpv4(std::string_view s) {
    auto parts = splitDots(s);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto p : parts) {
        auto n = parseIpv4Number(p);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // The last part fills all bytes the earlier ones leave. "127.1" has two numbers, so the limit
    // is 2^24 and the sum is 127 * 2^24 + 1, written as 127.0.0.1.
    uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    uint64_t ipv4 = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((ipv4 >> shift) & 0xFF);
    }
    return out;
}

// Parses the text between the brackets into eight 16-bit pieces, then writes them back in
// compressed form with the brackets added. pieceIndex is the next piece to fill; compress is the
// index just after the "::", or -1 while none was seen.
std::optional<std::string> parseIpv6(std::string_view in) {
    std::array<uint16_t, 8> address{};
    int pieceIndex = 0;
    int compress = -1;
    size_t p = 0;
    auto at = [&](size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // The "::" takes up one piece itself, so it stands for at least one zero piece.
        compress = ++pieceIndex;
    }
    while (p < in.size()) {
        if (pieceIndex == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++pieceIndex;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && p < in.size() && isAsciiHex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hexValue(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.' && p < in.size()) {
            if (length == 0) return std::nullopt;
            p -= static_cast<size_t>(length);
            if (pieceIndex > 6) return std::nullopt;
            int numbersSeen = 0;
            while (p < in.size()) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (at(p) == '.' && numbersSeen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (p >= in.size() || !isAsciiDigit(at(p))) return std::nullopt;
                while (p < in.size() && isAsciiDigit(at(p))) {
                    int number = at(p) - '0';
                    // A digit after a leading zero is refused, so "01" is no valid part; unlike in
                    // parseIpv4(), there is no octal form here.
                    if (ipv4Piece == -1)
                        ipv4Piece = number;
                    else if (ipv4Piece == 0)
                        return std::nullopt;
                    else
                        ipv4Piece = ipv4Piece * 10 + number;
                    if (ipv4Piece > 255) return std::nullopt;
                    ++p;
                }
                address[static_cast<size_t>(pieceIndex)] =
                    static_cast<uint16_t>(address[static_cast<size_t>(pieceIndex)] * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
            }
            if (numbersSeen != 4) return std::nullopt;
            break;
        } else if (at(p) == ':' && p < in.size()) {
            ++p;
            if (p >= in.size()) return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        address[static_cast<size_t>(pieceIndex)] = static_cast<uint16_t>(value);
        ++pieceIndex;
    }
    // The pieces after "::" were stored right behind it and now move to the end, last one first.
    // For "1::2", compress is 2 and pieceIndex 3, so one swap takes the 2 from index 2 to index 7
    // and leaves zeros between.
    if (compress != -1) {
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[static_cast<size_t>(pieceIndex)],
                      address[static_cast<size_t>(compress + swaps - 1)]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return std::nullopt;
    }
    // Serialise: the first longest run of two or more zero pieces becomes "::".
    int bestStart = -1, bestLen = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[static_cast<size_t>(j)] == 0) ++j;
        // Strictly longer, so the first of equal runs wins; with bestLen starting at 1, a single
        // zero piece is written as 0.
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[static_cast<size_t>(i)] == 0) continue;
        ignore0 = false;
        if (i == bestStart) {
            // The piece before has already written its colon, so one more makes "::"; at the start
            // both are needed. The rest of the run is then skipped, so "::1" comes out as [::1].
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        static const char* hex = "0123456789abcdef";
        unsigned v = address[static_cast<size_t>(i)];
        std::string piece;
        do {
            piece.insert(piece.begin(), hex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += piece;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// UTS #46 as the URL standard sets it up (non-transitional, joiners and bidi checked, hyphens,
// label and name lengths not checked); ICU's implementation is the one WebKit and Chromium use.
const UIDNA* uts46() {
    // Opened once on first use and kept for the life of the process; C++ runs this initialiser
    // once even when several threads arrive together. After a failed open it stays null, and
    // domainToAscii() refuses non-ASCII names.
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &status);
        return U_FAILURE(status) ? nullptr : p;
    }();
    return idna;
}

// Code points whose UTS #46 mapping changed after the Unicode version of the system's ICU: they
// are mapped as current browsers map them before ICU sees the name.
std::string withCurrentMappings(std::string name) {
    static const std::pair<std::string_view, std::string_view> changes[] = {
        {"\u180E", ""},            // Mongolian vowel separator: ignored
        {"\u206B", ""},            // activate symmetric swapping: ignored
        {"\u04C0", "\u04CF"},      // Cyrillic palochka: its small form
        {"\u2183", "\u2184"},      // reversed Roman numeral one hundred: its small form
        {"\u1E9E", "\u00DF"},      // capital sharp s: sharp s
        {"\U0002F868", "\u36FC"},  // CJK compatibility ideograph: its unified form
    };
    for (const auto& [from, to] : changes)
        for (size_t at = name.find(from); at != std::string::npos; at = name.find(from, at + to.size()))
            name.replace(at, from.size(), to);
    return name;
}

constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::optional<std::string> domainToAscii(std::string_view domain) {
    bool ascii = true;
    for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string lowerDomain = lowered(domain);
    std::string result;
    if (ascii) {
        // Browsers keep ASCII names as they are, "xn--" labels included, only in lower case.
        result = lowerDomain;
    } else {
        if (!isValidUtf8(domain)) return std::nullopt;
        std::string input = withCurrentMappings(std::string(domain));
        if (input.find('\0') != std::string::npos) return std::nullopt;
        const UIDNA* idna = uts46();
        if (!idna || input.size() > 1 << 20) return std::nullopt;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        std::string out(input.size() * 4 + 64, '\0');
        int32_t n = uidna_nameToASCII_UTF8(idna, input.data(), static_cast<int32_t>(input.size()), out.data(),
                                           static_cast<int32_t>(out.size()), &info, &status);
        // The first buffer size is an estimate. On overflow ICU returns the length it needs, and
        // the second call gets a buffer for that. The status must be reset first, because ICU
        // functions return at once when it already holds a failure.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n) + 1, '\0');
            status = U_ZERO_ERROR;
            info = UIDNA_INFO_INITIALIZER;
            n = uidna_nameToASCII_UTF8(idna, input.data(), static_cast<int32_t>(input.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
        out.resize(static_cast<size_t>(n));
        result = lowered(out);
    }
    // The mapping can leave nothing, as for a name made only of U+180E.
    if (result.empty()) return std::nullopt;
    // Checked on the converted name because decoding and mapping can bring in forbidden
    // characters: a host written "a%2Fb" reaches this function as "a/b".
    for (char c : result)
        if (isForbiddenDomainCodePoint(c)) return std::nullopt;
    return result;
}

std::optional<std::string> parseSpecialHost(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        // This also refuses a lone "[", so the substr below has at least two characters to drop.
        if (input.back() != ']') return std::nullopt;
        return parseIpv6(input.substr(1, input.size() - 2));
    }
    std::string domain = percentDecode(input);
    auto ascii = domainToAscii(domain);
    if (!ascii) return std::nullopt;
    // Tested on the converted name, so "%3127.1" is seen as 127.1. A name ending in a number is an
    // address or an error, never a domain: "a.1" is refused.
    if (endsInANumber(*ascii)) return parseIpv4(*ascii);
    return ascii;
}

namespace {

bool isWindowsDriveLetter(std::string_view s) {
    return s.size() == 2 && isAsciiAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The authority after the slashes of a special address: user information, host and port.
std::optional<UrlAuthority> parseAuthority(std::string scheme, std::string_view rest) {
    UrlAuthority url;
    url.scheme = std::move(scheme);
    url.special = true;
    size_t end = 0;
    while (end < rest.size() && !isSlash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    // The last '@' ends the user information, so in "a@b@c" the host is c. The flag is set even
    // when nothing stands before the '@'.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        url.hasUserInfo = true;
        authority.remove_prefix(at + 1);
        if (authority.empty()) return std::nullopt;
    }
    // Colons inside brackets belong to the IPv6 address; in "[::1]:8080" only the one after the
    // bracket starts the port.
    bool inBrackets = false;
    size_t colon = std::string_view::npos;
    for (size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[')
            inBrackets = true;
        else if (authority[i] == ']')
            inBrackets = false;
        else if (authority[i] == ':' && !inBrackets) {
            colon = i;
            break;
        }
    }
    std::string_view hostText = authority.substr(0, colon);
    if (hostText.empty()) return std::nullopt;
    auto host = parseSpecialHost(hostText);
    if (!host) return std::nullopt;
    url.host = *host;
    if (colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        uint32_t value = 0;
        for (char c : port) {
            if (!isAsciiDigit(c)) return std::nullopt;
            value = value * 10 + static_cast<uint32_t>(c - '0');
            // Tested after each digit, so a long run of digits cannot overflow value.
            if (value > 65535) return std::nullopt;
        }
        // Rewriting the number drops leading zeros, so for http "0080" becomes 80, equals the
        // default and is not stored. "host:" counts as having no port.
        if (!port.empty()) {
            std::string text = std::to_string(value);
            if (text != defaultPort(url.scheme)) url.port = text;
        }
    }
    return url;
}

// file: addresses: an optional host after two slashes ("localhost" is no host), never a port.
std::optional<UrlAuthority> parseFile(std::string_view rest, const std::optional<UrlAuthority>& base) {
    UrlAuthority url;
    url.scheme = "file";
    url.special = true;
    if (rest.size() >= 2 && isSlash(rest[0]) && isSlash(rest[1])) {
        rest.remove_prefix(2);
        size_t end = 0;
        while (end < rest.size() && !isSlash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
        std::string_view buffer = rest.substr(0, end);
        if (isWindowsDriveLetter(buffer) || buffer.empty()) return url;
        auto host = parseSpecialHost(buffer);
        if (!host) return std::nullopt;
        if (*host != "localhost") url.host = *host;
        return url;
    }
    // Without two leading slashes the reference names no host of its own, so a file base lends its
    // host.
    if (base && base->scheme == "file") url.host = base->host;
    return url;
}

}  // namespace

std::optional<UrlAuthority> parseUrlAuthority(std::string_view input,
                                              const std::optional<UrlAuthority>& base) {
    // Leading and trailing C0 controls and spaces are dropped, and tabs and newlines anywhere.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string text;
    text.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    std::string_view s = text;

    std::optional<std::string> scheme;
    if (!s.empty() && isAsciiAlpha(s[0])) {
        size_t i = 1;
        while (i < s.size() &&
               (isAsciiAlpha(s[i]) || isAsciiDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
            ++i;
        // Without a colon the letters were no scheme but the start of a relative reference, and s
        // is left untouched: "a/b" is relative.
        if (i < s.size() && s[i] == ':') {
            scheme = lowered(s.substr(0, i));
            s.remove_prefix(i + 1);
        }
    }
    if (!scheme) {
        // A relative reference needs a special base.
        if (!base || !base->special) return std::nullopt;
        if (base->scheme == "file") return parseFile(s, base);
        // Two slashes name a new authority under the base's scheme; a path, query or fragment
        // alone keeps the base's.
        if (s.size() >= 2 && isSlash(s[0]) && isSlash(s[1])) {
            while (!s.empty() && isSlash(s.front())) s.remove_prefix(1);
            return parseAuthority(base->scheme, s);
        }
        return base;
    }
    // Only the scheme is reported; the host of such an address is not parsed.
    if (!isSpecialScheme(*scheme)) {
        UrlAuthority url;
        url.scheme = *scheme;
        return url;
    }
    if (*scheme == "file") return parseFile(s, base && base->scheme == "file" ? base : std::nullopt);
    // The standard treats "https:a" against an https base as a relative reference, so the base's
    // authority is the answer. Without a base of the same scheme, that text names the host a,
    // whatever the number of slashes.
    if (base && base->scheme == *scheme && !(s.size() >= 2 && isSlash(s[0]) && isSlash(s[1]))) return base;
    while (!s.empty() && isSlash(s.front())) s.remove_prefix(1);
    return parseAuthority(*scheme, s);
}

}  // namespace qv
