#include "platform/win/credential_store.hpp"

#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include <cstring>

#include "base/win/owners.hpp"
#include "base/win/wide.hpp"

namespace lanfan {

namespace {

// The store's description of a failed credential call: a missing logon session means the store
// cannot be reached at all.
std::string failure_description(DWORD code) {
    const std::string_view head = code == ERROR_NO_SUCH_LOGON_SESSION ? kSecretStoreAccessHead
                                                                       : kSecretStoreFailureHead;
    return std::string(head) + credential_error_text(code);
}

struct FreeCredential {
    void operator()(PCREDENTIALW credential) const noexcept { ::CredFree(credential); }
};
// A credential that CredReadW allocated.
using CredentialPtr = UniqueHandle<win::ReleasedBy<PCREDENTIALW, FreeCredential>>;

constexpr const wchar_t* kComment = L"岚帆管家 signed-in session";

class CredentialEntry final : public SecretEntry {
public:
    explicit CredentialEntry(const SecretTarget& target)
        : target_name_(widen(target.target_name())), user_(widen(target.user)) {}

    Result<std::optional<std::string>> read() override {
        PCREDENTIALW read = nullptr;
        if (!::CredReadW(target_name_.c_str(), CRED_TYPE_GENERIC, 0, &read)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
            return fail(failure_description(code));
        }
        const CredentialPtr credential(read);
        const std::size_t bytes = credential.get()->CredentialBlobSize;
        std::wstring units(bytes / 2, L'\0');
        if (bytes % 2 == 0 && bytes > 0) std::memcpy(units.data(), credential.get()->CredentialBlob, bytes);
        if (bytes % 2 != 0) return fail(std::string(kSecretNotUtf8));
        auto text = narrow_strict(units);
        if (!text) return fail(std::string(kSecretNotUtf8));
        return std::optional<std::string>(std::move(*text));
    }

    Result<void> remove() override {
        if (::CredDeleteW(target_name_.c_str(), CRED_TYPE_GENERIC, 0)) return {};
        const DWORD code = ::GetLastError();
        if (code == ERROR_NOT_FOUND) return {};
        return fail(failure_description(code));
    }

protected:
    Result<void> store(std::string_view secret) override {
        std::wstring units = widen(secret);
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target_name_.data();
        credential.Comment = const_cast<wchar_t*>(kComment);
        credential.CredentialBlobSize = static_cast<DWORD>(units.size() * sizeof(wchar_t));
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(units.data());
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        credential.UserName = user_.data();
        if (::CredWriteW(&credential, 0)) return {};
        return fail(failure_description(::GetLastError()));
    }

private:
    std::wstring target_name_;
    std::wstring user_;
};

}  // namespace

std::string credential_error_text(unsigned long code) {
    switch (code) {
        case ERROR_INVALID_PARAMETER:
            return "Windows ERROR_INVALID_PARAMETER";
        case ERROR_INVALID_FLAGS:
            return "Windows ERROR_INVALID_FLAGS";
        case ERROR_NO_SUCH_LOGON_SESSION:
            return "Windows ERROR_NO_SUCH_LOGON_SESSION";
        case ERROR_BAD_USERNAME:
            return "Windows ERROR_BAD_USERNAME";
        default:
            return "Windows error code " + std::to_string(code);
    }
}

Result<std::unique_ptr<SecretEntry>> CredentialStore::open(const SecretTarget& target) {
    return std::make_unique<CredentialEntry>(target);
}

}  // namespace lanfan
