#include "app/command_bodies.hpp"

namespace lanfan {
namespace {

Result<std::string> not_built_yet(const ApplicationHandle&, const CommandArgValues&) {
    return fail("这个功能尚未开放。");
}

}  // namespace

Result<std::string> body_add_account(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_open_account(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_delete_account(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_list_accounts(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_list_platforms(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_local_data_path(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_login(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_register(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_verify_email(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_forgot_password(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_reset_password(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_logout(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_auth_status(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }
Result<std::string> body_sync_accounts(const ApplicationHandle& a, const CommandArgValues& v) { return not_built_yet(a, v); }

}  // namespace lanfan
