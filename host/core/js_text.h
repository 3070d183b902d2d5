#pragma once
// The few JavaScript text rules that pack rules shared with the UI rest on, so the host answers
// exactly what the UI's String/Number/RegExp code answers for the same pack.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The characters of JavaScript's \s and String.prototype.trim (White_Space plus U+FEFF).
bool isJsWhitespace(std::uint32_t codePoint);

// The code point of the UTF-8 sequence at `i` and its length; length 0 when it is malformed.
std::size_t decodeUtf8At(std::string_view text, std::size_t i, std::uint32_t& codePoint);

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view text);

// String.prototype.trim over UTF-8 text.
std::string trimJsWhitespace(std::string_view text);

// Number(text) of JavaScript: trimmed, "" is 0, decimal, 0x/0o/0b integers, [+-]Infinity; NaN for
// anything else (no hex fractions, no sign before 0x, no "inf").
double jsNumberFromString(std::string_view text);

}  // namespace qv
