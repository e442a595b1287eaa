#pragma once
// Account records filled with plain test values (tests change the members their case is about),
// and a short text of a list that shows what a merge or a synchronisation kept.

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

// A record as a hand-edited or synchronised file may hold it: labelled "账号 <id>", created at
// 1'600'000'000 and changed 100 seconds later.
inline Account file_record(std::string id, std::string platform = "douyin", std::string browser = "edge") {
    Account a;
    a.id = std::move(id);
    a.platform = std::move(platform);
    a.label = "账号 " + a.id;
    a.browser = std::move(browser);
    a.created_at = 1'600'000'000;
    a.updated_at = 1'600'000'100;
    return a;
}

// A record as the synchronisation compares it: its id, change and deletion times, and a label
// ("L" unless a case tells records apart by it).
inline Account acct(std::string id, std::uint64_t updated, std::optional<std::uint64_t> deleted = std::nullopt,
                    std::string label = "L") {
    Account a = make_account(std::move(id), 1, updated, deleted);
    a.label = std::move(label);
    return a;
}

// "id@updated" per record, comma-separated, with "d" after a deleted one and ":label" where the
// label is not the plain "L" of acct().
inline std::string ids(const AccountList& list) {
    std::string out;
    for (const Account& a : list) out += (out.empty() ? "" : ",") + a.id + "@" + std::to_string(a.updated_at) +
                                         (a.deleted_at ? "d" : "") + (a.label == "L" ? "" : ":" + a.label);
    return out;
}

}  // namespace lanfan::testing
