#pragma once
// An account record filled with plain test values; tests change the members their case is about.

#include <cstdint>
#include <optional>
#include <string>

#include "accounts/account.hpp"

namespace lanfan::testing {

// A Douyin account opened in Edge and labelled "主号 <id>".
inline Account make_account(std::string id, std::uint64_t created, std::uint64_t updated,
                            std::optional<std::uint64_t> deleted = std::nullopt) {
    Account account;
    account.id = std::move(id);
    account.platform = "douyin";
    account.label = "主号 " + account.id;
    account.browser = "edge";
    account.created_at = created;
    account.updated_at = updated;
    account.deleted_at = deleted;
    return account;
}

}  // namespace lanfan::testing
