#pragma once
// Punycode (RFC 3492) between code points and the ASCII text of an "xn--" label.

#include <string>
#include <string_view>

namespace lanfan::url::detail {

// Appends the Punycode of the code points (without the "xn--" prefix) to `out`. False when
// the encoding would overflow.
bool punycode_encode(std::u32string_view in, std::string& out);

// Decodes the Punycode text (without its "xn--" prefix) into `out`. False for text that is
// not valid Punycode or decodes to a surrogate or a value above U+10FFFF.
bool punycode_decode(std::u32string_view in, std::u32string& out);

}  // namespace lanfan::url::detail
