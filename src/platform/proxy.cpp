#include "platform/proxy.hpp"

#include <array>
#include <initializer_list>

#include "base/text.hpp"
#include "url/url.hpp"

namespace lanfan {

namespace {

std::optional<std::string> first_set(const Environment& env, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto value = env.get(name); value && !value->empty()) return value;
    }
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four decimal parts from 0 to 255 without leading zeros, nothing else: the strict form that
// libcurl reads in NO_PROXY (the URL parser's IPv4 reader also takes octal and hexadecimal parts).
std::optional<std::array<unsigned char, 4>> parse_ipv4(std::string_view text) {
    std::array<unsigned char, 4> out{};
    std::size_t part = 0;
    std::size_t i = 0;
    while (true) {
        if (i >= text.size() || !is_digit(text[i])) return std::nullopt;
        unsigned value = 0;
        const std::size_t start = i;
        while (i < text.size() && is_digit(text[i])) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            if (value > 255 || (i > start && text[start] == '0')) return std::nullopt;
            ++i;
        }
        out[part++] = static_cast<unsigned char>(value);
        if (part == 4) return i == text.size() ? std::optional(out) : std::nullopt;
        if (i >= text.size() || text[i] != '.') return std::nullopt;
        ++i;
    }
}

// Eight groups of up to four hex digits, one "::" for a run of zero groups, and the last two
// groups optionally written as an IPv4 address.
std::optional<std::array<unsigned char, 16>> parse_ipv6(std::string_view text) {
    std::array<unsigned char, 16> out{};
    std::size_t bytes = 0;
    std::optional<std::size_t> gap;
    std::size_t i = 0;
    if (text.starts_with("::")) {
        gap = 0;
        i = 2;
    } else if (text.starts_with(":")) {
        return std::nullopt;
    }
    while (i < text.size()) {
        if (bytes == 16) return std::nullopt;
        const std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && i - start < 5 && hex_value(text[i]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(text[i]));
            ++i;
        }
        if (i < text.size() && text[i] == '.') {  // the IPv4 tail
            if (bytes > 12) return std::nullopt;
            const auto v4 = parse_ipv4(text.substr(start));
            if (!v4) return std::nullopt;
            for (unsigned char b : *v4) out[bytes++] = b;
            i = text.size();
            break;
        }
        if (i == start || i - start > 4) return std::nullopt;
        out[bytes++] = static_cast<unsigned char>(value >> 8);
        out[bytes++] = static_cast<unsigned char>(value & 0xff);
        if (i == text.size()) break;
        if (text[i] != ':') return std::nullopt;
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (gap) return std::nullopt;
            gap = bytes;
            ++i;
        } else if (i == text.size()) {
            return std::nullopt;  // a single trailing colon
        }
    }
    if (gap) {
        if (bytes == 16) return std::nullopt;
        const std::size_t tail = bytes - *gap;
        for (std::size_t k = 0; k < tail; ++k) out[15 - k] = out[bytes - 1 - k];
        for (std::size_t k = *gap; k < 16 - tail; ++k) out[k] = 0;
    } else if (bytes != 16) {
        return std::nullopt;
    }
    return out;
}

// The prefix length after "/" as C's atoi reads it: optional sign, then digits up to the first
// other character; nothing readable is 0. A negative length becomes a huge one, which no address
// has.
std::uint64_t prefix_bits(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    for (; i < text.size() && is_digit(text[i]) && value < 1000; ++i) value = value * 10 + (text[i] - '0');
    return negative && value != 0 ? ~std::uint64_t{0} : value;
}

