#include "platform/win/known_folder.hpp"

#include <windows.h>
// shlobj.h needs the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

namespace lanfan {

Result<std::filesystem::path> KnownFolderDataDirResolver::app_local_data_dir() const {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::filesystem::path base;
    if (SUCCEEDED(result) && folder != nullptr) base = std::filesystem::path(folder);
    ::CoTaskMemFree(folder);
    if (base.empty()) return fail("unknown path");
    return base / kApplicationIdentifier;
}

}  // namespace lanfan
