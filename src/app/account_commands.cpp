#include "app/account_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "accounts/browser.hpp"
#include "accounts/catalogue.hpp"
#include "accounts/local_data.hpp"
#include "accounts/profile_lock.hpp"
#include "auth/session_store.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "url/url.hpp"

namespace lanfan {
namespace {

constexpr const char* kUnsupportedPlatform = "暂不支持这个平台。";
constexpr const char* kBadLabel = "账号名称需要填写，并且不能超过60个字符。";
constexpr const char* kBadBrowser = "请选择 Edge 或 Chrome。";
constexpr const char* kBadCustomName = "请填写自定义平台名称，且不能超过60个字符。";
constexpr const char* kBadUrl = "网站地址格式不正确。";
constexpr const char* kUrlNotAllowed = "自定义平台只允许不包含用户名密码的HTTPS地址。";
constexpr const char* kUrlRequired = "该平台需要填写HTTPS网站地址。";
constexpr const char* kAccountNotFound = "没有找到这个账号。";
constexpr const char* kBrowserInUse = "浏览器仍在使用这个账号档案，请先关闭对应的 Edge/Chrome 窗口再删除。";

// The first record with this id that is not deleted.
Account* find_live(AccountList& accounts, std::string_view id) {
    for (Account& account : accounts) {
        if (account.id == id && !account.deleted_at) return &account;
    }
    return nullptr;
}

std::uint64_t now(const ApplicationHandle& app) { return now_secs(app.services().clock); }

// A user's account list, loaded under the user's lock, which stays held until the change is saved.
struct LockedAccounts {
    std::string user_id;
    AccountsLock guard;
    AccountList accounts;
};

Result<LockedAccounts> load_locked(const ApplicationHandle& app, std::string user_id,
                                   AccountsAccess access = AccountsAccess::change) {
    LockedAccounts locked{std::move(user_id), {}, {}};
    auto guard = lock_accounts(app.services().data_dir, app.services().account_locks, locked.user_id, access);
    if (!guard) return fail(std::move(guard.error()));
    locked.guard = std::move(*guard);
    auto accounts = load_accounts(app.services().data_dir, locked.user_id);
    if (!accounts) return fail(std::move(accounts.error()));
    locked.accounts = std::move(*accounts);
    return locked;
}

// The session gate, then the signed-in user's list.
Result<LockedAccounts> load_signed_in(const ApplicationHandle& app, AccountsAccess access = AccountsAccess::change) {
    auto session = require_active_session(app.services());
    if (!session) return fail(std::move(session.error()));
    return load_locked(app, std::move(session->user.id), access);
}

}  // namespace

bool exceeds_name_limit(std::string_view text) { return count_code_points(text) > 60; }

std::optional<std::string> trim_to_option(std::string_view text) {
    std::string trimmed = trim_text(text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

Result<std::optional<std::string>> normalize_custom_url(const std::optional<std::string>& value, bool required) {
    const std::optional<std::string> trimmed = value ? trim_to_option(*value) : std::nullopt;
    if (!trimmed) {
        if (required) return fail(kUrlRequired);
        return std::optional<std::string>();
    }
    const auto parsed = url::parse(*trimmed);
    if (!parsed) return fail(kBadUrl);
    if (parsed->protocol() != "https:" || parsed->hostname().empty() || !parsed->username().empty() ||
        !parsed->password().empty()) {
        return fail(kUrlNotAllowed);
    }
    return std::optional<std::string>(std::string(parsed->href()));
}

Result<Account> add_account(const ApplicationHandle& app, std::string_view platform, std::string_view label,
                            std::string_view browser, const std::optional<std::string>& custom_name,
                            const std::optional<std::string>& custom_login_url,
                            const std::optional<std::string>& custom_workspace_url) {
    auto session = require_active_session(app.services());
    if (!session) return fail(std::move(session.error()));

    const auto row = find_platform(platform);
    if (!row) return fail(kUnsupportedPlatform);

    std::string trimmed_label = trim_text(label);
    if (trimmed_label.empty() || exceeds_name_limit(trimmed_label)) return fail(kBadLabel);

    if (browser != "edge" && browser != "chrome") return fail(kBadBrowser);
    if (auto exe = find_browser_executable(app.services().browsers, browser); !exe) return fail(std::move(exe.error()));

    auto login_url = normalize_custom_url(custom_login_url, row->requires_custom_url);
    if (!login_url) return fail(std::move(login_url.error()));
    auto workspace_url = normalize_custom_url(custom_workspace_url, false);
    if (!workspace_url) return fail(std::move(workspace_url.error()));

    std::optional<std::string> name = custom_name ? trim_to_option(*custom_name) : std::nullopt;
    if (row->id == "custom" && (!name || exceeds_name_limit(*name))) return fail(kBadCustomName);

    auto list = load_locked(app, session->user.id);
    if (!list) return fail(std::move(list.error()));

    const std::uint64_t time = now(app);
    Account account;
    account.id = uuid_text(new_uuid_v4());
    account.platform = std::string(platform);
    account.label = std::move(trimmed_label);
    account.browser = std::string(browser);
    account.custom_name = std::move(name);
    account.custom_login_url = std::move(*login_url);
    account.custom_workspace_url = std::move(*workspace_url);
    account.created_at = time;
    account.updated_at = time;

    if (auto dir = profile_dir(app.services().data_dir, account.id); !dir) return fail(std::move(dir.error()));

    list->accounts.push_back(account);
    if (auto saved = save_accounts(app.services().data_dir, list->user_id, list->accounts); !saved) return fail(std::move(saved.error()));
    return account;
}

Result<void> open_account(const ApplicationHandle& app, std::string_view id, std::string_view target) {
    auto list = load_signed_in(app);
    if (!list) return fail(std::move(list.error()));
    Account* account = find_live(list->accounts, id);
    if (account == nullptr) return fail(kAccountNotFound);
    const auto row = find_platform(account->platform);
    if (!row) return fail(kUnsupportedPlatform);

    std::string address;
    std::optional<std::string> custom;
    if (target == "workspace" && account->custom_workspace_url) {
        custom = account->custom_workspace_url;
    } else if (target == "workspace" && row->workspace_url) {
        address = std::string(*row->workspace_url);
    } else if (account->custom_login_url) {
        custom = account->custom_login_url;
    } else {
        address = std::string(row->login_url);
    }
    if (custom) {
        // A stored address may come from the service or an edited file: the browser takes it as
        // its last argument, where anything but an HTTPS address (a switch, another scheme) must
        // never arrive.
        auto checked = normalize_custom_url(custom, true);
        if (!checked) return fail(kBadUrl);
        address = std::move(**checked);
    }

    auto exe = find_browser_executable(app.services().browsers, account->browser);
    if (!exe) return fail(std::move(exe.error()));
    auto dir = profile_dir(app.services().data_dir, account->id);
    if (!dir) return fail(std::move(dir.error()));
    if (auto started = start_browser(app.services().launcher, *exe, *dir, address); !started) return fail(std::move(started.error()));

    const std::uint64_t time = now(app);
    account->last_opened_at = time;
    account->updated_at = time;
    return save_accounts(app.services().data_dir, list->user_id, list->accounts);
}

Result<void> delete_account(const ApplicationHandle& app, std::string_view id) {
    auto list = load_signed_in(app);
    if (!list) return fail(std::move(list.error()));
    Account* account = find_live(list->accounts, id);
    if (account == nullptr) return fail(kAccountNotFound);
    auto dir = profile_dir(app.services().data_dir, account->id);
    if (!dir) return fail(std::move(dir.error()));

    // Another live record whose id names the same directory (a list edited by hand or merged from
    // another machine) still owns the profile: only this record goes.
    const bool shared = std::ranges::any_of(list->accounts, [&](const Account& other) {
        return &other != account && !other.deleted_at && same_profile_name(other.id, account->id);
    });
    if (!shared && path_exists(*dir)) {
        // A browser still running on the profile would lose it from under its feet: refuse before
        // anything in it is removed.
        if (profile_in_use(*dir, app.services().host, process_alive)) return fail(kBrowserInUse);
        // Whatever the system's reason, a profile that cannot be removed is reported as in use.
        if (!remove_tree(*dir)) return fail(kBrowserInUse);
    }

    const std::uint64_t time = now(app);
    account->deleted_at = time;
    account->updated_at = time;
    return save_accounts(app.services().data_dir, list->user_id, list->accounts);
}

Result<AccountList> list_accounts(const ApplicationHandle& app) {
    auto list = load_signed_in(app, AccountsAccess::read);
    if (!list) return fail(std::move(list.error()));
    return drop_deleted_accounts(std::move(list->accounts));
}

}  // namespace lanfan
