#include "accounts/browser.hpp"

namespace lanfan {

std::unique_ptr<BrowserLocator> system_browser_locator(const Environment&) {
    return std::make_unique<LinuxBrowserLocator>();
}

bool same_profile_name(std::string_view a, std::string_view b) { return a == b; }

}  // namespace lanfan
