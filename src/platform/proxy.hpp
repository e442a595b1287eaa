#pragma once
// The proxy of a request from the standard environment variables, as most HTTP clients read them.
// Both transports take the decision from here, so a request goes the same way on every system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace lanfan {

struct ProxySettings {
    // HTTPS_PROXY (https addresses) or HTTP_PROXY (others, never inside a CGI request), else
    // ALL_PROXY; upper-case names first, empty values ignored.
    std::optional<std::string> proxy;
    // NO_PROXY: the hosts reached directly.
    std::optional<std::string> no_proxy;
};

ProxySettings proxy_settings(const Environment& environment, std::string_view url);

// Whether a NO_PROXY list exempts the host of `url` from the proxy. The rules are libcurl's:
// - the list is exactly "*": every host;
// - entries are separated by commas, spaces or tabs;
// - a host name matches an entry equal to it or to one of its parent domains, letter case aside;
//   one leading and one trailing dot of an entry are ignored, as is a trailing dot of the host;
// - an IPv4 or IPv6 address matches an address entry, with an optional "/bits" prefix length
//   (none, 0 or the full length: the whole address); entries for other kinds of host never match
//   an address, nor does a name match an address entry;
// - an entry with a port or in brackets matches nothing.
// The host is taken as the URL parser writes it (lower case, IPv4 in four decimal parts, IPv6
// compressed, international names in their ASCII form).
bool no_proxy_exempts(std::string_view no_proxy, std::string_view url);

// The proxy address that a request to `url` goes through, or none when it goes directly.
std::optional<std::string> request_proxy(const Environment& environment, std::string_view url);

// A proxy address split into what a connection needs. The scheme defaults to "http" and the
// port to 1080, as libcurl has it; the user name and password are percent-decoded.
struct ProxyAddress {
    std::string host;  // an IPv6 address in brackets
    std::uint16_t port = 1080;
    std::string user;
    std::string password;
};
std::optional<ProxyAddress> parse_proxy_address(std::string_view proxy);

}  // namespace lanfan
