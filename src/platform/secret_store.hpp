#pragma once
// The platform's secure storage for small secrets: one generic entry per target name, addressed
// by a service name and a user name. The product backend is the desktop's Secret Service
// (platform/libsecret_store.hpp); tests use MemorySecretStore.
//
// Every failure is the store's own description, one of the forms below; callers put their own
// prefix in front of it. "No entry" is not a failure.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lanfan {

// Description heads and fixed descriptions of the store's failures.
inline constexpr std::string_view kSecretStoreFailureHead = "Platform secure storage failure: ";
inline constexpr std::string_view kSecretStoreAccessHead = "Couldn't access platform secure storage: ";
inline constexpr std::string_view kSecretNotUtf8 = "Data is not UTF-8 encoded";

// A secret holds at most this many UTF-16 code units (2,560 bytes).
inline constexpr std::size_t kSecretMaxUtf16Units = 1280;

// "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"
std::string secret_too_long_text();

// Where an entry lives: the service (application identifier) and the user name.
struct SecretTarget {
    std::string service;
    std::string user;
    // The target name: the user, ".", then the service.
    std::string target_name() const { return user + "." + service; }
};

// An opened entry. Each handle is used for one operation and then dropped.
class SecretEntry {
public:
    virtual ~SecretEntry() = default;

    // The entry's secret as UTF-8 text, or none when no entry exists.
    virtual Result<std::optional<std::string>> read() = 0;

    // Creates the entry or replaces its secret. A secret longer than kSecretMaxUtf16Units
    // UTF-16 code units is refused here, before the store is asked; on any failure an existing
    // entry keeps its old secret.
    Result<void> write(std::string_view secret);

    // Deletes the entry; succeeds also when there is none.
    virtual Result<void> remove() = 0;

protected:
    // Stores a secret that has passed the length check.
    virtual Result<void> store(std::string_view secret) = 0;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Opens the entry of the target (it need not exist); fails when the store cannot be reached.
    virtual Result<std::unique_ptr<SecretEntry>> open(const SecretTarget& target) = 0;
};

// Entries kept in memory, keyed by target name; for tests and the test harness. Each operation
// can be made to fail with a chosen description. Safe to use from several threads.
class MemorySecretStore final : public SecretStore {
public:
    enum class Operation { Open, Read, Write, Remove };

    Result<std::unique_ptr<SecretEntry>> open(const SecretTarget& target) override;

    // Makes every later `op` fail with `description` (none: succeed again).
    void set_failure(Operation op, std::optional<std::string> description);

    // Direct access to the stored secrets, by target name.
    void put(const std::string& target_name, std::string secret);
    std::optional<std::string> get(const std::string& target_name) const;

    // How many secrets reached the store (writes that passed the length check and succeeded).
    std::size_t stored_count() const;

private:
    class Entry;
    Result<void> injected(Operation op) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> secrets_;
    std::map<Operation, std::string> failures_;
    std::size_t stored_ = 0;
};

}  // namespace lanfan
