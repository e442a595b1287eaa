// Host parsing: domains (with IDNA by UTS #46), IPv4 in all its written forms, IPv6,
// and the opaque hosts of non-special URLs.

#include "url/host.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "url/idna.hpp"
#include "url/url.hpp"

namespace lanfan::url::detail {
namespace {

// Bit flags for the table below. Every byte with kForbiddenHost also gets kForbiddenDomain, so one
// domain check covers both sets.
enum : std::uint8_t {
    kForbiddenHost = 1,    // forbidden host code point
    kForbiddenDomain = 2,  // forbidden domain code point
};

// Built at compile time. Each of the 256 byte values maps to a mask of the two flags, so the
// lookups below need only one table read.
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

// Matches the prefix in any letter case, so "XN--" counts too. Only the first four bytes are
// checked.
bool starts_with_xn(std::string_view label) {
    return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
           label[2] == '-' && label[3] == '-';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Returns -1 for anything that is not a hex digit. That includes the -1 that `at` in parse_ipv6
// gives past the end, which stops its digit loop there.
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Writes C0 controls and bytes above 0x7E, DEL and non-ASCII bytes among them, as upper-case %XX.
// For example, 0xC3 becomes "%C3".
void percent_encode_c0(std::string& out, unsigned char c) {
    if (c < 0x20 || c > 0x7E) {
        out += '%';
        out += kUpperHex[c >> 4];
        out += kUpperHex[c & 15];
    } else {
        out += static_cast<char>(c);
    }
}

// ---- IPv4 ----

// The IPv4 number parser: decimal, octal with a leading "0", hexadecimal after "0x". Values
// saturate above 2^32 so that long digit strings cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
    if (in.empty()) return std::nullopt;
    unsigned radix = 10;
    // A bare "0x" leaves an empty string, the loop does not run, and the result is 0. A lone "0"
    // stays decimal, because the octal branch needs two characters.
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        radix = 16;
        in.remove_prefix(2);
    } else if (in.size() >= 2 && in[0] == '0') {
        radix = 8;
        in.remove_prefix(1);
    }
    std::uint64_t value = 0;
    // Any larger value is clamped to 2^40. The next multiplication by at most 16 then stays far
    // below 2^64, and a clamped value still exceeds every limit in parse_ipv4, whose largest is
    // 2^32.
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    for (char ch : in) {
        int d = hex_value(static_cast<unsigned char>(ch));
        // hex_value also accepts a-f, so this radix check is what rejects "1a" in decimal (d = 10)
        // or "8" in octal.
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
    // For "a..", one dot is stripped, the last label is empty, and the host is not numeric.
    if (last.empty()) return false;
    bool all_digits = true;
    for (char ch : last) all_digits = all_digits && is_digit(ch);
    if (all_digits) return true;
    // Covers hex and octal last labels. "foo.0x" counts, because "0x" parses as 0.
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
        // Checked before parsing, so a fifth part fails even when it is a valid number.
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
    // Index of the piece where "::" stood, or -1 if there is none.
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = in.size();
    auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

    // A leading colon must be part of "::". A single ':' at the start fails.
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
        // At most four hex digits per piece. A fifth digit then fails below as an unexpected
        // character.
        while (length < 4 && hex_value(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        // Embedded IPv4: steps back over the digits just read as hex and reads them again as
        // decimal bytes. Two pieces must remain, so piece 6 is the last start allowed.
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
                // Two decimal bytes fill one 16-bit piece, high byte first.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return false;
            break;
        } else if (at(p) == ':') {
            ++p;
            // A single colon at the end, as in "1:", fails.
            if (at(p) == -1) return false;
        } else if (at(p) != -1) {
            return false;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Moves the pieces written after "::" to the end of the address. For "1::2", 1 sits at index
    // 0, compress is 2, and 2 sits at index 2. One swap then moves 2 to index 7.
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
    // Starts at 1 so a single zero piece is never compressed. The strict > keeps the first of
    // equally long runs. For example, 1:0:0:2:0:0:0:3 is written as "[1:0:0:2::3]".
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
            // Only at index 0 is a leading colon missing. Otherwise the previous piece has already
            // appended its ':'.
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        char buf[8];
        int len = 0;
        unsigned v = address[i];
        // Lower-case hex without leading zeros. Digits are collected least significant first, then
        // appended in reverse.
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

}  // namespace

bool domain_to_ascii(std::string_view domain, std::string& out) {
    out.clear();
    // ASCII without "xn--" labels: lower case is the whole mapping. Forbidden code points stay
    // what they are under UTS #46 mapping, so they can be refused up front. (IDNA processing
    // checks the UTF-8 of the rest.)
    bool ascii = true;
    bool punycode = false;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        auto c = static_cast<unsigned char>(domain[i]);
        // Refused on the raw bytes, before any mapping.
        if (is_forbidden_domain(c)) return false;
        ascii = ascii && c < 0x80;
        // Any label starting with "xn--" sends even pure ASCII through IDNA, so its Punycode gets
        // decoded and validated.
        if ((i == 0 || domain[i - 1] == '.') && starts_with_xn(domain.substr(i))) punycode = true;
    }
    if (ascii && !punycode) {
        out.resize(domain.size());
        for (std::size_t i = 0; i < domain.size(); ++i) out[i] = ascii_lower(domain[i]);
        // Empty input gives an empty result and fails.
        return !out.empty();
    }

    if (!idna_to_ascii(domain, out) || out.empty()) return false;
    for (char ch : out) {
        // Checked again, because the output comes from the mapped text, not from the input bytes.
        if (is_forbidden_domain(static_cast<unsigned char>(ch))) return false;
    }
    return true;
}

bool parse_host(std::string_view input, bool opaque, std::string& out) {
    // Brackets mean IPv6 whether or not the host is opaque. A lone "[" fails the size check.
    if (!input.empty() && input[0] == '[') {
        if (input.size() < 2 || input.back() != ']') return false;
        return parse_ipv6(input.substr(1, input.size() - 2), out);
    }
    // '%' is not a forbidden host code point, so opaque hosts keep existing escapes as they are.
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

// A '%' not followed by two hex digits, as in "%zz", is copied unchanged. The decoded bytes need
// not be UTF-8; IDNA rejects malformed sequences later.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && detail::hex_value(in[i + 1]) >= 0 &&
            detail::hex_value(in[i + 2]) >= 0) {
            out += static_cast<char>(detail::hex_value(in[i + 1]) * 16 + detail::hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    std::string out;
    if (!detail::domain_to_ascii(domain, out)) return std::nullopt;
    return out;
}

// Always parses as a special URL's host, never opaque.
std::optional<std::string> parse_host(std::string_view input) {
    std::string out;
    if (!detail::parse_host(input, false, out)) return std::nullopt;
    return out;
}

}  // namespace lanfan::url
