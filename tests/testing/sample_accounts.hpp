#pragma once
// Realistic account lists, for benchmarks and tests that need many records.

#include <cstdint>
#include <string>

#include "accounts/account.hpp"
#include "base/uuid.hpp"

namespace lanfan::testing {

// Record number i of a typical list: mostly Douyin, every fifth a custom platform with its own
// name and addresses, some opened, some deleted.
inline Account sample_account(int i, std::string id) {
    Account account;
    account.id = std::move(id);
    account.platform = i % 5 == 0 ? "custom" : "douyin";
    account.label = "运营账号 " + std::to_string(i);
    account.browser = i % 2 == 0 ? "edge" : "chrome";
    if (i % 5 == 0) {
        account.custom_name = "自建平台 " + std::to_string(i % 40);
        account.custom_login_url = "https://login.example.com/u/" + std::to_string(i);
        account.custom_workspace_url = "https://work.example.com/space/" + std::to_string(i);
    }
    account.created_at = 1'700'000'000 + static_cast<std::uint64_t>(i);
    account.updated_at = account.created_at + 60;
    if (i % 7 == 0) account.last_opened_at = account.created_at + 30;
    if (i % 11 == 0) account.deleted_at = account.created_at + 90;
    return account;
}

inline AccountList sample_accounts(int count) {
    AccountList accounts;
    accounts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) accounts.push_back(sample_account(i, uuid_text(new_uuid_v4())));
    return accounts;
}

}  // namespace lanfan::testing
