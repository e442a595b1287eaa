#pragma once
// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
//
// An entry is the item whose attributes "service" and "user" equal the target's, whoever wrote
// it; new items go to the default collection with the secret as UTF-8 text. A write leaves that
// one item and deletes every other item with those attributes, and a removal deletes them all, so
// a read afterwards finds the secret just written (or nothing). A locked keyring is asked to
// unlock. Every operation is bounded in time, so a service that never answers gives a
// failure instead of blocking the caller: a watcher thread, started for each operation, cancels
// the operation's calls when its time is up. An operation for which that thread cannot start
// fails before it asks the service anything.

#include <chrono>

#include "platform/secret_store.hpp"
#include "platform/thread_start.hpp"

namespace lanfan {

class LibsecretStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{10'000};

    explicit LibsecretStore(std::chrono::milliseconds time_limit = kDefaultTimeLimit,
                            ThreadStarter start_watcher = start_thread)
        : time_limit_(time_limit), start_watcher_(std::move(start_watcher)) {}

    // Connects to the service; the entry's operations each get their own time limit.
    Result<std::unique_ptr<SecretEntry>> open(const SecretTarget& target) override;

private:
    std::chrono::milliseconds time_limit_;
    ThreadStarter start_watcher_;
};

}  // namespace lanfan
