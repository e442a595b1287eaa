#pragma once
// The page commands on the signed-in user's own account list: add, open, delete and list.
// Each passes the session gate first; the session's user id selects the accounts file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/account.hpp"
#include "app/services.hpp"
#include "base/result.hpp"

namespace lanfan {

Result<Account> add_account(const ApplicationHandle& app, std::string_view platform, std::string_view label,
                            std::string_view browser, const std::optional<std::string>& custom_name,
                            const std::optional<std::string>& custom_login_url,
                            const std::optional<std::string>& custom_workspace_url);
Result<void> open_account(const ApplicationHandle& app, std::string_view id, std::string_view target);
Result<void> delete_account(const ApplicationHandle& app, std::string_view id);
Result<AccountList> list_accounts(const ApplicationHandle& app);

// Trims a given address; when not empty it must parse as a URL with the scheme https, a host, no
// user name and no password, and its serialisation is given. Empty or absent: none, or a message
// when the address is required.
Result<std::optional<std::string>> normalize_custom_url(const std::optional<std::string>& value, bool required);

// True when the text has more than 60 characters (Unicode scalar values).
bool exceeds_name_limit(std::string_view text);

// The trimmed text, or none when that is empty.
std::optional<std::string> trim_to_option(std::string_view text);

}  // namespace lanfan
