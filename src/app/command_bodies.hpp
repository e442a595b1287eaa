#pragma once
// The bodies of the page commands, adapted to the dispatcher's uniform shape: the arguments
// arrive as texts in the table's order, and the reply leaves as JSON text.

#include "app/command_table.hpp"

namespace lanfan {

Result<std::string> body_add_account(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_open_account(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_delete_account(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_list_accounts(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_list_platforms(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_local_data_path(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_login(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_register(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_verify_email(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_forgot_password(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_reset_password(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_logout(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_auth_status(const ApplicationHandle& app, const CommandArgValues& args);
Result<std::string> body_sync_accounts(const ApplicationHandle& app, const CommandArgValues& args);

}  // namespace lanfan
