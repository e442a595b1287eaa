// The Windows side of the sign-in identity: the Credential Manager's texts and the device name
// from COMPUTERNAME.
#include "auth/session_store.hpp"

namespace lanfan {

constinit const std::string_view kSecretStoreOpenFailed = "无法访问 Windows 凭据管理器：";
constinit const std::string_view kSessionWriteFailed = "无法写入 Windows 凭据管理器：";

std::string device_name(const AuthServices& services) {
    return device_name_from_computer_name(services.environment);
}

}  // namespace lanfan
