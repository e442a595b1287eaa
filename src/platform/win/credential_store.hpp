#pragma once
// The Windows Credential Manager: one generic credential per target name, persisted for the
// user across logon sessions (CRED_PERSIST_ENTERPRISE), the secret stored as UTF-16LE without a
// terminating zero.

#include <string>

#include "platform/secret_store.hpp"

namespace lanfan {

// The description of a Windows error of the credential functions: "Windows ERROR_…" for the
// codes the store names, else "Windows error code N".
std::string credential_error_text(unsigned long code);

class CredentialStore final : public SecretStore {
public:
    // Nothing to connect to: opening always succeeds; each operation calls the system itself.
    Result<std::unique_ptr<SecretEntry>> open(const SecretTarget& target) override;
};

}  // namespace lanfan
