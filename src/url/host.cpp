// Host parsing: domains (with IDNA through libidn2), IPv4 in all its written forms, IPv6,
// and the opaque hosts of non-special URLs.

#include "url/host.hpp"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/text.hpp"
#include "url/url.hpp"

namespace lanfan::url::detail {
namespace {

// Longest non-ASCII label handed to libidn2. Its output is bounded anyway (it refuses labels
// of more than 63 bytes), so this only keeps hostile input from reaching its normaliser.
constexpr std::size_t kMaxUnicodeLabelBytes = 1024;

enum : std::uint8_t {
    kForbiddenHost = 1,    // forbidden host code point
    kForbiddenDomain = 2,  // forbidden domain code point
};

constexpr std::array<std::uint8_t, 256> make_host_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool host = c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
                    c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
                    c == ']' || c == '^' || c == '|';
        bool domain = host || c < 0x20 || c == '%' || c == 0x7F;
        t[c] = static_cast<std::uint8_t>((host ? kForbiddenHost : 0) | (domain ? kForbiddenDomain : 0));
    }
    return t;
}
constexpr auto kHostTable = make_host_table();

bool is_forbidden_host(unsigned char c) { return (kHostTable[c] & kForbiddenHost) != 0; }
bool is_forbidden_domain(unsigned char c) { return (kHostTable[c] & kForbiddenDomain) != 0; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

void percent_encode_c0(std::string& out, unsigned char c) {
    if (c < 0x20 || c > 0x7E) {
        out += '%';
        out += kUpperHex[c >> 4];
        out += kUpperHex[c & 15];
    } else {
        out += static_cast<char>(c);
    }
}

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ---- IPv4 ----

// The IPv4 number parser: decimal, octal with a leading "0", hexadecimal after "0x". Values
// saturate above 2^32 so that long digit strings cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
    if (in.empty()) return std::nullopt;
    unsigned radix = 10;
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        radix = 16;
        in.remove_prefix(2);
    } else if (in.size() >= 2 && in[0] == '0') {
        radix = 8;
        in.remove_prefix(1);
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    for (char ch : in) {
        int d = hex_value(static_cast<unsigned char>(ch));
        if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(d);
        if (value > kCap) value = kCap;
    }
    return value;
}

// Whether the domain's last label (ignoring one trailing dot) is a number, which makes the
// whole host an IPv4 address (or a failure).
bool ends_in_number(std::string_view s) {
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    std::size_t dot = s.rfind('.');
    std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (char ch : last) all_digits = all_digits && is_digit(ch);
    if (all_digits) return true;
    return parse_ipv4_number(last).has_value();
}

bool parse_ipv4(std::string_view in, std::string& out) {
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    if (!in.empty() && in.back() == '.') in.remove_suffix(1);  // one trailing dot is allowed
    std::size_t start = 0;
    while (true) {
        std::size_t dot = in.find('.', start);
        std::string_view part = in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4) return false;
        auto n = parse_ipv4_number(part);
        if (!n) return false;
        numbers[count++] = *n;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return false;
    }
    std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) return false;
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    out.clear();
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((address >> (8 * i)) & 0xFF);
        if (i > 0) out += '.';
    }
    return true;
}

// ---- IPv6 ----

bool parse_ipv6(std::string_view in, std::string& out) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = in.size();
    auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return false;
        if (at(p) == ':') {
            if (compress != -1) return false;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && hex_value(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return false;
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return false;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return false;
                    }
                }
                if (!is_digit(at(p))) return false;
                while (is_digit(at(p))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return false;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return false;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return false;
            break;
        } else if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return false;
        } else if (at(p) != -1) {
            return false;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return false;
    }

    // Serialise: the first longest run of two or more zero pieces becomes "::".
    int best = -1;
    int best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    out.clear();
    out += '[';
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        char buf[8];
        int len = 0;
        unsigned v = address[i];
        do {
            buf[len++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v != 0);
        while (len > 0) out += buf[--len];
        if (i != 7) out += ':';
    }
    out += ']';
    return true;
}

