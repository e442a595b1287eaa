// Lock files on Windows: the file is opened so that other processes can open it too, and its first
// byte is locked exclusively with LockFileEx. Closing the handle drops the lock, and the system
// drops it when the process ends.

#include "platform/file_lock.hpp"

#include <windows.h>

#include "base/os_error.hpp"
#include "platform/win/files_win.hpp"

namespace lanfan {

void FileLock::release() {
    if (handle_ == kNone) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNone;
}

namespace {

std::unexpected<LockFailure> lock_failure(DWORD error) {
    return std::unexpected(LockFailure{os_error_text(static_cast<int>(error)), error == ERROR_WRITE_PROTECT});
}

}  // namespace

std::expected<FileLock, LockFailure> lock_file(const std::filesystem::path& path) {
    // A link in the lock file's place is opened as itself, never followed to its target.
    HANDLE handle = ::CreateFileW(win::extended_length_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lock_failure(::GetLastError());
    FileLock lock(reinterpret_cast<std::intptr_t>(handle));  // closes the handle on every way out
    OVERLAPPED whole{};
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) return lock_failure(::GetLastError());
    return lock;
}

}  // namespace lanfan
