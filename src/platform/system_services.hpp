#pragma once
// The operating system's own implementations of the platform interfaces, which the application's
// services take where no other piece is supplied. Each system has its own definitions of these
// functions.

#include <memory>

#include "platform/data_dir.hpp"
#include "platform/environment.hpp"
#include "platform/http_client.hpp"
#include "platform/process.hpp"
#include "platform/secret_store.hpp"

namespace lanfan {

// The per-user local data directory joined with the application identifier.
std::unique_ptr<DataDirResolver> system_data_dir(const Environment& environment);

// Detached start of other programs.
std::unique_ptr<ProcessLauncher> system_launcher();

// The platform's secure storage of the stored session.
std::unique_ptr<SecretStore> system_secret_store();

// The HTTP client of the account-service requests, proxies read from `environment`.
std::unique_ptr<HttpTransport> system_http_transport(const Environment& environment);

}  // namespace lanfan
