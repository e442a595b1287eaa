// Lock files on Windows: the file is opened so that other processes can open it too, and its first
// byte is locked exclusively with LockFileEx. Closing the handle drops the lock, and the system
// drops it when the process ends.

#include "platform/file_lock.hpp"

#include <windows.h>

#include "base/os_error.hpp"
#include "base/win/owners.hpp"
#include "platform/win/files_win.hpp"

namespace lanfan {

// Closing the handle drops the lock.
struct FileLock::Held {
    win::FileHandle handle;
};

FileLock::FileLock() noexcept = default;
FileLock::FileLock(std::unique_ptr<Held> held) noexcept : held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

namespace {

std::unexpected<LockFailure> lock_failure(DWORD error) {
    return std::unexpected(LockFailure{os_error_text(static_cast<int>(error)), error == ERROR_WRITE_PROTECT});
}

}  // namespace

std::expected<FileLock, LockFailure> lock_file(const std::filesystem::path& path) {
    // A link in the lock file's place is opened as itself, never followed to its target.
    win::FileHandle handle(::CreateFileW(win::extended_length_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return lock_failure(::GetLastError());
    OVERLAPPED whole{};
    if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) return lock_failure(::GetLastError());
    return FileLock(std::make_unique<FileLock::Held>(std::move(handle)));
}

}  // namespace lanfan
