/*
 * Asks gethostname for the host name, giving none when the call fails or reports an empty name.
 */
#include "platform/host_name.hpp"

#include <limits.h>
#include <unistd.h>

namespace lanfan {

std::optional<std::string> SystemHostName::host_name() const {
    char buffer[HOST_NAME_MAX + 1] = {};
    // One byte is held back, so the zeroed last byte still ends the string when a long name is
    // truncated.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    std::string name(buffer);
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace lanfan
