// The package description of the Windows build.
#include "app/config.hpp"

namespace lanfan {

constinit const std::string_view kPackageDescription = "岚帆管家 Windows 客户端";

}  // namespace lanfan
