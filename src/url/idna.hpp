#pragma once
// UTS #46 processing as the URL Standard's "domain to ASCII" runs it: nontransitional, without
// the STD3 rules and the DNS length limits, with the joiner and Bidi rules.

#include <string>
#include <string_view>

namespace lanfan::url::detail {

// ToASCII of a domain given as UTF-8. Writes the result to `out` and gives true, or gives
// false for malformed UTF-8 or when processing records an error. Forbidden domain code points and the empty
// result are left to the caller.
bool idna_to_ascii(std::string_view domain, std::string& out);

}  // namespace lanfan::url::detail
