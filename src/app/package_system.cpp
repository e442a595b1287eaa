// The package description of the Linux build.
#include "app/config.hpp"

namespace lanfan {

constinit const std::string_view kPackageDescription = "岚帆管家 桌面客户端";

}  // namespace lanfan
