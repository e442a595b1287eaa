#pragma once
// The Windows local data directory: the known folder for local application data.

#include "platform/data_dir.hpp"

namespace lanfan {

// FOLDERID_LocalAppData (SHGetKnownFolderPath) joined with the application identifier;
// "unknown path" when the folder cannot be found.
class KnownFolderDataDirResolver final : public DataDirResolver {
public:
    Result<std::filesystem::path> app_local_data_dir() const override;
};

}  // namespace lanfan
