#include "platform/host_name.hpp"

namespace lanfan {

// A Windows build names the device after COMPUTERNAME instead (see auth's device_name).
std::optional<std::string> SystemHostName::host_name() const { return std::nullopt; }

}  // namespace lanfan
