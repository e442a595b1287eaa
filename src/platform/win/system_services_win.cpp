// Windows: the known folder, CreateProcessW, the Credential Manager and WinHTTP.
#include "platform/system_services.hpp"
#include "platform/win/create_process.hpp"
#include "platform/win/credential_store.hpp"
#include "platform/win/known_folder.hpp"
#include "platform/win/winhttp_transport.hpp"

namespace lanfan {

std::unique_ptr<DataDirResolver> system_data_dir(const Environment&) {
    return std::make_unique<KnownFolderDataDirResolver>();
}

std::unique_ptr<ProcessLauncher> system_launcher() { return std::make_unique<CreateProcessLauncher>(); }

std::unique_ptr<SecretStore> system_secret_store() { return std::make_unique<CredentialStore>(); }

std::unique_ptr<HttpTransport> system_http_transport(const Environment& environment) {
    return std::make_unique<WinHttpTransport>(environment);
}

}  // namespace lanfan
