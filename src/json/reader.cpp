/*
 * Parses JSON text held in a byte buffer, either into a Value tree or through typed reads driven
 * by a caller. It also builds the error messages, which name the unexpected value, a line and a
 * column. Reader keeps one cursor, index_, over data_ and size_. Every method consumes bytes from
 * that cursor, so calls must follow the grammar: open_structure, then next_element or next_key
 * (with member_colon before each value), then end_array or end_object, and finish after the
 * top-level value. remaining_depth_ counts the nesting still allowed, and scratch_ is a shared
 * buffer for decoded text that callers borrow through views.
 */
#include "json/reader.hpp"

#include "json/scan.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace lanfan::json {

namespace {

// Fixed descriptions passed to error and peek_error; error_at copies them into Error::description,
// and text() adds the position.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// The subtraction is unsigned, so a byte below '0' wraps to a huge value and one comparison checks
// both bounds. For example, '/' gives 0xFFFFFFFF. A negative int from skip_white_space, cast to
// unsigned, also fails.
constexpr bool is_digit(unsigned c) { return c - '0' < 10; }

// Characters shown as \u{..} when a string is described: controls, separators other than the
// space, format characters, private use and non-characters.
bool shown_escaped(std::uint32_t cp) {
    // These are the C0 controls, DEL through the no-break space U+00A0 (this covers the C1
    // controls), and the soft hyphen.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return true;
    if (cp == 0x061C || cp == 0x1680 || cp == 0x180E) return true;
    if (cp >= 0x2000 && cp <= 0x200F) return true;
    if (cp >= 0x2028 && cp <= 0x202F) return true;
    if (cp >= 0x205F && cp <= 0x206F) return true;
    if (cp == 0x3000 || cp == 0xFEFF) return true;
    if (cp >= 0xE000 && cp <= 0xF8FF) return true;
    if (cp >= 0xFFF0 && cp <= 0xFFFB) return true;
    // The mask matches the last two code points of every plane (for example U+1FFFE and U+1FFFF);
    // U+FDD0–U+FDEF is the other non-character block.
    if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF)) return true;
    // Planes 15 and 16, the supplementary private use areas.
    if (cp >= 0xF0000) return true;
    return false;
}

}  // namespace

// Gives 0–15 for a hexadecimal digit in either case and -1 for any other byte; decode_hex_escape
// relies on the -1.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts only well-formed UTF-8. It rejects overlong forms, encoded UTF-16 surrogates, code
// points above U+10FFFF and truncated sequences. An empty range is valid.
bool valid_utf8(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        // Fast path: eight bytes at a time while none has its high bit set. memcpy reads the word
        // without any alignment requirement.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            // The mask selects the top bit of each of the eight bytes. Any non-ASCII byte stops
            // the fast path, and the byte loop resumes at that word.
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // True when byte k of the sequence exists and has the continuation form 10xxxxxx.
        auto cont = [&](std::size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
        // 0x80–0xBF are continuation bytes and cannot start a sequence. 0xC0 and 0xC1 could only
        // start an overlong two-byte form of ASCII.
        if (c < 0xC2) return false;
        if (c < 0xE0) {
            if (!cont(1)) return false;
            i += 2;
        } else if (c < 0xF0) {
            // The second byte's allowed range depends on the lead. E0 needs A0–BF to exclude
            // overlong three-byte forms, and ED needs 80–9F to exclude the surrogates
            // U+D800–U+DFFF.
            if (i + 1 >= n) return false;
            const unsigned c1 = p[i + 1];
            if (c == 0xE0 ? (c1 < 0xA0 || c1 > 0xBF)
                : c == 0xED ? (c1 < 0x80 || c1 > 0x9F)
                            : (c1 & 0xC0) != 0x80)
                return false;
            if (!cont(2)) return false;
            i += 3;
        } else if (c < 0xF5) {
            // F0 needs 90–BF to exclude overlong four-byte forms, and F4 needs 80–8F to stay at or
            // below U+10FFFF.
            if (i + 1 >= n) return false;
            const unsigned c1 = p[i + 1];
            if (c == 0xF0 ? (c1 < 0x90 || c1 > 0xBF)
                : c == 0xF4 ? (c1 < 0x80 || c1 > 0x8F)
                            : (c1 & 0xC0) != 0x80)
                return false;
            if (!cont(2) || !cont(3)) return false;
            i += 4;
        } else {
            // The bytes F5–FF never appear in UTF-8.
            return false;
        }
    }
    return true;
}

// Returns the index of the first byte at or after i that is not space, tab, newline or carriage
// return, or size if the run reaches the end.
std::size_t skip_white_space_run(const unsigned char* data, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
    // Compares 16 bytes at once against the four whitespace bytes. movemask sets one bit per
    // whitespace byte; inverting and keeping 16 bits leaves the bits of the other bytes.
    while (i + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(space, other))) & 0xFFFFu;
        // The lowest set bit is the first non-whitespace byte. For example, "  \n x" sets bit 4,
        // so the result is i + 4.
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
        i += 16;
    }
