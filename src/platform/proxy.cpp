#include "platform/proxy.hpp"

#include <initializer_list>

namespace lanfan {

namespace {

std::optional<std::string> first_set(const Environment& env, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto value = env.get(name); value && !value->empty()) return value;
    }
    return std::nullopt;
}

}  // namespace

ProxySettings proxy_settings(const Environment& env, std::string_view url) {
    ProxySettings settings;
    if (url.starts_with("https:")) {
        settings.proxy = first_set(env, {"HTTPS_PROXY", "https_proxy"});
    } else if (!env.get("REQUEST_METHOD")) {  // never trust HTTP_PROXY inside a CGI request
        settings.proxy = first_set(env, {"HTTP_PROXY", "http_proxy"});
    }
    if (!settings.proxy) settings.proxy = first_set(env, {"ALL_PROXY", "all_proxy"});
    settings.no_proxy = first_set(env, {"NO_PROXY", "no_proxy"});
    return settings;
}

}  // namespace lanfan
