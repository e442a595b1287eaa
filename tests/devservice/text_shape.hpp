#pragma once
// Checks the form of generated texts (codes, tokens, ids) without std::regex.

#include <string>
#include <string_view>

namespace lanfan::devservice {

// Whether `text` has the form of `shape`, position by position: '#' stands for a decimal digit,
// '%' for a lower-case hexadecimal digit, '~' for a base64url character; any other character
// stands for itself.
inline bool has_shape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        bool ok = false;
        switch (shape[i]) {
            case '#': ok = digit; break;
            case '%': ok = digit || (c >= 'a' && c <= 'f'); break;
            case '~': ok = digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; break;
            default: ok = c == shape[i];
        }
        if (!ok) return false;
    }
    return true;
}

inline std::string repeat(char c, std::size_t n) { return std::string(n, c); }

}  // namespace lanfan::devservice
