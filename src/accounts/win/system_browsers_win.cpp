#include "accounts/browser.hpp"

#include "base/text.hpp"

namespace lanfan {

std::unique_ptr<BrowserLocator> system_browser_locator(const Environment& environment) {
    return std::make_unique<WindowsBrowserLocator>(environment);
}

bool same_profile_name(std::string_view a, std::string_view b) { return equal_ignoring_ascii_case(a, b); }

}  // namespace lanfan
