#pragma once
// JSON writers: string escaping, and the compact form of a value tree.
//
// Escaping: '"' and '\' get a preceding '\'; backspace, tab, line feed, form feed and carriage
// return become \b \t \n \f \r; every other byte below 0x20 becomes \u00XX with lower-case hex;
// everything else ("/" and non-ASCII included) is written unchanged.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace lanfan::json {

// Appends `text` as a quoted, escaped JSON string.
void write_string(std::string& out, std::string_view text);

// Appends an unsigned integer in plain decimal.
void write_uint(std::string& out, std::uint64_t n);

// Appends the compact form of the value (no white space; object keys in the tree's order).
void write_compact(std::string& out, const Value& value);
std::string to_compact(const Value& value);

// Appends the pretty form: two-space indent, ": " between key and value, a line feed before each
// member and before the closing bracket of a non-empty array or object ("[]" and "{}" when
// empty), no line end after the value. `level` is the indent level the value starts at.
void write_pretty(std::string& out, const Value& value, int level = 0);
std::string to_pretty(const Value& value);

// Appends a line feed and `level` indent units of two spaces.
void write_newline_indent(std::string& out, int level);

}  // namespace lanfan::json
