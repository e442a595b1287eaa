#include "platform/win/known_folder.hpp"

#include <windows.h>
// shlobj.h needs the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include "base/win/owners.hpp"

namespace lanfan {

Result<std::filesystem::path> KnownFolderDataDirResolver::app_local_data_dir() const {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    // The path is the caller's to free, whether the call succeeded or not.
    const win::CoTaskMemory<wchar_t> owned(folder);
    std::filesystem::path base;
    if (SUCCEEDED(result) && owned) base = std::filesystem::path(owned.get());
    if (base.empty()) return fail("unknown path");
    return base / kApplicationIdentifier;
}

}  // namespace lanfan
