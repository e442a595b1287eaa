#pragma once
// Synchronisation of the signed-in user's account list with the account service.

#include <optional>
#include <string>
#include <string_view>

#include "accounts/account.hpp"
#include "auth/auth_services.hpp"
#include "auth/records.hpp"
#include "auth/service_failure.hpp"
#include "base/result.hpp"
#include "json/record.hpp"

namespace lanfan {

// The service's account list: {"accounts": [...]} (or its array form).
struct SyncReply {
    AccountList accounts;
};

}  // namespace lanfan

template <>
struct lanfan::json::Record<lanfan::SyncReply> {
    static constexpr std::string_view name = "SyncReply";
    static constexpr std::array fields = {json::field<&SyncReply::accounts>("accounts")};
};

namespace lanfan {

// Reads a whole reply body as a SyncReply; failure: the reader's description.
Result<SyncReply> deserialize_sync_reply(std::string_view text);

// The local list with the service's records merged in: a service record replaces the first local
// record with its id when its updatedAt is strictly greater; unknown ids are appended in service
// order. Linear in the sizes of both lists.
AccountList merge_remote_accounts(AccountList local, const AccountList& remote);

enum class SyncMethod { Get, Put };

// One request to <base>/api/account/sync with the session's bearer token; PUT sends the list.
// A failure is Network (no reply) or Server (a failure status, or a reply that does not read).
ServiceResult<SyncReply> account_sync_request(const AuthServices& services, SyncMethod method,
                                              const StoredSession& session, const AccountList* accounts);

// The page command: the list after synchronising, without deleted records, as JSON text.
Result<std::string> sync_accounts_command(const AuthServices& services);

}  // namespace lanfan
