#pragma once
// One platform account of the signed-in user, and its JSON forms: the compact form of command
// replies, the pretty form of the accounts file, and a value tree for the synchronisation upload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace lanfan {

struct Account {
    std::string id;
    std::string platform;
    std::string label;
    std::string browser;
    std::optional<std::string> custom_name;           // "customName"
    std::optional<std::string> custom_login_url;      // "customLoginUrl"
    std::optional<std::string> custom_workspace_url;  // "customWorkspaceUrl"
    std::uint64_t created_at = 0;                     // "createdAt"
    std::uint64_t updated_at = 0;                     // "updatedAt"; 0 means unknown
    std::optional<std::uint64_t> deleted_at;          // "deletedAt"; set on a tombstone
    std::optional<std::uint64_t> last_opened_at;      // "lastOpenedAt"

    friend bool operator==(const Account&, const Account&) = default;
};

using AccountList = std::vector<Account>;

// Compact form of one record (keys in declaration order, every key present, null when absent).
void serialize_account(std::string& out, const Account& account);
// Compact array of records: "[", records separated by ",", "]".
void serialize_account_list(std::string& out, const AccountList& accounts);
// The accounts file form: pretty array, two-space indent, no final line end; "[]" when empty.
void serialize_account_list_pretty(std::string& out, const AccountList& accounts);
// An object value with the eleven members (written with keys in ascending byte order).
json::Value serialize_account_value(const Account& account);

// Reads one JSON array of records where the reader stands (the accounts file, the `accounts`
// member of the service's answer). No partial list on failure.
json::Expected<AccountList> deserialize_account_list(json::Reader& reader);

// Reads one whole JSON text holding an account list: optional white space, one array of records,
// optional white space, end of input. The bytes are read as they are (a byte-order mark is not
// skipped). Failure: the reader's description followed by " at line L column C".
Result<AccountList> parse_account_list_text(std::string_view bytes);

}  // namespace lanfan

// The record's fields in declaration order, for the shared JSON record machinery (so that other
// records can hold accounts, e.g. `std::vector<Account>`).
template <>
struct lanfan::json::Record<lanfan::Account> {
    static constexpr std::string_view name = "Account";
    static constexpr std::array fields = {
        json::field<&Account::id>("id"),
        json::field<&Account::platform>("platform"),
        json::field<&Account::label>("label"),
        json::field<&Account::browser>("browser"),
        json::field<&Account::custom_name>("customName", json::Presence::defaulted),
        json::field<&Account::custom_login_url>("customLoginUrl", json::Presence::defaulted),
        json::field<&Account::custom_workspace_url>("customWorkspaceUrl", json::Presence::defaulted),
        json::field<&Account::created_at>("createdAt"),
        json::field<&Account::updated_at>("updatedAt", json::Presence::defaulted),
        json::field<&Account::deleted_at>("deletedAt", json::Presence::defaulted),
        json::field<&Account::last_opened_at>("lastOpenedAt", json::Presence::defaulted),
    };
};
