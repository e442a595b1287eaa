#pragma once
// A pull reader over JSON bytes, and whole-text parsing into a value tree.
//
// The reader works on the bytes as given (no decoding, no byte-order mark skipped). Strings must
// be well-formed UTF-8 and "\u" escapes must pair their surrogates. Nesting deeper than the limit
// fails with "recursion limit exceeded". Every failure carries the line and column (both from 1;
// the column counts bytes) where the reader stopped.
//
// Failures are produced in two ways: syntax failures know their position at once; type and value
// failures ("invalid type: ...", "missing field `x`") are made without one and get the reader's
// current position when the value or record that caused them has been read (`fix`).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/scan.hpp"
#include "json/value.hpp"

namespace lanfan::json {

struct Error {
    std::string description;
    std::size_t line = 0;  // 0 while the position is not known yet
    std::size_t column = 0;

    // "description at line L column C" (the description alone when no position is known).
    std::string text() const;
};

template <class T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> failure(Error e) { return std::unexpected<Error>(std::move(e)); }

// Parses one whole JSON text: white space, one value, white space, end.
Expected<Value> parse(std::string_view text);

// How a value is named in "invalid type: ..." failures: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_unexpected(const Value& value);
// A float as shown in those failures: shortest round-trip digits, positional, ".0" added when
// there is no decimal point (1e2 gives "100.0").
std::string describe_float(double value);
// A string as shown in those failures: quoted, with quotes, backslashes and control characters
// escaped.
std::string describe_string(std::string_view text);

// Failure texts of type and value checks, without position.
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);

// State of one array or object being read (whether a separator is due before the next item).
struct ListState {
    bool first = true;
};

class Reader {
public:
    static constexpr int default_depth_limit = 128;

    explicit Reader(std::string_view bytes, int depth_limit = default_depth_limit)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
          size_(bytes.size()),
          remaining_depth_(depth_limit) {}

    // --- Position and failures ---------------------------------------------------------------
    std::size_t offset() const { return index_; }
    // Failure at the current position (just after the last byte consumed).
    Error error(std::string_view description) const;
    // Failure at the byte about to be read (one past the last byte consumed, capped at the end).
    Error peek_error(std::string_view description) const;
    // Gives a failure without position the current position.
    Error fix(Error e) const;

    // --- Tokens ------------------------------------------------------------------------------
    // Skips white space (space, tab, line feed, carriage return); the next byte, or -1 at the end.
    int skip_white_space() {
        index_ = skip_white_space_bytes(data_, index_, size_);
        return index_ < size_ ? data_[index_] : -1;
    }
    // After the whole value: only white space may follow, else "trailing characters".
    Expected<void> finish();

    // --- Typed values (each skips white space first) -----------------------------------------
    // A JSON string; anything else is "invalid type: {found}, expected {expected}".
    Expected<void> read_string(std::string& out, std::string_view expected = "a string");
    // An unsigned integer that fits in 64 bits (no fraction, no exponent; "-0" reads as 0). A
    // negative integer is "invalid value", any other value "invalid type".
    Expected<std::uint64_t> read_u64(std::string_view expected = "u64");
    Expected<bool> read_bool(std::string_view expected = "a boolean");
    // Consumes a null literal if one comes next: true then. Used for optional values.
    Expected<bool> read_null_if_present();
    // Any value into a tree.
    Expected<Value> read_value();
    // Reads over one value and drops it. Only its syntax is checked (brackets, escapes, numbers,
    // control characters): skipped strings are not checked for UTF-8 and any depth is accepted,
    // since nothing of the value is kept.
    Expected<void> skip_value();
    // Consumes the value that comes next and gives "invalid type: {found}, expected {expected}"
    // (or the syntax failure met while reading it). The next byte must not be white space.
    Error invalid_type_here(std::string_view expected);

    // --- Arrays and objects --------------------------------------------------------------------
    // Opens an array ('[') or an object ('{'), whichever comes: gives the bracket. Anything else
    // is consumed and fails as invalid type naming `expected`. Counts one nesting level.
    Expected<char> open_structure(std::string_view expected, bool allow_array, bool allow_object);
    // Leaves the nesting level counted by open_structure.
    void close_structure() { ++remaining_depth_; }
    // True when another element follows (the reader then stands before it); false at ']',
    // which is left unread for end_array.
    Expected<bool> next_element(ListState& state);
    // After the last element read: "]"; else "trailing comma" or "trailing characters".
    Expected<void> end_array();
    // True and the key decoded into `key` when another member follows; false at '}', which is
    // left unread for end_object. The colon is read by member_colon.
    Expected<bool> next_key(ListState& state, std::string& key);
    // As next_key, but the key is given as a view (into the input when it has no escapes, else
    // into the reader's own buffer), valid until the next read.
    // `likely` is a key worth trying first (plain text without '"', '\\' or control bytes): when
    // the input holds exactly it, no scan is needed.
    Expected<bool> next_key_view(ListState& state, std::string_view& key, std::string_view likely = {});
    Expected<void> member_colon();
    Expected<void> end_object();

    // --- Fast path ---------------------------------------------------------------------------
    // The reader's bytes, position and remaining nesting levels, for a fast reading that starts
    // where this reader stands; `resume_at` moves this reader past what that reading consumed.
    const unsigned char* bytes() const { return data_; }
    std::size_t size() const { return size_; }
    int remaining_depth() const { return remaining_depth_; }
    void resume_at(std::size_t offset) { index_ = offset; }

private:
    struct Number {
        enum Kind { unsigned_int, signed_int, floating } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };

    Error error_at(std::size_t index, std::string_view description) const;
    Expected<void> parse_ident(std::string_view rest);
    Expected<Number> parse_number(bool positive, std::size_t start);
    Expected<Number> parse_float_tail(bool positive, std::size_t start);
    Expected<void> parse_string(std::string& out);  // after the opening quote
    Expected<bool> next_key_start(ListState& state);
    Expected<void> parse_escape(std::string& out);
    Expected<std::uint16_t> decode_hex_escape();
    Expected<void> ignore_string();
    Expected<void> ignore_escape();
    Expected<void> ignore_number();
    static std::string describe_number(const Number& n);

    const unsigned char* data_;
    std::size_t size_;
    std::size_t index_ = 0;
    int remaining_depth_;
    std::string scratch_;
};

}  // namespace lanfan::json
