#include "accounts/local_data.hpp"

#include "base/text.hpp"
#include "json/writer.hpp"
#include "platform/data_dir.hpp"
#include "platform/files.hpp"

namespace lanfan {

namespace {

constexpr const char* kLegacyAccountsFile = "accounts.json";
constexpr const char* kLegacyOwnerFile = "legacy-account-owner.txt";
// Held across an adoption: the owner file is shared by every user of the data directory, whose
// own locks do not exclude each other.
constexpr const char* kLegacyOwnerLockFile = "legacy-account-owner.lock";

// At least 16 characters, each an ASCII letter, digit or "-".
bool is_valid_user_id(std::string_view user_id) { return user_id.size() >= 16 && is_ascii_id_text(user_id); }

// The user's own file has not been made yet: takes over the legacy list when the owner file is
// absent or names this user. A copy goes through the temporary file, so that a crash part-way
// never leaves the user a truncated list.
Result<void> adopt_legacy_accounts(const std::filesystem::path& data_dir, const std::filesystem::path& accounts_file,
                                   std::string_view user_id) {
    const auto legacy = data_dir / kLegacyAccountsFile;
    if (!path_exists(legacy)) return {};
    auto lock = lock_file(data_dir / kLegacyOwnerLockFile);
    if (!lock) return fail("无法绑定现有本机账号：" + lock.error().description);
    const auto owner_file = data_dir / kLegacyOwnerFile;
    if (path_exists(owner_file)) {
        std::string owner;
        if (auto text = read_file(owner_file); text && is_valid_utf8(*text)) owner = trim_text(*text);
        if (owner != user_id) return {};
    }
    auto content = read_file(legacy);
    if (!content) return fail("无法绑定现有本机账号：" + content.error());
    if (auto copied = replace_file(accounts_file, temporary_path(accounts_file), *content); !copied) {
        return fail("无法绑定现有本机账号：" + copied.error().description);
    }
    if (auto written = replace_file(owner_file, temporary_path(owner_file), user_id); !written) {
        return fail("无法记录本机账号归属：" + written.error().description);
    }
    return {};
}

}  // namespace

Result<std::filesystem::path> local_data_dir(const DataDirResolver& data_dir) {
    auto dir = data_dir.app_local_data_dir();
    if (!dir) return fail("无法确定本机数据目录：" + dir.error());
    if (auto created = create_directory_tree(*dir); !created) {
        return fail("无法创建本机数据目录：" + created.error());
    }
    return dir;
}

Result<std::filesystem::path> accounts_file_path(const DataDirResolver& data_dir, std::string_view user_id) {
    auto dir = local_data_dir(data_dir);
    if (!dir) return dir;
    if (!is_valid_user_id(user_id)) return fail("岚帆账号标识无效。");
    return *dir / ("accounts-" + std::string(user_id) + ".json");
}

Result<AccountsLock> lock_accounts(const DataDirResolver& data_dir, KeyedMutex& locks, std::string_view user_id,
                                   AccountsAccess access) {
    auto file = accounts_file_path(data_dir, user_id);
    if (!file) return fail(std::move(file.error()));
    auto lock_path = *file;
    lock_path += ".lock";
    AccountsLock lock;
    lock.in_process = locks.lock(user_id);
    auto held = lock_file(lock_path);
    if (held) {
        lock.across_processes = std::move(*held);
    } else if (!(access == AccountsAccess::read && held.error().read_only_medium)) {
        return fail("无法读取账号列表：" + held.error().description);
    }
    return lock;
}

Result<AccountList> load_accounts(const DataDirResolver& data_dir, std::string_view user_id) {
    auto dir = local_data_dir(data_dir);
    if (!dir) return fail(std::move(dir.error()));
    auto own_file = accounts_file_path(data_dir, user_id);
    if (!own_file) return fail(std::move(own_file.error()));
    if (!path_exists(*own_file)) {
        if (auto adopted = adopt_legacy_accounts(*dir, *own_file, user_id); !adopted) {
            return fail(std::move(adopted.error()));
        }
    }

    auto file = accounts_file_path(data_dir, user_id);
    if (!file) return fail(std::move(file.error()));
    if (!path_exists(*file)) return AccountList{};
    auto bytes = read_file(*file);
    if (!bytes) return fail("无法读取账号列表：" + bytes.error());
    auto accounts = parse_account_list_text(*bytes);
    if (!accounts) return fail("账号列表格式损坏：" + accounts.error());

    // Records from before update times were kept take their creation time.
    bool repaired = false;
    for (auto& account : *accounts) {
        if (account.updated_at == 0) {
            account.updated_at = account.created_at;
            repaired = true;
        }
    }
    if (repaired) {
        if (auto saved = save_accounts(data_dir, user_id, *accounts); !saved) return fail(std::move(saved.error()));
    }
    return accounts;
}

Result<void> save_accounts(const DataDirResolver& data_dir, std::string_view user_id, const AccountList& accounts) {
    auto file = accounts_file_path(data_dir, user_id);
    if (!file) return fail(std::move(file.error()));
    std::string text;
    serialize_account_list_pretty(text, accounts);
    if (auto replaced = replace_file(*file, temporary_path(*file), text); !replaced) {
        const auto& failure = replaced.error();
        const char* head = failure.step == ReplaceStep::write_temporary ? "无法保存账号列表：" : "无法完成账号保存：";
        return fail(head + failure.description);
    }
    return {};
}

AccountList drop_deleted_accounts(AccountList accounts) {
    std::erase_if(accounts, [](const Account& account) { return account.deleted_at.has_value(); });
    return accounts;
}

Result<std::string> local_data_path(const DataDirResolver& data_dir) {
    auto dir = local_data_dir(data_dir);
    if (!dir) return fail(std::move(dir.error()));
    std::string reply;
    json::write_string(reply, dir->string());
    return reply;
}

}  // namespace lanfan
