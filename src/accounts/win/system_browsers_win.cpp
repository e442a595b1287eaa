#include "accounts/browser.hpp"

#include <algorithm>

namespace lanfan {

std::unique_ptr<BrowserLocator> system_browser_locator(const Environment& environment) {
    return std::make_unique<WindowsBrowserLocator>(environment);
}

bool same_profile_name(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace lanfan
