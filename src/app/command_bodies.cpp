#include "app/command_bodies.hpp"

#include "accounts/catalogue.hpp"
#include "accounts/local_data.hpp"
#include "app/account_commands.hpp"
#include "auth/sign_in.hpp"
#include "auth/sync.hpp"

namespace lanfan {
namespace {

// The reply of a command whose body gives nothing: JSON null.
Result<std::string> null_reply(Result<void> done) {
    if (!done) return fail(std::move(done.error()));
    return std::string("null");
}

}  // namespace

Result<std::string> body_add_account(const ApplicationHandle& app, const CommandArgValues& args) {
    auto account = add_account(app, *args[0], *args[1], *args[2], args[3], args[4], args[5]);
    if (!account) return fail(std::move(account.error()));
    std::string out;
    serialize_account(out, *account);
    return out;
}

Result<std::string> body_open_account(const ApplicationHandle& app, const CommandArgValues& args) {
    return null_reply(open_account(app, *args[0], *args[1]));
}

Result<std::string> body_delete_account(const ApplicationHandle& app, const CommandArgValues& args) {
    return null_reply(delete_account(app, *args[0]));
}

Result<std::string> body_list_accounts(const ApplicationHandle& app, const CommandArgValues&) {
    auto accounts = list_accounts(app);
    if (!accounts) return fail(std::move(accounts.error()));
    std::string out;
    serialize_account_list(out, *accounts);
    return out;
}

Result<std::string> body_list_platforms(const ApplicationHandle&, const CommandArgValues&) {
    std::string out;
    serialize_platform_list(out);
    return out;
}

Result<std::string> body_local_data_path(const ApplicationHandle& app, const CommandArgValues&) {
    return local_data_path(app.services().data_dir);
}

Result<std::string> body_login(const ApplicationHandle& app, const CommandArgValues& args) {
    return login_command(app.services(), *args[0], *args[1]);
}

Result<std::string> body_register(const ApplicationHandle& app, const CommandArgValues& args) {
    return register_command(app.services(), *args[0], *args[1]);
}

Result<std::string> body_verify_email(const ApplicationHandle& app, const CommandArgValues& args) {
    return verify_email_command(app.services(), *args[0], *args[1]);
}

Result<std::string> body_forgot_password(const ApplicationHandle& app, const CommandArgValues& args) {
    return forgot_password_command(app.services(), *args[0]);
}

Result<std::string> body_reset_password(const ApplicationHandle& app, const CommandArgValues& args) {
    return reset_password_command(app.services(), *args[0], *args[1], *args[2]);
}

Result<std::string> body_logout(const ApplicationHandle& app, const CommandArgValues&) { return logout_command(app.services()); }

Result<std::string> body_auth_status(const ApplicationHandle& app, const CommandArgValues&) {
    return auth_status_command(app.services());
}

Result<std::string> body_sync_accounts(const ApplicationHandle& app, const CommandArgValues&) {
    return sync_accounts_command(app.services());
}

}  // namespace lanfan
