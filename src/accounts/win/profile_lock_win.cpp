// The Windows check: a running Chromium-family browser keeps the file `lockfile` in its user-data
// directory open for writing, shared for reading only, and deletes it when it ends. Opening that
// file for deletion without sharing fails with a sharing violation exactly while some process
// holds it; one left behind by a browser that crashed opens.

#include "accounts/profile_lock.hpp"

#include <windows.h>

#include "base/win/owners.hpp"
#include "platform/win/files_win.hpp"

namespace lanfan {

bool profile_in_use(const std::filesystem::path& profile, const HostNameSource&, const ProcessLiveness&) {
    const std::filesystem::path lockfile = profile / L"lockfile";
    const win::FileHandle handle(::CreateFileW(win::extended_length_path(lockfile).c_str(), DELETE, 0, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr));
    if (handle) return false;
    // Absent, or kept from us for another reason: no browser says it runs there.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace lanfan