// ---- IDNA ----

// UTS #46 processing of one label that holds non-ASCII code points, through libidn2.
bool unicode_label_to_ascii(std::string_view label, std::string& out) {
    if (label.size() > kMaxUnicodeLabelBytes) return false;
    std::string text(label);
    std::uint8_t* result = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(text.c_str()), &result,
                            IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) return false;
    for (const std::uint8_t* r = result; *r != 0; ++r) out += ascii_lower(static_cast<char>(*r));
    idn2_free(result);
    return true;
}

// Validity of an ASCII label that starts with "xn--" (already lower case): it must be
// Punycode for a non-ASCII label that UTS #46 processing leaves as it is.
bool valid_a_label(std::string_view label) {
    // libidn2 produces no label over 63 bytes, so a longer one cannot pass the round trip.
    if (label.size() > 63) return false;
    std::u32string decoded;
    if (!punycode_decode(label.substr(4), decoded) || decoded.empty()) return false;
    bool any_non_ascii = false;
    for (char32_t cp : decoded) any_non_ascii = any_non_ascii || cp >= 0x80;
    if (!any_non_ascii) return false;
    std::string utf8;
    for (char32_t cp : decoded) append_utf8(utf8, cp);
    std::string again;
    return unicode_label_to_ascii(utf8, again) && again == label;
}

bool starts_with_xn(std::string_view label) {
    return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
           label[2] == '-' && label[3] == '-';
}

// Appends the lower-cased ASCII label, checking it when it claims to be Punycode.
bool append_ascii_label(std::string_view label, std::string& out) {
    std::size_t begin = out.size();
    for (char ch : label) out += ascii_lower(ch);
    if (starts_with_xn(label)) return valid_a_label(std::string_view(out).substr(begin));
    return true;
}

// Length of a label separator at the start of `s`: "." or one of the ideographic and
// full-width full stops that UTS #46 maps to it; 0 for anything else.
std::size_t separator_length(std::string_view s) {
    if (s[0] == '.') return 1;
    if (s.size() >= 3) {
        auto b0 = static_cast<unsigned char>(s[0]);
        auto b1 = static_cast<unsigned char>(s[1]);
        auto b2 = static_cast<unsigned char>(s[2]);
        if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x82) return 3;  // U+3002
        if (b0 == 0xEF && b1 == 0xBC && b2 == 0x8E) return 3;  // U+FF0E
        if (b0 == 0xEF && b1 == 0xBD && b2 == 0xA1) return 3;  // U+FF61
    }
    return 0;
}

}  // namespace

bool punycode_decode(std::string_view in, std::u32string& out) {
    constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
    constexpr std::uint32_t kMax = 0xFFFFFFFFu;
    out.clear();
    std::size_t delimiter = in.rfind('-');
    std::size_t pos = 0;
    if (delimiter != std::string_view::npos && delimiter > 0) {
        for (std::size_t i = 0; i < delimiter; ++i) {
            auto ch = static_cast<unsigned char>(in[i]);
            if (ch >= 0x80) return false;
            out += static_cast<char32_t>(ch);
        }
        pos = delimiter + 1;
    }
    std::uint32_t n = 128;
    std::uint32_t i = 0;
    std::uint32_t bias = 72;
    while (pos < in.size()) {
        std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (pos >= in.size()) return false;
            auto ch = static_cast<unsigned char>(in[pos++]);
            std::uint32_t digit;
            if (ch >= '0' && ch <= '9') {
                digit = ch - '0' + 26;
            } else if (ch >= 'a' && ch <= 'z') {
                digit = ch - 'a';
            } else if (ch >= 'A' && ch <= 'Z') {
                digit = ch - 'A';
            } else {
                return false;
            }
            if (digit > (kMax - i) / w) return false;
            i += digit * w;
            std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            if (digit < t) break;
            if (w > kMax / (kBase - t)) return false;
            w *= kBase - t;
        }
        // Adapt the bias.
        auto length = static_cast<std::uint32_t>(out.size() + 1);
        std::uint32_t delta = old_i == 0 ? (i - old_i) / kDamp : (i - old_i) / 2;
        delta += delta / length;
        std::uint32_t k = 0;
        while (delta > ((kBase - kTMin) * kTMax) / 2) {
            delta /= kBase - kTMin;
            k += kBase;
        }
        bias = k + (kBase - kTMin + 1) * delta / (delta + kSkew);

        if (i / length > kMax - n) return false;
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return true;
}

