#pragma once
// Text helpers over UTF-8 strings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lanfan {

// The text without the characters that have the Unicode White_Space property at both ends.
// Invalid UTF-8 is left as it stands (only whole white-space characters are removed).
std::string trim_text(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Number of Unicode scalar values of valid UTF-8 text.
std::size_t count_code_points(std::string_view utf8);

// Number of UTF-16 code units the valid UTF-8 text takes.
std::size_t count_utf16_units(std::string_view utf8);

// Appends the UTF-8 form of a code point (below 0x110000, not a surrogate).
void append_utf8(std::string& out, char32_t cp);

// Whether every byte is an ASCII letter, digit or "-".
bool is_ascii_id_text(std::string_view text);

// Whether the two texts are equal when ASCII letters are compared regardless of case (every other
// byte exactly), as host names, header values and Windows file names are compared.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace lanfan
