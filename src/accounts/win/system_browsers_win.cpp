#include "accounts/browser.hpp"

namespace lanfan {

std::unique_ptr<BrowserLocator> system_browser_locator(const Environment& environment) {
    return std::make_unique<WindowsBrowserLocator>(environment);
}

}  // namespace lanfan
