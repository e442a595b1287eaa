// The Linux side of the sign-in identity: the keyring's texts and the device name from the host name.
#include "auth/session_store.hpp"

namespace lanfan {

constinit const std::string_view kSecretStoreOpenFailed = "无法访问系统密钥环：";
constinit const std::string_view kSessionWriteFailed = "无法写入系统密钥环：";

std::string device_name(const AuthServices& services) { return device_name_from_host_name(services.host); }

}  // namespace lanfan
