#pragma once
// The local data directory and the per-user accounts file.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "accounts/account.hpp"
#include "base/keyed_mutex.hpp"
#include "base/result.hpp"
#include "platform/data_dir.hpp"
#include "platform/file_lock.hpp"

namespace lanfan {

// The application's local data directory, created with all missing parents.
Result<std::filesystem::path> local_data_dir(const DataDirResolver& data_dir);

// The user's accounts file ("accounts-<user id>.json" in the local data directory).
Result<std::filesystem::path> accounts_file_path(const DataDirResolver& data_dir, std::string_view user_id);

// The right to load, change and save one user's accounts file: the user's lock of this process
// (`locks`, one set per process), then the lock file "accounts-<user id>.json.lock" beside the
// accounts file, which every process on the same data directory takes. Hold it from the load to
// the save that ends the change, and never across a network request.
struct AccountsLock {
    std::unique_lock<std::mutex> in_process;
    FileLock across_processes;  // released first (members go in reverse order)
};

// What the holder of the user's lock does with the list.
enum class AccountsAccess {
    change,  // loads, changes and saves it
    read,    // only loads it
};

// Waits for the user's lock. Failure: the message of accounts_file_path, or "无法读取账号列表："
// and the system's description when the lock file cannot be opened or locked. A reader goes on
// without the lock file where its medium takes no writes (a read-only file system): nobody can
// replace the list there, and a save never leaves a partly written one to read.
Result<AccountsLock> lock_accounts(const DataDirResolver& data_dir, KeyedMutex& locks, std::string_view user_id,
                                   AccountsAccess access = AccountsAccess::change);

// The user's account list in file order, deleted records included (adopts the legacy file and
// repairs missing update times as needed).
Result<AccountList> load_accounts(const DataDirResolver& data_dir, std::string_view user_id);

// Replaces the user's accounts file with the list, crash-safe (temporary file, then rename).
Result<void> save_accounts(const DataDirResolver& data_dir, std::string_view user_id, const AccountList& accounts);

// The records whose deletedAt is none, in their order.
AccountList drop_deleted_accounts(AccountList accounts);

// The page command `local_data_path`: the local data directory (created when missing) as a JSON
// string, or the message of local_data_dir.
Result<std::string> local_data_path(const DataDirResolver& data_dir);

}  // namespace lanfan