template <std::size_t N>
bool same_prefix(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& b, std::uint64_t bits) {
    if (bits == 0) bits = N * 8;
    if (bits > N * 8) return false;
    const std::size_t whole = static_cast<std::size_t>(bits / 8);
    for (std::size_t k = 0; k < whole; ++k) {
        if (a[k] != b[k]) return false;
    }
    const unsigned rest = static_cast<unsigned>(bits % 8);
    if (rest == 0) return true;
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return ((a[whole] ^ b[whole]) & mask) == 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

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

bool no_proxy_exempts(std::string_view no_proxy, std::string_view url) {
    if (no_proxy == "*") return true;
    const auto parsed = url::parse(url);
    if (!parsed || parsed->hostname().empty()) return false;
    std::string_view name = parsed->hostname();

    std::optional<std::array<unsigned char, 16>> v6;
    std::optional<std::array<unsigned char, 4>> v4;
    if (name.starts_with('[') && name.ends_with(']')) {
        v6 = parse_ipv6(name.substr(1, name.size() - 2));
        if (!v6) return false;
    } else {
        v4 = parse_ipv4(name);
        if (!v4 && name.ends_with('.')) name.remove_suffix(1);
    }

    std::size_t i = 0;
    while (i < no_proxy.size()) {
        while (i < no_proxy.size() && (is_blank(no_proxy[i]) || no_proxy[i] == ',')) ++i;
        const std::size_t start = i;
        while (i < no_proxy.size() && !is_blank(no_proxy[i]) && no_proxy[i] != ',') ++i;
        std::string_view entry = no_proxy.substr(start, i - start);
        if (entry.empty()) continue;

        if (v4 || v6) {
            std::string_view address = entry;
            std::uint64_t bits = 0;
            if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
                address = entry.substr(0, slash);
                bits = prefix_bits(entry.substr(slash + 1));
            }
            if (v4) {
                const auto range = parse_ipv4(address);
                if (range && same_prefix(*v4, *range, bits)) return true;
            } else {
                const auto range = parse_ipv6(address);
                if (range && same_prefix(*v6, *range, bits)) return true;
            }
            continue;
        }

        if (entry.ends_with('.')) entry.remove_suffix(1);
        if (entry.starts_with('.')) entry.remove_prefix(1);
        if (entry.empty()) continue;
        if (entry.size() == name.size()) {
            if (equal_ignoring_ascii_case(entry, name)) return true;
        } else if (entry.size() < name.size()) {
            const std::size_t at = name.size() - entry.size();
            if (name[at - 1] == '.' && equal_ignoring_ascii_case(entry, name.substr(at))) return true;
        }
    }
    return false;
}

std::optional<std::string> request_proxy(const Environment& environment, std::string_view url) {
    ProxySettings settings = proxy_settings(environment, url);
    if (!settings.proxy) return std::nullopt;
    if (settings.no_proxy && no_proxy_exempts(*settings.no_proxy, url)) return std::nullopt;
    return std::move(settings.proxy);
}

std::optional<ProxyAddress> parse_proxy_address(std::string_view proxy) {
    if (const auto scheme = proxy.find("://"); scheme != std::string_view::npos) proxy.remove_prefix(scheme + 3);
    if (const auto end = proxy.find_first_of("/?#"); end != std::string_view::npos) proxy = proxy.substr(0, end);

    ProxyAddress address;
    if (const auto at = proxy.find('@'); at != std::string_view::npos) {
        if (proxy.find('@', at + 1) != std::string_view::npos) return std::nullopt;  // as libcurl refuses it
        const std::string_view userinfo = proxy.substr(0, at);
        const auto colon = userinfo.find(':');
        address.user = url::percent_decode(userinfo.substr(0, colon));
        if (colon != std::string_view::npos) address.password = url::percent_decode(userinfo.substr(colon + 1));
        proxy.remove_prefix(at + 1);
    }

    std::string_view port;
    if (proxy.starts_with('[')) {
        const auto close = proxy.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        address.host = std::string(proxy.substr(0, close + 1));
        const std::string_view rest = proxy.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
        if (!rest.empty()) port = rest.substr(1);
    } else {
        const auto colon = proxy.rfind(':');
        address.host = std::string(proxy.substr(0, colon));
        if (colon != std::string_view::npos) port = proxy.substr(colon + 1);
    }
    if (address.host.empty() || address.host == "[]") return std::nullopt;
    if (!port.empty()) {
        unsigned value = 0;
        for (char c : port) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 65535) return std::nullopt;
        }
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

}  // namespace lanfan
