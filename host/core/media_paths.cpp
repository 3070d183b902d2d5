#include "core/media_paths.h"

#include "core/file_url.h"

#include <cctype>
#include <cstdint>

namespace qv {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the UTF-8 sequence starting at `i`, 0 when it is not well-formed.
size_t utf8SequenceLength(std::string_view s, size_t i, uint32_t* codePoint = nullptr) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  size_t length;
  uint32_t value;
  if (lead < 0x80) {
    if (codePoint) *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (codePoint) *codePoint = value;
  return length;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string cutAt(std::string text, char mark) {
  size_t at = text.find(mark);
  if (at != std::string::npos) text.resize(at);
  return text;
}

}  // namespace

std::optional<std::string> decodeUriComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

std::string sanitizeRelativeMediaPath(std::string_view reference) {
  if (reference.empty()) return {};
  if (reference.starts_with("data:") || reference.starts_with("blob:")) return std::string(reference);
  std::string decoded = decodeUriComponent(reference).value_or(std::string(reference));
  size_t last = decoded.rfind("media/");
  if (last != std::string::npos) {
    return cutAt(cutAt(decoded.substr(last), '?'), '#');
  }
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
    out += codePoint >= 0x10000 ? "__" : "_";
    i += length;
  }
  if (out.find_first_not_of('.') == std::string::npos) out = "_" + out;
  return out;
}

std::string exportFileName(std::string_view name, std::string_view id) {
  std::string_view source = name.empty() ? id : name;
  std::string kept;
  for (unsigned char c : source) {
    char lower = static_cast<char>(std::tolower(c));
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-' ||
        std::isspace(c)) {
      kept += std::isspace(c) ? ' ' : lower;
    }
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == ' ') {
      while (i + 1 < kept.size() && kept[i + 1] == ' ') ++i;
      out += '-';
    } else {
      out += kept[i];
    }
  }
  return out + ".qvquiz";
}

bool isPackageMediaExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp" || ext == "mp3" || ext == "wav";
}

bool isSafePackId(std::string_view id) {
  return !id.empty() && id != "." && id.find('/') == std::string_view::npos &&
         id.find('\\') == std::string_view::npos && id.find("..") == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

bool isContainedRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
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
