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

constexpr std::uint32_t kPunyBase = 36, kPunyTMin = 1, kPunyTMax = 26, kPunySkew = 38, kPunyDamp = 700;

std::uint32_t punycode_adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kPunyDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kPunyBase - kPunyTMin) * kPunyTMax) / 2) {
        delta /= kPunyBase - kPunyTMin;
        k += kPunyBase;
    }
    return k + (kPunyBase - kPunyTMin + 1) * delta / (delta + kPunySkew);
}

char punycode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Punycode of the code points (RFC 3492), appended to `out` without a prefix.
bool punycode_encode(const std::u32string& in, std::string& out) {
    constexpr std::uint32_t kMax = 0xFFFFFFFFu;
    std::uint32_t basic = 0;
    for (char32_t cp : in) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            ++basic;
        }
    }
    if (basic > 0) out += '-';
    std::uint32_t n = 128, delta = 0, bias = 72, h = basic;
    const auto total = static_cast<std::uint32_t>(in.size());
    while (h < total) {
        std::uint32_t m = kMax;
        for (char32_t cp : in) {
            if (cp >= n && cp < m) m = cp;
        }
        if (m - n > (kMax - delta) / (h + 1)) return false;
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t cp : in) {
            if (cp < n && ++delta == 0) return false;
            if (cp != n) continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = kPunyBase;; k += kPunyBase) {
                std::uint32_t t = k <= bias ? kPunyTMin : (k >= bias + kPunyTMax ? kPunyTMax : k - bias);
                if (q < t) break;
                out += punycode_digit(t + (q - t) % (kPunyBase - t));
                q = (q - t) / (kPunyBase - t);
            }
            out += punycode_digit(q);
            bias = punycode_adapt(delta, h + 1, h == basic);
            delta = 0;
            ++h;
        }
        ++delta;
        ++n;
    }
    return true;
}

// Code points of valid UTF-8.
std::u32string utf8_to_code_points(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len && i + k < s.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out += cp;
        i += len;
    }
    return out;
}

// Code points of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko and their
// neighbours, the RTL presentation forms and the RTL planes' blocks). A domain holding one is
// a Bidi domain name, for which only libidn2's full checks are trusted.
bool is_rtl(char32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
           (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF);
}

bool starts_with_xn(std::string_view label) {
    return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
           label[2] == '-' && label[3] == '-';
}

int idn2_label(std::string_view label, int flags, std::string& out) {
    std::string text(label);
    std::uint8_t* result = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(text.c_str()), &result, flags);
    if (rc != IDN2_OK) return rc;
    for (const std::uint8_t* r = result; *r != 0; ++r) out += ascii_lower(static_cast<char>(*r));
    idn2_free(result);
    return IDN2_OK;
}

