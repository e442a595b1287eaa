// Linux: the XDG data directory, posix_spawn, the Secret Service and libcurl.
#include "platform/system_services.hpp"

#include "platform/libsecret_store.hpp"

namespace lanfan {

std::unique_ptr<DataDirResolver> system_data_dir(const Environment& environment) {
    return std::make_unique<XdgDataDirResolver>(environment);
}

std::unique_ptr<ProcessLauncher> system_launcher() { return std::make_unique<PosixSpawnLauncher>(); }

std::unique_ptr<SecretStore> system_secret_store() { return std::make_unique<LibsecretStore>(); }

std::unique_ptr<HttpTransport> system_http_transport(const Environment& environment) {
    return std::make_unique<CurlTransport>(environment);
}

}  // namespace lanfan