#endif
    while (i < size && is_white_space(data[i])) ++i;
    return i;
}

// ---- Errors and descriptions ---------------------------------------------------------------------

std::string Error::text() const {
    // A line of 0 marks an error that has no position yet, such as one built by invalid_type.
    // Positioned errors get " at line L column C" appended.
    if (line == 0) return description;
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Builds a description such as "invalid type: null, expected <expected>". It carries no position;
// fix() adds one when the reader raises it.
Error invalid_type(std::string_view found, std::string_view expected) {
    std::string d = "invalid type: ";
    d.append(found).append(", expected ").append(expected);
    return Error{std::move(d)};
}

// Same form as invalid_type, for a value of the right type that is not allowed, such as a negative
// integer read as u64.
Error invalid_value(std::string_view found, std::string_view expected) {
    std::string d = "invalid value: ";
    d.append(found).append(", expected ").append(expected);
    return Error{std::move(d)};
}

// For example, invalid_length(3, "an array of 2") reads "invalid length 3, expected an array of
// 2".
Error invalid_length(std::size_t length, std::string_view expected) {
    std::string d = "invalid length " + std::to_string(length) + ", expected ";
    d.append(expected);
    return Error{std::move(d)};
}

Error missing_field(std::string_view key) {
    std::string d = "missing field `";
    d.append(key).push_back('`');
    return Error{std::move(d)};
}

Error duplicate_field(std::string_view key) {
    std::string d = "duplicate field `";
    d.append(key).push_back('`');
    return Error{std::move(d)};
}

// Writes a finite double as plain decimal, always with a fractional part. It starts from the
// shortest round-trip scientific form and moves the point. For example, 1500.0 gives "1.5e+03",
// which becomes digits "15" and exponent 3, then "1500.0"; 0.25 gives "2.5e-01", then "0.25".
std::string describe_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // 64 bytes hold the longest shortest-form scientific rendering of any double.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(r.ptr - buffer));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars rejects a leading '+', so it is skipped; a '-' exponent sign is parsed.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    const int n = static_cast<int>(digits.size());
    // The exponent is at least the number of digits after the point, so the value is a whole
    // number: pad with zeros and append ".0". For example, "15" with exponent 3 gives "1500.0".
    if (exponent >= n - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
        out += ".0";
    } else if (exponent >= 0) {
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
        // Negative exponent: exponent -3 with digits "12" gives "0.00" followed by "12", that is
        // "0.0012".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

std::string describe_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::uint32_t cp = p[i];
        std::size_t len = 1;
        if (cp >= 0x80) {
            // The sequence length comes from the lead byte alone; the check on the next line
            // validates it.
            len = cp >= 0xF0 ? 4 : cp >= 0xE0 ? 3 : 2;
            if (cp < 0xC2 || cp > 0xF4 || i + len > n || !valid_utf8(p + i, len)) {
                out += "\\u{fffd}";  // not reachable for text that came through the reader
                ++i;
                continue;
            }
            // Decodes the sequence: the lead byte keeps its payload bits, then each continuation
            // byte adds 6 bits. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            cp = len == 2 ? (cp & 0x1F) : len == 3 ? (cp & 0x0F) : (cp & 0x07);
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        switch (cp) {
            case '\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (shown_escaped(cp)) {
                    out += "\\u{";
                    bool started = false;
                    for (int shift = 20; shift >= 0; shift -= 4) {
                        const unsigned d = (cp >> shift) & 0xF;
                        if (d != 0 || started || shift == 0) {
                            out.push_back(hex[d]);
                            started = true;
                        }
                    }
                    out.push_back('}');
                } else {
                    // Copies the original bytes rather than re-encoding cp.
                    out.append(text.data() + i, len);
                }
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

// Describes a Value in the same words invalid_type_here uses for raw input, for callers that
// reject an already built Value.
std::string describe_unexpected(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: return "null";
        case Value::Type::Bool: return *value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Type::UInt: return "integer `" + std::to_string(*value.as_uint()) + "`";
        case Value::Type::Int: return "integer `" + std::to_string(*value.as_int()) + "`";
        case Value::Type::Float: return "floating point `" + describe_float(*value.as_float()) + "`";
        case Value::Type::String: return "string " + describe_string(*value.as_string());
        case Value::Type::Array: return "sequence";
        case Value::Type::Object: return "map";
    }
    return "null";
}

// Describes a parsed Number in the words used by invalid_type and invalid_value, for example
// "integer `-3`".
std::string Reader::describe_number(const Number& n) {
    switch (n.kind) {
        case Number::unsigned_int: return "integer `" + std::to_string(n.u) + "`";
        case Number::signed_int: return "integer `" + std::to_string(n.i) + "`";
        case Number::floating: return "floating point `" + describe_float(n.f) + "`";
    }
    return {};
}

// ---- Positions ------------------------------------------------------------------------------------

Error Reader::error_at(std::size_t index, std::string_view description) const {
    // Walks back to the byte after the previous newline. The column is the byte offset from there,
    // so index_ at a line's first byte gives column 0.
    std::size_t start_of_line = index;
    while (start_of_line > 0 && data_[start_of_line - 1] != '\n') --start_of_line;
    std::size_t line = 1;
    // Lines are counted from the start of data on each call. The cost grows with the offset but
    // arises only when an error is built.
    for (std::size_t i = 0; i < start_of_line; ++i)
        if (data_[i] == '\n') ++line;
    return Error{std::string(description), line, index - start_of_line};
}

// Positions at index_, which is just past the byte consumed last. The column is therefore the
// 1-based column of that byte, the one that failed.
Error Reader::error(std::string_view description) const { return error_at(index_, description); }

Error Reader::peek_error(std::string_view description) const {
    // Adding one makes the column the 1-based column of the byte at index_, which has not been
    // consumed yet. At end of input the position is clamped to size_.
    return error_at(std::min(size_, index_ + 1), description);
}

// Leaves an error that already has a position unchanged. Otherwise it gets the line and column of
// index_, which in invalid_type_here lies just past the value that was read.
Error Reader::fix(Error e) const {
    if (e.line != 0) return e;
    Error positioned = error_at(index_, {});
    e.line = positioned.line;
    e.column = positioned.column;
    return e;
}

Expected<void> Reader::finish() {
    // Any non-whitespace byte after the top-level value is an error; whitespace alone is accepted.
    if (skip_white_space() >= 0) return failure(peek_error(kTrailingCharacters));
    return {};
}

// ---- Literals and numbers -------------------------------------------------------------------------

Expected<void> Reader::parse_ident(std::string_view rest) {
    // The caller has already consumed the first letter. For example, with "nul" at end of input
    // the result is "EOF while parsing a value", and with "nulx" it is "expected ident", placed at
    // the 'x'.
    for (char expected : rest) {
        if (index_ >= size_) return failure(error(kEofValue));
        if (data_[index_++] != static_cast<unsigned char>(expected)) return failure(error(kExpectedIdent));
    }
    return {};
}

// Reads a number whose sign (if any) has been consumed; the reader stands on its first digit.
Expected<Reader::Number> Reader::parse_number(bool positive, std::size_t start) {
    // Result: unsigned_int for a non-negative integer, signed_int for a negative integer down to
    // -2^63, otherwise floating. Any fraction or exponent, or more digits than 64 bits hold, hands
    // off to parse_float_tail.
    if (index_ >= size_) return failure(error(kEofValue));
    const unsigned char first = data_[index_++];
    std::uint64_t significand = 0;
    if (first == '0') {
        // A leading zero may not be followed by another digit, so "01" fails and the error is
        // placed at the '1'.
        if (index_ < size_ && is_digit(data_[index_])) return failure(peek_error(kInvalidNumber));
    } else if (is_digit(first)) {
        significand = first - '0';
        constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        while (index_ < size_ && is_digit(data_[index_])) {
            const unsigned digit = data_[index_] - '0';
            // Checks before multiplying. max / 10 is 1844674407370955161 and max % 10 is 5, so
            // 18446744073709551615 still fits, while ...616 is read as a float. index_ has not
            // passed the digit, so the tail sees every digit.
            if (significand >= max / 10 && (significand > max / 10 || digit > max % 10))
                return parse_float_tail(positive, start);  // too long for 64 bits: a float
            ++index_;
            significand = significand * 10 + digit;
        }
    } else {
        return failure(error(kInvalidNumber));
    }
    if (index_ < size_) {
        const unsigned char c = data_[index_];
        if (c == '.' || c == 'e' || c == 'E') return parse_float_tail(positive, start);
    }
    Number n{};
    if (positive) {
        n.kind = Number::unsigned_int;
        n.u = significand;
    } else if (significand <= (std::uint64_t{1} << 63)) {
        n.kind = Number::signed_int;
        n.i = static_cast<std::int64_t>(0 - significand);
    } else {
        n.kind = Number::floating;
        // A negative integer below -2^63, such as -9223372036854775809, becomes a double.
        n.f = -static_cast<double>(significand);
    }
    return n;
}

// The rest of a number that is read as a float: further integer digits, fraction, exponent. The
// value is taken from the whole text, correctly rounded.
Expected<Reader::Number> Reader::parse_float_tail(bool positive, std::size_t start) {
    // Records whether any digit so far is nonzero. An exponent too large for 32 bits then gives
    // out of range or zero.
    bool nonzero = false;
    for (std::size_t i = start; i < index_; ++i)
        if (data_[i] != '0') nonzero = true;
    while (index_ < size_ && is_digit(data_[index_])) {
        if (data_[index_] != '0') nonzero = true;
        ++index_;
    }
    // Only one leading zero is allowed, so "0.5" counts 1 integer digit and "123.4" counts 3.
    const std::size_t integer_digits = index_ - start;
    std::size_t fraction_leading_zeros = 0;
    if (index_ < size_ && data_[index_] == '.') {
        ++index_;
        const std::size_t fraction_start = index_;
        while (index_ < size_ && is_digit(data_[index_])) {
            if (data_[index_] != '0') nonzero = true;
            else if (!nonzero) ++fraction_leading_zeros;
            ++index_;
        }
        // The point must be followed by a digit. "1." at end of input gives an EOF error, and
        // "1.x" gives invalid number.
        if (index_ == fraction_start) {
            if (index_ < size_) return failure(peek_error(kInvalidNumber));
            return failure(peek_error(kEofValue));
        }
    }
    std::int64_t exponent = 0;
    if (index_ < size_ && (data_[index_] == 'e' || data_[index_] == 'E')) {
        ++index_;
        bool positive_exponent = true;
        if (index_ < size_ && (data_[index_] == '+' || data_[index_] == '-')) {
            positive_exponent = data_[index_] == '+';
            ++index_;
        }
        // After 'e' and an optional sign, at least one digit is required.
        if (index_ >= size_) return failure(error(kEofValue));
        const unsigned char d = data_[index_++];
        if (!is_digit(d)) return failure(error(kInvalidNumber));
        std::int32_t e = static_cast<std::int32_t>(d - '0');
        constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
        while (index_ < size_ && is_digit(data_[index_])) {
            const std::int32_t digit = data_[index_] - '0';
            ++index_;
            // index_ has already passed this digit; the loop below consumes any remaining exponent
            // digits.
            if (e >= max / 10 && (e > max / 10 || digit > max % 10)) {
                // An exponent beyond 32 bits: zero, or out of range when it grows the value.
                if (nonzero && positive_exponent) return failure(error(kNumberOutOfRange));
                while (index_ < size_ && is_digit(data_[index_])) ++index_;
                Number n{};
                n.kind = Number::floating;
                // The result is zero, with the number's sign, when the value is all zeros or the
                // exponent shrinks it.
                n.f = positive ? 0.0 : -0.0;
                return n;
            }
            e = e * 10 + digit;
        }
        exponent = positive_exponent ? e : -static_cast<std::int64_t>(e);
    }
    double value = 0;
    const char* first = reinterpret_cast<const char*>(data_ + start);
    const char* last = reinterpret_cast<const char*>(data_ + index_);
    // The sign was consumed before start, so from_chars sees only the unsigned digits, fraction
    // and exponent.
    const auto r = std::from_chars(first, last, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: tell them apart by the decimal magnitude.
        const std::int64_t magnitude =
            (data_[start] != '0' ? static_cast<std::int64_t>(integer_digits)
                                 : -static_cast<std::int64_t>(fraction_leading_zeros)) +
            exponent;
        if (magnitude > 0) return failure(error(kNumberOutOfRange));
        // Underflow becomes +0.0, and the sign is applied below, so "-1e-400" gives -0.0.
        value = 0.0;
    } else if (r.ec != std::errc() || std::isinf(value)) {
        // Any other conversion failure, or an infinite result, is reported as out of range.
        return failure(error(kNumberOutOfRange));
    }
    Number n{};
    n.kind = Number::floating;
    n.f = positive ? value : -value;
    return n;
}

// ---- Strings --------------------------------------------------------------------------------------

Expected<std::uint16_t> Reader::decode_hex_escape() {
    if (index_ + 4 > size_) {
        index_ = size_;
        return failure(error(kEofString));
    }
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) {
        // Each byte is consumed before it is checked, so the invalid-escape error lands just past
        // the bad byte. For example, "00e9" gives 0x00E9.
        const int v = hex_value(data_[index_++]);
        if (v < 0) return failure(error(kInvalidEscape));
        n = (n << 4) | static_cast<unsigned>(v);
    }
    return static_cast<std::uint16_t>(n);
}

Expected<void> Reader::parse_escape(std::string& out) {
    if (index_ >= size_) return failure(error(kEofString));
    switch (data_[index_++]) {
        case '"': out.push_back('"'); return {};
        case '\\': out.push_back('\\'); return {};
        case '/': out.push_back('/'); return {};
        case 'b': out.push_back('\b'); return {};
        case 'f': out.push_back('\f'); return {};
        case 'n': out.push_back('\n'); return {};
        case 'r': out.push_back('\r'); return {};
        case 't': out.push_back('\t'); return {};
        case 'u': break;
        default: return failure(error(kInvalidEscape));
    }
    auto n1 = decode_hex_escape();
    if (!n1) return failure(std::move(n1.error()));
    // A trailing surrogate (DC00–DFFF) not preceded by a leading one is rejected.
    if (*n1 >= 0xDC00 && *n1 <= 0xDFFF) return failure(error(kLoneLeadingSurrogate));
    if (*n1 < 0xD800 || *n1 > 0xDBFF) {
        append_utf8(out, *n1);
        return {};
    }
    for (char expected : {'\\', 'u'}) {
        if (index_ >= size_) return failure(error(kEofString));
        const bool match = data_[index_] == expected;
        ++index_;
        if (!match) return failure(error(kUnexpectedEndOfHexEscape));
    }
    auto n2 = decode_hex_escape();
    if (!n2) return failure(std::move(n2.error()));
    if (*n2 < 0xDC00 || *n2 > 0xDFFF) return failure(error(kLoneLeadingSurrogate));
    append_utf8(out, ((static_cast<std::uint32_t>(*n1 - 0xD800) << 10) | (*n2 - 0xDC00u)) + 0x10000);
    return {};
}

// Runs after the opening quote and appends the decoded text to out without clearing it. Unescaped
// runs are copied in bulk. Invalid UTF-8 is only remembered, and reported at the closing quote, so
// an EOF or syntax error later in the string takes precedence.
Expected<void> Reader::parse_string(std::string& out) {
    bool invalid_utf8 = false;
    std::size_t start = index_;
    for (;;) {
        // A run is checked as UTF-8 only if it contains a byte of 0x80 or above. The check covers
        // the run from start, including its ASCII prefix.
        std::size_t i = find_plain_ascii_end(data_, index_, size_);
        if (i < size_ && data_[i] >= 0x80) {
            i = find_string_special(data_, i, size_);
            if (!invalid_utf8 && !valid_utf8(data_ + start, i - start)) invalid_utf8 = true;
        }
        out.append(reinterpret_cast<const char*>(data_ + start), i - start);
        index_ = i;
        if (i == size_) return failure(error(kEofString));
        const unsigned char c = data_[i];
        ++index_;
        if (c == '"') {
            if (invalid_utf8) return failure(error(kInvalidCodePoint));
            return {};
        }
        // The loop treats the byte where a run stops as a closing quote or a backslash; any other
        // byte counts as a control character.
        if (c != '\\') return failure(error(kControlCharacter));
        if (auto r = parse_escape(out); !r) return r;
        // The next run starts after the escape, so escapes never sit inside a range passed to
        // valid_utf8.
        start = index_;
    }
}

Expected<void> Reader::ignore_escape() {
    if (index_ >= size_) return failure(error(kEofString));
    switch (data_[index_++]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return {};
        case 'u': {
            auto n = decode_hex_escape();
            if (!n) return failure(std::move(n.error()));
            return {};
        }
        default: return failure(error(kInvalidEscape));
    }
}

// Skipped strings are checked for their syntax only (escapes, control characters).
Expected<void> Reader::ignore_string() {
    for (;;) {
        // Jumps straight to the next byte that needs attention. Nothing is copied, and UTF-8 is
        // not validated.
        index_ = find_string_special(data_, index_, size_);
        if (index_ == size_) return failure(error(kEofString));
        const unsigned char c = data_[index_];
        if (c == '"') {
            ++index_;
            return {};
        }
        if (c != '\\') return failure(error(kControlCharacter));
        ++index_;
        if (auto r = ignore_escape(); !r) return r;
    }
}

// Checks the same number grammar as parse_number and parse_float_tail but computes no value, so a
// skipped number never fails on range.
Expected<void> Reader::ignore_number() {
    // At end of input first is 0, which falls through to "invalid number".
    const unsigned char first = index_ < size_ ? data_[index_] : 0;
    if (index_ < size_) ++index_;
    if (first == '0') {
        if (index_ < size_ && is_digit(data_[index_])) return failure(peek_error(kInvalidNumber));
    } else if (first >= '1' && first <= '9') {
        while (index_ < size_ && is_digit(data_[index_])) ++index_;
    } else {
        return failure(error(kInvalidNumber));
    }
    if (index_ < size_ && data_[index_] == '.') {
        ++index_;
        const std::size_t fraction_start = index_;
        while (index_ < size_ && is_digit(data_[index_])) ++index_;
        // A point with no digit after it fails as an invalid number here, including at end of
        // input.
        if (index_ == fraction_start) return failure(peek_error(kInvalidNumber));
    }
    if (index_ < size_ && (data_[index_] == 'e' || data_[index_] == 'E')) {
        ++index_;
        if (index_ < size_ && (data_[index_] == '+' || data_[index_] == '-')) ++index_;
        const unsigned char d = index_ < size_ ? data_[index_] : 0;
        if (index_ < size_) ++index_;
        if (!is_digit(d)) return failure(error(kInvalidNumber));
        while (index_ < size_ && is_digit(data_[index_])) ++index_;
    }
    return {};
}

// ---- Typed values ---------------------------------------------------------------------------------

Error Reader::invalid_type_here(std::string_view expected) {
    // Consumes the whole value when it is a scalar, so the message names it. For example, 12 read
    // where a string was expected gives "invalid type: integer `12`, expected ...", placed by
    // fix() just past the 12. '[' and '{' are not consumed. A malformed scalar returns its own
    // syntax error instead.
    const unsigned char c = index_ < size_ ? data_[index_] : 0;
    Error e;
    switch (c) {
        case 'n':
            ++index_;
            if (auto r = parse_ident("ull"); !r) return std::move(r.error());
            e = invalid_type("null", expected);
            break;
        case 't':
            ++index_;
            if (auto r = parse_ident("rue"); !r) return std::move(r.error());
            e = invalid_type("boolean `true`", expected);
            break;
        case 'f':
            ++index_;
            if (auto r = parse_ident("alse"); !r) return std::move(r.error());
            e = invalid_type("boolean `false`", expected);
            break;
        case '-': {
            ++index_;
            auto n = parse_number(false, index_);
            if (!n) return std::move(n.error());
            e = invalid_type(describe_number(*n), expected);
            break;
        }
        case '"': {
            ++index_;
            // scratch_ is reused here, which overwrites any key view next_key_view handed out from
            // it.
            scratch_.clear();
            if (auto r = parse_string(scratch_); !r) return std::move(r.error());
            e = invalid_type("string " + describe_string(scratch_), expected);
            break;
        }
        case '[': e = invalid_type("sequence", expected); break;
        case '{': e = invalid_type("map", expected); break;
        default:
            if (is_digit(c)) {
                auto n = parse_number(true, index_);
                if (!n) return std::move(n.error());
                e = invalid_type(describe_number(*n), expected);
                break;
            }
            // The byte cannot start any JSON value.
            return peek_error(kExpectedValue);
    }
    return fix(std::move(e));
}

Expected<void> Reader::read_string(std::string& out, std::string_view expected) {
    const int c = skip_white_space();
    if (c < 0) return failure(peek_error(kEofValue));
    // When the next value is not a string, invalid_type_here consumes it to name it in the error.
    if (c != '"') return failure(invalid_type_here(expected));
    ++index_;
    // out is cleared only once a string is known to start; a failed parse can leave it partly
    // filled.
    out.clear();
    return parse_string(out);
}

// Accepts only integer literals that fit in uint64. "-0" gives 0. Negative integers give "invalid
// value". Floats, including 1e2 and integers beyond 64 bits, give "invalid type".
Expected<std::uint64_t> Reader::read_u64(std::string_view expected) {
    const int c = skip_white_space();
    if (c < 0) return failure(peek_error(kEofValue));
    Expected<Number> n;
    if (c == '-') {
        ++index_;
        n = parse_number(false, index_);
    } else if (is_digit(static_cast<unsigned>(c))) {
        n = parse_number(true, index_);
    } else {
        return failure(invalid_type_here(expected));
    }
    if (!n) return failure(std::move(n.error()));
    switch (n->kind) {
        case Number::unsigned_int: return n->u;
        case Number::signed_int:
            if (n->i >= 0) return static_cast<std::uint64_t>(n->i);
            return failure(fix(invalid_value(describe_number(*n), expected)));
        case Number::floating: break;
    }
    return failure(fix(invalid_type(describe_number(*n), expected)));
}

Expected<bool> Reader::read_bool(std::string_view expected) {
    const int c = skip_white_space();
    if (c < 0) return failure(peek_error(kEofValue));
    if (c == 't' || c == 'f') {
        ++index_;
        if (auto r = parse_ident(c == 't' ? "rue" : "alse"); !r) return failure(std::move(r.error()));
        return c == 't';
    }
    return failure(invalid_type_here(expected));
}

Expected<bool> Reader::read_null_if_present() {
    // Consumes nothing and returns false when the next value does not start with 'n', including at
    // end of input. A word that starts with 'n' must be exactly null.
    if (skip_white_space() != 'n') return false;
    ++index_;
    if (auto r = parse_ident("ull"); !r) return failure(std::move(r.error()));
    return true;
}

// Recursive; the nesting limit bounds the depth.
Expected<Value> Reader::read_value() {
    const int c = skip_white_space();
    if (c < 0) return failure(peek_error(kEofValue));
    switch (c) {
        case 'n':
            ++index_;
            if (auto r = parse_ident("ull"); !r) return failure(std::move(r.error()));
            return Value();
        case 't':
            ++index_;
            if (auto r = parse_ident("rue"); !r) return failure(std::move(r.error()));
            return Value(true);
        case 'f':
            ++index_;
            if (auto r = parse_ident("alse"); !r) return failure(std::move(r.error()));
            return Value(false);
        case '"': {
            ++index_;
            std::string s;
            if (auto r = parse_string(s); !r) return failure(std::move(r.error()));
            return Value(std::move(s));
        }
        case '[': {
            // Each container uses up one level of remaining_depth_ before its elements are read.
            // Reaching zero stops the recursion, and the level is given back after the last
            // element.
            if (--remaining_depth_ == 0) return failure(peek_error(kRecursionLimit));
            ++index_;
            Array items;
            ListState state;
            for (;;) {
                auto more = next_element(state);
                if (!more) return failure(std::move(more.error()));
                // next_element returns false at ']' without consuming it; end_array consumes it.
                if (!*more) break;
                auto item = read_value();
                if (!item) return failure(std::move(item.error()));
                items.push_back(std::move(*item));
            }
            ++remaining_depth_;
            if (auto r = end_array(); !r) return failure(std::move(r.error()));
            return Value(std::move(items));
        }
        case '{': {
            if (--remaining_depth_ == 0) return failure(peek_error(kRecursionLimit));
            ++index_;
            Object members;
            ListState state;
            std::string key;
            for (;;) {
                auto more = next_key(state, key);
                if (!more) return failure(std::move(more.error()));
                if (!*more) break;
                if (auto r = member_colon(); !r) return failure(std::move(r.error()));
                auto item = read_value();
                if (!item) return failure(std::move(item.error()));
                members.insert_or_assign(key, std::move(*item));
            }
            ++remaining_depth_;
            if (auto r = end_object(); !r) return failure(std::move(r.error()));
            return Value(std::move(members));
        }
        default: break;
    }
    // The sign is consumed here and passed as a flag. "5" becomes a UInt, "-5" an Int, and
    // "-9223372036854775809" a Float.
    if (c != '-' && !is_digit(static_cast<unsigned>(c))) return failure(peek_error(kExpectedValue));
    const bool positive = c != '-';
    if (!positive) ++index_;
    auto n = parse_number(positive, index_);
    if (!n) return failure(std::move(n.error()));
    switch (n->kind) {
        case Number::unsigned_int: return Value(n->u);
        case Number::signed_int: return Value(n->i);
        case Number::floating: break;
    }
    return Value(n->f);
}

// Without recursion: open arrays and objects are kept on a stack of their brackets, so any depth
// of well-formed input is read over.
Expected<void> Reader::skip_value() {
    // Holds the brackets of the containers outside the innermost one. Depth is limited only by
    // memory, not by remaining_depth_.
    std::vector<unsigned char> stack;
    // At the top of each pass this is the innermost open container, or 0 at top level.
    unsigned char enclosing = 0;
    for (;;) {
        const int c = skip_white_space();
        if (c < 0) return failure(peek_error(kEofValue));
        unsigned char frame = 0;
        switch (c) {
            case 'n':
                ++index_;
                if (auto r = parse_ident("ull"); !r) return r;
                break;
            case 't':
                ++index_;
                if (auto r = parse_ident("rue"); !r) return r;
                break;
            case 'f':
                ++index_;
                if (auto r = parse_ident("alse"); !r) return r;
                break;
            case '-':
                ++index_;
                if (auto r = ignore_number(); !r) return r;
                break;
            case '"':
                ++index_;
                if (auto r = ignore_string(); !r) return r;
                break;
            case '[':
            case '{':
                // The container that held this value moves onto the stack while the new one
                // becomes innermost.
                if (enclosing != 0) stack.push_back(enclosing);
                enclosing = 0;
                ++index_;
                frame = static_cast<unsigned char>(c);
                break;
            default:
                if (!is_digit(static_cast<unsigned>(c))) return failure(peek_error(kExpectedValue));
                if (auto r = ignore_number(); !r) return r;
        }
        // A container just opened may close at once or begin its first element, but may not take a
        // comma. After a complete element, only a comma or the closing bracket may follow.
        bool accept_comma;
        if (frame != 0) {
            accept_comma = false;
        } else if (enclosing != 0) {
            accept_comma = true;
            frame = enclosing;
            enclosing = 0;
        } else if (!stack.empty()) {
            accept_comma = true;
            frame = stack.back();
            stack.pop_back();
        } else {
            // A scalar at top level is the whole value.
            return {};
        }
        // Each closing bracket pops one level. For example, "[[1]]" closes twice in this loop and
        // returns when the stack is empty.
        for (;;) {
            const int d = skip_white_space();
            if (d == ',' && accept_comma) {
                ++index_;
                break;
            }
            if (d < 0) return failure(peek_error(frame == '[' ? kEofList : kEofObject));
            const bool closes = (d == ']' && frame == '[') || (d == '}' && frame == '{');
            if (!closes) {
                if (accept_comma)
                    return failure(peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
                // After an opening bracket, a byte that does not close it starts the first
                // element. A comma there, as in "[,1]", fails on the next pass with "expected
                // value".
                break;
            }
            ++index_;
            if (stack.empty()) return {};
            frame = stack.back();
            stack.pop_back();
            accept_comma = true;
        }
        // In an object, each element is preceded by a string key and a colon, consumed here. The
        // key is only syntax-checked.
        if (frame == '{') {
            const int k = skip_white_space();
            if (k < 0) return failure(peek_error(kEofObject));
            if (k != '"') return failure(peek_error(kKeyMustBeString));
            ++index_;
            if (auto r = ignore_string(); !r) return r;
            const int colon = skip_white_space();
            if (colon < 0) return failure(peek_error(kEofObject));
            if (colon != ':') return failure(peek_error(kExpectedColon));
            ++index_;
        }
        // A trailing comma leaves the bracket as the next value, so "[1,]" fails with "expected
        // value".
        enclosing = frame;
    }
}

// ---- Arrays and objects ---------------------------------------------------------------------------

Expected<char> Reader::open_structure(std::string_view expected, bool allow_array, bool allow_object) {
    // Returns the consumed bracket so a caller that allows both can tell which one it got. Each
    // successful call uses up one level of remaining_depth_.
    const int c = skip_white_space();
    if (c < 0) return failure(peek_error(kEofValue));
    if ((c == '[' && allow_array) || (c == '{' && allow_object)) {
        if (--remaining_depth_ == 0) return failure(peek_error(kRecursionLimit));
        ++index_;
        return static_cast<char>(c);
    }
    return failure(invalid_type_here(expected));
}

Expected<bool> Reader::next_element(ListState& state) {
    // state.first separates the first element, which takes no comma, from later ones. Returns
    // false at ']' without consuming it, and true once the next element's first byte is reached.
    int c = skip_white_space();
    if (c == ']') return false;
    if (c == ',' && !state.first) {
        ++index_;
        c = skip_white_space();
    } else if (c >= 0) {
        // For example, "[1 2" fails here because no comma came after the 1.
        if (!state.first) return failure(peek_error(kExpectedListCommaOrEnd));
        state.first = false;
    } else {
        return failure(peek_error(kEofList));
    }
    // A comma directly followed by ']', as in "[1,]", is a trailing comma.
    if (c == ']') return failure(peek_error(kTrailingComma));
    if (c < 0) return failure(peek_error(kEofValue));
    return true;
}

Expected<void> Reader::end_array() {
    // After next_element returned false the byte here is ']'. The other cases arise when a caller
    // stops reading before the list ends: a comma followed by ']' is a trailing comma, and
    // anything else is trailing characters.
    const int c = skip_white_space();
    if (c == ']') {
        ++index_;
        return {};
    }
    if (c == ',') {
        ++index_;
        if (skip_white_space() == ']') return failure(peek_error(kTrailingComma));
        return failure(peek_error(kTrailingCharacters));
    }
    if (c < 0) return failure(peek_error(kEofList));
    return failure(peek_error(kTrailingCharacters));
}

// Up to the opening quote of the next key: true after consuming it, false at '}'.
Expected<bool> Reader::next_key_start(ListState& state) {
    // Follows the same steps as next_element, with '}' and string keys.
    int c = skip_white_space();
    if (c == '}') return false;
    if (c == ',' && !state.first) {
        ++index_;
        c = skip_white_space();
    } else if (c >= 0) {
        if (!state.first) return failure(peek_error(kExpectedObjectCommaOrEnd));
        state.first = false;
    } else {
        return failure(peek_error(kEofObject));
    }
    if (c == '"') {
        ++index_;
        return true;
    }
    // For example, {"a":1,} fails here.
    if (c == '}') return failure(peek_error(kTrailingComma));
    if (c < 0) return failure(peek_error(kEofValue));
    // For example, {1:2} fails here at the '1'.
    return failure(peek_error(kKeyMustBeString));
}

// Copies the decoded key into key; the caller owns it.
Expected<bool> Reader::next_key(ListState& state, std::string& key) {
    auto more = next_key_start(state);
    if (!more || !*more) return more;
    key.clear();
    if (auto r = parse_string(key); !r) return failure(std::move(r.error()));
    return true;
}

// Returns the key as a view without copying when possible. It tries the caller's likely key, then
// a plain run in the input, and otherwise decodes into scratch_.
Expected<bool> Reader::next_key_view(ListState& state, std::string_view& key, std::string_view likely) {
    auto more = next_key_start(state);
    if (!more || !*more) return more;
    const std::size_t start = index_;
    // More than likely.size() bytes must remain so the byte after the candidate can be read; that
    // byte must be the closing quote.
    if (!likely.empty() && size_ - start > likely.size() && data_[start + likely.size()] == '"' &&
        same_bytes(data_ + start, likely.data(), likely.size())) {
        // The likely key is plain text (no quote, backslash or control byte), so the input
        // holds a complete string equal to it.
        index_ = start + likely.size() + 1;
        key = likely;
        return true;
    }
    // A run that ends at the quote holds no escapes or special bytes, so the key can be viewed
    // directly in the input.
    const std::size_t end = find_plain_ascii_end(data_, index_, size_);
    if (end < size_ && data_[end] == '"') {
        index_ = end + 1;
        key = std::string_view(reinterpret_cast<const char*>(data_ + start), end - start);
        return true;
    }
    scratch_.clear();
    if (auto r = parse_string(scratch_); !r) return failure(std::move(r.error()));
    // This view points into scratch_ and stays valid only until scratch_ is next cleared, for
    // example by another key or by invalid_type_here.
    key = scratch_;
    return true;
}

Expected<void> Reader::member_colon() {
    // Required between every key and its value.
    const int c = skip_white_space();
    if (c == ':') {
        ++index_;
        return {};
    }
    if (c < 0) return failure(peek_error(kEofObject));
    return failure(peek_error(kExpectedColon));
}

Expected<void> Reader::end_object() {
    // After next_key returned false the byte here is '}'. If a caller stops early, a following
    // comma is reported as a trailing comma without looking further.
    const int c = skip_white_space();
    if (c == '}') {
        ++index_;
        return {};
    }
    if (c == ',') return failure(peek_error(kTrailingComma));
    if (c < 0) return failure(peek_error(kEofObject));
    return failure(peek_error(kTrailingCharacters));
}

// ---- Whole texts ----------------------------------------------------------------------------------

Expected<Value> parse(std::string_view text) {
    // Reads one value with the Value builder, then requires that only whitespace follow it.
    Reader reader(text);
    auto value = reader.read_value();
    if (!value) return value;
    if (auto r = reader.finish(); !r) return failure(std::move(r.error()));
    return value;
}

}  // namespace lanfan::json
