/*
 * Reproduces JavaScript's trimming and number conversion over UTF-8 bytes. The decoder is the
 * base: validation and trimming both step through text by the lengths it returns, and number
 * conversion trims first, then picks a form by prefix or spelling. Malformed bytes make validation
 * fail, but trimming keeps them as ordinary text.
 */
#include "core/js_text.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace qv {

bool isJsWhitespace(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// The index must lie inside the text, since the lead byte is read unchecked. On a result of 0 the
// code point argument is left untouched.
std::size_t decodeUtf8At(std::string_view s, std::size_t i, std::uint32_t& codePoint) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t value;
    if (lead < 0x80) {
        codePoint = lead;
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
    // A sequence cut off by the end of the text is malformed, and this check keeps the loop below
    // inside the buffer.
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length, the smallest value that needs that many bytes. The pair C0 80 decodes to
    // 0, below 0x80, and is refused as overlong.
    static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

bool isValidUtf8(std::string_view text) {
    std::uint32_t codePoint;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = decodeUtf8At(text, i, codePoint);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string trimJsWhitespace(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = 0;  // one past the last kept byte
    bool seen = false;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t c = 0;
        std::size_t n = decodeUtf8At(text, i, c);
        // A malformed byte counts as one visible character, so it is kept and the loop still moves
        // forward.
        if (n == 0) n = 1, c = 0xFFFD;
        if (!isJsWhitespace(c)) {
            if (!seen) first = i;
            seen = true;
            last = i + n;
        }
        i += n;
    }
    return seen ? std::string(text.substr(first, last - first)) : std::string();
}

namespace {

// The value grows as a double, so a long digit run cannot overflow an integer; past 2^53 it is
// rounded instead.
double integerInBase(std::string_view digits, int base) {
    if (digits.empty()) return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    for (char ch : digits) {
        int d = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : 99;
        if (d >= base) return std::numeric_limits<double>::quiet_NaN();
        value = value * base + d;
    }
    return value;
}

// Checks the spelling before strtod sees it, because strtod also takes "inf", "nan" and hex forms
// and stops silently at trailing text. Digits on both sides of the point are counted together, so
// "5." and ".5" pass but "." does not.
bool isDecimalLiteral(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == s.size();
}

}  // namespace

double jsNumberFromString(std::string_view text) {
    std::string s = trimJsWhitespace(text);
    if (s.empty()) return 0;
    if (s.size() > 2 && s[0] == '0') {
        // Setting bit 0x20 folds the letter case, so "0X1F" and "0x1F" both give 31. A bare "0x"
        // is too short for this branch and ends as NaN in the decimal check.
        char kind = static_cast<char>(s[1] | 0x20);
        if (kind == 'x') return integerInBase(std::string_view(s).substr(2), 16);
        if (kind == 'o') return integerInBase(std::string_view(s).substr(2), 8);
        if (kind == 'b') return integerInBase(std::string_view(s).substr(2), 2);
    }
    if (s == "Infinity" || s == "+Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    if (!isDecimalLiteral(s)) return std::numeric_limits<double>::quiet_NaN();
    return std::strtod(s.c_str(), nullptr);  // the C locale: "." is the decimal point
}

}  // namespace qv
