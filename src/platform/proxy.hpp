#pragma once
// The proxy of a request from the standard environment variables, as most HTTP clients read them.

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace lanfan {

struct ProxySettings {
    // HTTPS_PROXY (https addresses) or HTTP_PROXY (others, never inside a CGI request), else
    // ALL_PROXY; upper-case names first, empty values ignored.
    std::optional<std::string> proxy;
    // NO_PROXY: the comma-separated hosts reached directly.
    std::optional<std::string> no_proxy;
};

ProxySettings proxy_settings(const Environment& environment, std::string_view url);

}  // namespace lanfan
