#include "accounts/browser.hpp"

namespace lanfan {

std::unique_ptr<BrowserLocator> system_browser_locator(const Environment&) {
    return std::make_unique<LinuxBrowserLocator>();
}

}  // namespace lanfan