// UTS #46 processing of a label where libidn2's IDNA2008 rules are stricter than UTS #46:
// symbols and emoji (disallowed by IDNA2008), hyphens in any position, and labels whose
// Punycode exceeds 63 bytes. libidn2's transitional mode maps and checks the label by UTS #46
// without the IDNA2008 rules; it differs from non-transitional processing only in the
// deviation characters. Of those, ß and ς travel as stand-ins that nothing else maps to (the
// count is checked), and a label with ZWJ or ZWNJ, whose joiner rules only the strict path
// applies, is refused. Hyphens travel as "_" (which no other character of the label may
// produce). The label goes to libidn2 in pieces that end before an ASCII character followed
// by another one: normalisation never joins across such a point, so the pieces' results put
// together are the label's.
bool lenient_label_to_ascii(std::string_view label, std::string& out) {
    constexpr char32_t kSharpS = 0xDF, kFinalSigma = 0x3C2;
    constexpr char32_t kSharpSStandIn = 0x138, kFinalSigmaStandIn = 0x1AA;  // ĸ and ƪ
    std::u32string cps = utf8_to_code_points(label);
    std::size_t stand_ins = 0;
    for (char32_t& cp : cps) {
        if (cp == 0x200C || cp == 0x200D || cp == '_' || cp == 0xFE33 || cp == 0xFE34 || cp == 0xFE4D ||
            cp == 0xFE4E || cp == 0xFE4F || cp == 0xFF3F || cp == kSharpSStandIn || cp == kFinalSigmaStandIn) {
            return false;
        }
        if (cp == kSharpS || cp == kFinalSigma) {
            cp = cp == kSharpS ? kSharpSStandIn : kFinalSigmaStandIn;
            ++stand_ins;
        }
    }
    std::u32string mapped;
    for (std::size_t i = 0; i < cps.size();) {
        if (cps[i] < 0x80 && (i + 1 == cps.size() || cps[i + 1] < 0x80)) {
            char32_t cp = cps[i++];
            mapped += (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
            continue;
        }
        std::size_t j = i;
        if (cps[j] < 0x80) ++j;
        while (j < cps.size() && cps[j] >= 0x80) ++j;
        std::string piece;
        for (std::size_t k = i; k < j; ++k) append_utf8(piece, cps[k] == '-' ? U'_' : cps[k]);
        std::string ascii;
        if (idn2_label(piece, IDN2_NFC_INPUT | IDN2_TRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP, ascii) != IDN2_OK) {
            return false;
        }
        std::u32string part;
        if (starts_with_xn(ascii)) {
            if (!punycode_decode(ascii.substr(4), part)) return false;
        } else {
            part.assign(ascii.begin(), ascii.end());
        }
        for (char32_t cp : part) {
            if (cp == '.') return false;
            if (cp == kSharpSStandIn || cp == kFinalSigmaStandIn) {
                if (stand_ins-- == 0) return false;
                cp = cp == kSharpSStandIn ? kSharpS : kFinalSigma;
            }
            mapped += cp == '_' ? U'-' : cp;
        }
        i = j;
    }
    if (stand_ins != 0) return false;
    bool any_non_ascii = false;
    for (char32_t cp : mapped) any_non_ascii = any_non_ascii || cp >= 0x80;
    if (!any_non_ascii) {
        for (char32_t cp : mapped) out += static_cast<char>(cp);
        return true;
    }
    out += "xn--";
    return punycode_encode(mapped, out);
}

// UTS #46 processing of one label that holds non-ASCII code points. libidn2's
// non-transitional lookup (with its CheckBidi and CheckJoiners) comes first; where it refuses,
// the label gets the lenient path, unless the domain is a Bidi domain name.
bool unicode_label_to_ascii(std::string_view label, bool bidi_domain, std::string& out) {
    if (label.size() > kMaxUnicodeLabelBytes) return false;
    std::size_t mark = out.size();
    if (idn2_label(label, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, out) == IDN2_OK) return true;
    out.resize(mark);
    if (bidi_domain) return false;
    if (!lenient_label_to_ascii(label, out)) {
        out.resize(mark);
        return false;
    }
    return true;
}

// Validity of an ASCII label that starts with "xn--" (already lower case): it must be
// Punycode for a non-ASCII label that UTS #46 processing leaves as it is.
bool valid_a_label(std::string_view label, bool bidi_domain) {
    std::u32string decoded;
    if (label.size() > kMaxUnicodeLabelBytes || !punycode_decode(label.substr(4), decoded) || decoded.empty()) {
        return false;
    }
    bool any_non_ascii = false;
    for (char32_t cp : decoded) any_non_ascii = any_non_ascii || cp >= 0x80;
    if (!any_non_ascii) return false;
    std::string utf8;
    for (char32_t cp : decoded) append_utf8(utf8, cp);
    std::string again;
    return unicode_label_to_ascii(utf8, bidi_domain, again) && again == label;
}

// Whether a label makes the domain a Bidi domain name (right-to-left code points, also
// inside Punycode).
bool label_is_rtl(std::string_view label) {
    std::u32string cps;
    if (starts_with_xn(label)) {
        bool ascii = true;
        for (char ch : label) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
        if (!ascii || !punycode_decode(label.substr(4), cps)) return false;
    } else {
        cps = utf8_to_code_points(label);
    }
    for (char32_t cp : cps) {
        if (is_rtl(cp)) return true;
    }
    return false;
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

// Calls `visit(label)` for each label of the domain, split at the separators above; stops and
// gives false when `visit` does.
template <class Visit>
bool for_each_label(std::string_view domain, Visit&& visit) {
    std::size_t label_start = 0;
    for (std::size_t i = 0; i < domain.size();) {
        std::size_t sep = separator_length(domain.substr(i));
        if (sep == 0) {
            ++i;
            continue;
        }
        if (!visit(domain.substr(label_start, i - label_start), true)) return false;
        i += sep;
        label_start = i;
    }
    return visit(domain.substr(label_start), false);
}

}  // namespace

bool punycode_decode(std::string_view in, std::u32string& out) {
    constexpr std::uint32_t kBase = kPunyBase, kTMin = kPunyTMin, kTMax = kPunyTMax;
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
        auto length = static_cast<std::uint32_t>(out.size() + 1);
        bias = punycode_adapt(i - old_i, length, old_i == 0);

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
    if (!ascii && !is_valid_utf8(domain)) return false;

    // ASCII: lower case is the whole mapping. Forbidden code points stay what they are under
    // UTS #46 mapping, so refusing them up front keeps NUL and friends away from libidn2.
    bool punycode = false;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        if (is_forbidden_domain(static_cast<unsigned char>(domain[i]))) return false;
        if ((i == 0 || domain[i - 1] == '.') && starts_with_xn(domain.substr(i))) punycode = true;
    }
    if (ascii && !punycode) {
        out.resize(domain.size());
        for (std::size_t i = 0; i < domain.size(); ++i) out[i] = ascii_lower(domain[i]);
        return !out.empty();
    }

    bool bidi_domain = false;
    for_each_label(domain, [&](std::string_view label, bool) {
        bidi_domain = bidi_domain || label_is_rtl(label);
        return !bidi_domain;
    });
    bool ok = for_each_label(domain, [&](std::string_view label, bool more) {
        bool label_ascii = true;
        for (char ch : label) label_ascii = label_ascii && static_cast<unsigned char>(ch) < 0x80;
        if (label_ascii) {
            std::size_t begin = out.size();
            for (char ch : label) out += ascii_lower(ch);
            if (starts_with_xn(label) && !valid_a_label(std::string_view(out).substr(begin), bidi_domain)) return false;
        } else if (starts_with_xn(label) || !unicode_label_to_ascii(label, bidi_domain, out)) {
            return false;
        }
        if (more) out += '.';
        return true;
    });
    if (!ok || out.empty()) return false;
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