bool domain_to_ascii(std::string_view domain, std::string& out) {
    out.clear();
    bool ascii = true;
    for (char ch : domain) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;

    if (ascii) {
        out.reserve(domain.size());
        bool punycode = false;
        for (std::size_t i = 0; i < domain.size(); ++i) {
            char ch = domain[i];
            if (is_forbidden_domain(static_cast<unsigned char>(ch))) return false;
            if ((i == 0 || domain[i - 1] == '.') && starts_with_xn(domain.substr(i))) punycode = true;
            out += ascii_lower(ch);
        }
        if (out.empty()) return false;
        if (!punycode) return true;
        for (std::size_t start = 0;;) {
            std::size_t dot = out.find('.', start);
            std::string_view label = std::string_view(out).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (starts_with_xn(label) && !valid_a_label(label)) return false;
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        return true;
    }

    if (!is_valid_utf8(domain)) return false;
    // ASCII forbidden code points stay what they are under UTS #46 mapping; refusing them
    // here keeps NUL and friends away from libidn2.
    for (char ch : domain) {
        if (is_forbidden_domain(static_cast<unsigned char>(ch))) return false;
    }
    std::size_t label_start = 0;
    auto flush = [&](std::size_t end) {
        std::string_view label = domain.substr(label_start, end - label_start);
        bool label_ascii = true;
        for (char ch : label) label_ascii = label_ascii && static_cast<unsigned char>(ch) < 0x80;
        return label_ascii ? append_ascii_label(label, out) : unicode_label_to_ascii(label, out);
    };
    for (std::size_t i = 0; i < domain.size();) {
        std::size_t sep = separator_length(domain.substr(i));
        if (sep == 0) {
            ++i;
            continue;
        }
        if (!flush(i)) return false;
        out += '.';
        i += sep;
        label_start = i;
    }
    if (!flush(domain.size())) return false;
    if (out.empty()) return false;
    for (char ch : out) {
        if (is_forbidden_domain(static_cast<unsigned char>(ch))) return false;
    }
    return true;
}

bool parse_host(std::string_view input, bool opaque, std::string& out) {
    if (!input.empty() && input[0] == '[') {
        if (input.size() < 2 || input.back() != ']') return false;
        return parse_ipv6(input.substr(1, input.size() - 2), out);
    }
    if (opaque) {
        out.clear();
        for (char ch : input) {
            if (is_forbidden_host(static_cast<unsigned char>(ch))) return false;
        }
        for (char ch : input) percent_encode_c0(out, static_cast<unsigned char>(ch));
        return true;
    }
    bool ok;
    if (input.find('%') == std::string_view::npos) {
        ok = domain_to_ascii(input, out);
    } else {
        ok = domain_to_ascii(percent_decode(input), out);
    }
    if (!ok) return false;
    if (ends_in_number(out)) {
        std::string address;
        if (!parse_ipv4(out, address)) return false;
        out = std::move(address);
    }
    return true;
}

}  // namespace lanfan::url::detail

namespace lanfan::url {

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    std::string out;
    if (!detail::domain_to_ascii(domain, out)) return std::nullopt;
    return out;
}

std::optional<std::string> parse_host(std::string_view input) {
    std::string out;
    if (!detail::parse_host(input, false, out)) return std::nullopt;
    return out;
}

}  // namespace lanfan::url
