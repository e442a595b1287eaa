#include "base/clock.hpp"

namespace lanfan {

std::uint64_t now_secs(const Clock& clock) {
    const auto since_epoch = clock.now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace lanfan
