#include "app/command_table.hpp"

#include "app/command_bodies.hpp"

namespace lanfan {
namespace {

constexpr CommandArgSpec add_account_args[] = {
    {"platform"}, {"label"}, {"browser"},
    {"customName", true}, {"customLoginUrl", true}, {"customWorkspaceUrl", true},
};
constexpr CommandArgSpec id_target_args[] = {{"id"}, {"target"}};
constexpr CommandArgSpec id_args[] = {{"id"}};
constexpr CommandArgSpec email_password_args[] = {{"email"}, {"password"}};
constexpr CommandArgSpec email_code_args[] = {{"email"}, {"code"}};
constexpr CommandArgSpec email_args[] = {{"email"}};
constexpr CommandArgSpec reset_password_args[] = {{"email"}, {"code"}, {"password"}};

using enum CommandMode;

constexpr CommandSpec table[] = {
    {"add_account", add_account_args, Local, body_add_account},
    {"open_account", id_target_args, Local, body_open_account},
    {"delete_account", id_args, Local, body_delete_account},
    {"list_accounts", {}, Local, body_list_accounts},
    {"list_platforms", {}, Local, body_list_platforms},
    {"local_data_path", {}, Local, body_local_data_path},
    {"login", email_password_args, Task, body_login},
    {"register", email_password_args, Task, body_register},
    {"verify_email", email_code_args, Task, body_verify_email},
    {"forgot_password", email_args, Task, body_forgot_password},
    {"reset_password", reset_password_args, Task, body_reset_password},
    {"logout", {}, Task, body_logout},
    {"auth_status", {}, Task, body_auth_status},
    {"sync_accounts", {}, Task, body_sync_accounts},
};

}  // namespace

std::span<const CommandSpec> command_table() { return table; }

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& spec : table) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

}  // namespace lanfan
