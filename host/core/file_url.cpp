#include "core/file_url.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qv {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Works byte by byte, so a UTF-8 letter such as "é" becomes two escapes, "%C3%A9".
template <typename Keep>
std::string encode(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: with a signed char, a byte above 0x7F would give a negative index
    // into kHex.
    for (unsigned char c : text) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view stripQueryAndFragment(std::string_view s) {
    auto cut = s.find_first_of("?#");
    return cut == std::string_view::npos ? s : s.substr(0, cut);
}

}  // namespace

std::string percentEncodeComponent(std::string_view text) {
    return encode(text, [](unsigned char c) {
        return isAlnum(c) ||
               std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::optional<std::string> percentDecode(std::string_view text, bool allowNul) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // Two characters must follow the "%": "%41" passes, while "%4" at the end of the text is
        // refused before anything is read past it.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        char decoded = static_cast<char>(hi * 16 + lo);
        if (decoded == '\0' && !allowNul) return std::nullopt;
        out.push_back(decoded);
        i += 2;
    }
    return out;
}

// "?", "#" and "%" are not in the kept set, so a file name holding one cannot be taken for a
// query, a fragment or an escape.
std::string fileUrlForPath(std::string_view absolutePath) {
    return "file://" + encode(absolutePath, [](unsigned char c) {
               return isAlnum(c) || std::string_view("-_.~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
                                        std::string_view::npos;
           });
}

std::string assetUrlForPath(std::string_view absolutePath) {
    return std::string(kAssetUrlPrefix) + percentEncodeComponent(absolutePath);
}

std::optional<std::string> pathFromAssetUrl(std::string_view url) {
    if (url.substr(0, kAssetUrlPrefix.size()) != kAssetUrlPrefix) return std::nullopt;
    // The cut comes before decoding, so a "?" in a file name, sent as "%3F", stays part of the
    // path.
    auto decoded = percentDecode(stripQueryAndFragment(url.substr(kAssetUrlPrefix.size())));
    // The slash that ends the prefix is already consumed, so the path has to bring its own, plain
    // or as "%2F".
    if (!decoded || decoded->empty() || (*decoded)[0] != '/') return std::nullopt;
    return decoded;
}

std::optional<std::string> resourcePathFromAppUrl(std::string_view url) {
    if (url.substr(0, kAppUrlPrefix.size()) != kAppUrlPrefix) return std::nullopt;
    auto decoded = percentDecode(stripQueryAndFragment(url.substr(kAppUrlPrefix.size())));
    if (!decoded) return std::nullopt;
    std::string path = *decoded;
    // The bare address, or one with only a query, opens the start page.
    if (path.empty()) path = "quorvane-trivia.html";
    // Resources live under one prefix; a ".." segment must never climb out of it.
    size_t start = 0;
    // Whole segments of the decoded text are compared, so "%2E%2E/x" is refused while "a..b"
    // passes. The "<=" gives an empty last segment its turn, and start then moves past the size
    // and ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view seg(path.data() + start, end - start);
        if (seg == "..") return std::nullopt;
        start = end + 1;
    }
    return path;
}

std::string mimeTypeForPath(std::string_view path) {
    static const std::array<std::pair<std::string_view, std::string_view>, 27> kTypes{{
        {"html", "text/html"},      {"htm", "text/html"},   {"js", "text/javascript"},
        {"mjs", "text/javascript"}, {"css", "text/css"},    {"json", "application/json"},
        {"svg", "image/svg+xml"},   {"png", "image/png"},   {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},   {"webp", "image/webp"},
        {"ico", "image/x-icon"},    {"avif", "image/avif"}, {"wav", "audio/wav"},
        {"mp3", "audio/mpeg"},      {"ogg", "audio/ogg"},   {"oga", "audio/ogg"},
        {"m4a", "audio/mp4"},       {"aac", "audio/aac"},   {"flac", "audio/flac"},
        {"mp4", "video/mp4"},       {"webm", "video/webm"}, {"woff2", "font/woff2"},
        {"txt", "text/plain"},      {"csv", "text/csv"},    {"opus", "audio/ogg"},
    }};
    auto slash = path.find_last_of('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    if (ext == "qvquiz") return "application/zip";
    return "application/octet-stream";
}

}  // namespace qv
