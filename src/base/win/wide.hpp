#pragma once
// Conversions between the program's UTF-8 texts and the UTF-16 texts of the Windows API.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lanfan {

// UTF-16 of UTF-8 text. An invalid byte sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-8 of UTF-16 text. A lone surrogate is kept as its own three-byte sequence (not valid UTF-8,
// so is_valid_utf8 tells such a text apart), so no information is lost.
std::string narrow(std::wstring_view utf16);

// UTF-8 of UTF-16 text, or none when the text holds a lone surrogate.
std::optional<std::string> narrow_strict(std::wstring_view utf16);

// A path from UTF-8 text (std::filesystem reads narrow strings in the ANSI code page here).
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace lanfan
