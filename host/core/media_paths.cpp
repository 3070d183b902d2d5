#include "core/media_paths.h"

#include "core/file_url.h"
#include "core/js_text.h"

#include <cctype>
#include <cstdint>
#include <set>
#include <string>

namespace qv {

namespace {

// Length of the UTF-8 sequence starting at `i`, 0 when it is not well-formed.
size_t utf8SequenceLength(std::string_view s, size_t i, uint32_t* codePoint = nullptr) {
    uint32_t value = 0;
    size_t length = decodeUtf8At(s, i, value);
    if (codePoint && length) *codePoint = value;
    return length;
}

std::string cutAt(std::string text, char mark) {
    size_t at = text.find(mark);
    if (at != std::string::npos) text.resize(at);
    return text;
}

}  // namespace

// An escaped NUL is let through, as in JavaScript, so code that builds a path from the result must
// refuse it itself, as isContainedRelativePath does.
std::optional<std::string> decodeUriComponent(std::string_view text) {
    auto out = percentDecode(text, /*allowNul=*/true);
    if (!out || !isValidUtf8(*out)) return std::nullopt;
    return out;
}

std::string sanitizeRelativeMediaPath(std::string_view reference) {
    if (reference.empty()) return {};
    if (reference.starts_with("data:") || reference.starts_with("blob:")) return std::string(reference);
    // A malformed escape, as in "100%.png", falls back to the text as written instead of losing
    // the reference.
    std::string decoded = decodeUriComponent(reference).value_or(std::string(reference));
    // Decoding has to come first because a display URL encodes its slashes:
    // "%2Flib%2Fquizzes%2Fp1%2Fmedia%2Fa.png?v=2" yields "media/a.png". The last match counts,
    // since a folder above the library may be called media too.
    size_t last = decoded.rfind("media/");
    if (last != std::string::npos) {
        return cutAt(cutAt(decoded.substr(last), '?'), '#');
    }
    // A bare file name gets the folder put in front; a slash, backslash or colon marks a path or
    // address, which goes back undecoded.
    if (decoded.find_first_of("/\\:") == std::string::npos) return "media/" + decoded;
    return std::string(reference);
}

std::optional<std::string> resolveLibraryMediaUrl(std::string_view appDataPath, std::string_view packId,
                                                  std::string_view reference) {
    if (appDataPath.empty() || !reference.starts_with("media/")) return std::nullopt;
    char separator = appDataPath.find('\\') != std::string_view::npos ? '\\' : '/';
    std::string relative = "quizzes/" + std::string(packId) + "/" + std::string(reference);
    for (char& c : relative) {
        if (c == '/') c = separator;
    }
    std::string absolute(appDataPath);
    // back() is valid because an empty folder was refused above. "C:\Lib", pack "p1" and
    // "media/a.png" give "C:\Lib\quizzes\p1\media\a.png".
    if (absolute.back() != separator) absolute += separator;
    absolute += relative;
    return assetUrlForPath(absolute);
}

std::string cleanMediaFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        uint32_t codePoint = 0;
        size_t length = utf8SequenceLength(name, i, &codePoint);
        if (length == 0) {
            out += '_';
            ++i;
            continue;
        }
        // Code points from 0x10000 up take two UTF-16 units, hence two underscores.
        out += codePoint >= 0x10000 ? "__" : "_";
        i += length;
    }
    // An empty result lands here too: "" becomes "_", and ".." becomes "_..".
    if (out.find_first_not_of('.') == std::string::npos) out = "_" + out;
    return out;
}

std::string exportFileName(std::string_view name, std::string_view id) {
    // The UI's rule, character by character: toLowerCase, drop all but [a-z0-9\s-], and \s runs
    // become "-". JavaScript's \s includes non-ASCII blanks such as the no-break space.
    std::string_view source = name.empty() ? id : name;
    std::string out;
    bool inBlanks = false;
    for (size_t i = 0; i < source.size();) {
        uint32_t c = 0;
        size_t length = decodeUtf8At(source, i, c);
        if (length == 0) length = 1, c = 0xFFFD;
        i += length;
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        // The two letters whose lower case starts with an ASCII letter: U+0130 (i and a dot above),
        // U+212A KELVIN SIGN (k).
        if (c == 0x130) c = 'i';
        if (c == 0x212A) c = 'k';
        if (isJsWhitespace(c)) {
            inBlanks = true;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) continue;  // removed first
        // The "-" waits for the next kept character, so a dropped one between blanks does not
        // split the run: "Art & Music" gives "art-music.qvquiz".
        if (inBlanks) out += '-';
        inBlanks = false;
        out += static_cast<char>(c);
    }
    if (inBlanks) out += '-';
    return out + ".qvquiz";
}

bool isPackageMediaExtension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext;
    for (char c : name.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Clips in Ogg (Vorbis, Opus) and MP4 audio travel too: the studio takes them where the engine plays
    // them.
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp" || ext == "mp3" || ext == "wav" ||
           ext == "ogg" || ext == "oga" || ext == "opus" || ext == "m4a";
}

bool isSafePackId(std::string_view id) {
    return !id.empty() && id != "." && id.find('/') == std::string_view::npos &&
           id.find('\\') == std::string_view::npos && id.find("..") == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

std::optional<std::string> packIdProblem(std::string_view id) {
    constexpr std::size_t kMaxLength = 64;
    if (id.empty()) return "A Pack ID must not be empty.";
    std::size_t characters = 0;
    for (unsigned char c : id)
        if ((c & 0xC0) != 0x80) ++characters;
    if (characters > kMaxLength) return "A Pack ID must be at most 64 characters long.";
    if (id.find_first_of("/\\:") != std::string_view::npos || id.find("..") != std::string_view::npos)
        return "A Pack ID must not contain \"/\", \"\\\", \":\" or \"..\".";
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F) return "A Pack ID must not contain control characters.";
    if (id.front() == '.') return "A Pack ID must not start with a dot.";
    if (id.back() == '.' || id.back() == ' ') return "A Pack ID must not end with a dot or a blank.";
    std::string base;
    for (char c : id.substr(0, id.find('.')))
        base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::set<std::string> reserved = [] {
        std::set<std::string> names{"CON", "PRN", "AUX", "NUL"};
        for (char d = '0'; d <= '9'; ++d) {
            names.insert(std::string("COM") + d);
            names.insert(std::string("LPT") + d);
        }
        return names;
    }();
    if (reserved.contains(base))
        return "The Pack ID \"" + std::string(id) + "\" is a name the file system reserves.";
    return std::nullopt;
}

bool isContainedRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    // The "<=" allows one more round after a trailing slash: for "media/" start reaches 6, the
    // size, and the empty last segment is refused.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace qv
