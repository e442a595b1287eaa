#include "platform/host_name.hpp"

#ifndef _WIN32
#include <limits.h>
#include <unistd.h>
#endif

namespace lanfan {

std::optional<std::string> SystemHostName::host_name() const {
#ifdef _WIN32
    // A Windows build names the device after COMPUTERNAME instead.
    return std::nullopt;
#else
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    std::string name(buffer);
    if (name.empty()) return std::nullopt;
    return name;
#endif
}

}  // namespace lanfan
