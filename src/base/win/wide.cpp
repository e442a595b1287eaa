#include "base/win/wide.hpp"

#include <cstdint>

#include "base/text.hpp"

namespace lanfan {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at `i` (advanced past it); an invalid sequence gives U+FFFD and
// skips one byte.
char32_t decode_utf8(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + length > s.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

// UTF-8 of the UTF-16 text; whether it held a lone surrogate goes to `lone`.
std::string to_utf8(std::wstring_view s, bool& lone) {
    std::string out;
    out.reserve(s.size());
    lone = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(s[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < s.size()) {
            const char32_t next = static_cast<char16_t>(s[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) lone = true;
        append_utf8(out, unit);
    }
    return out;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = decode_utf8(utf8, i);
        if (cp >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

std::string narrow(std::wstring_view utf16) {
    bool lone = false;
    return to_utf8(utf16, lone);
}

std::optional<std::string> narrow_strict(std::wstring_view utf16) {
    bool lone = false;
    std::string out = to_utf8(utf16, lone);
    if (lone) return std::nullopt;
    return out;
}

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }

}  // namespace lanfan
