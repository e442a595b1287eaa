#pragma once
// Host parsing shared by the URL parser: the internal entry points behind url.hpp.

#include <string>
#include <string_view>

namespace lanfan::url::detail {

// Parses a host as the URL parser does: `opaque` for the host of a non-special URL. Writes
// the serialised host to `out` and gives true, or gives false for an invalid host.
bool parse_host(std::string_view input, bool opaque, std::string& out);

// Domain to ASCII on UTF-8 text, with the check for an empty result and forbidden domain
// code points. Writes the result to `out` and gives true, or gives false on failure.
bool domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace lanfan::url::detail
