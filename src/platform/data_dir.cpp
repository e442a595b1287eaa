#include "platform/data_dir.hpp"

namespace lanfan {

Result<std::filesystem::path> XdgDataDirResolver::app_local_data_dir() const {
    if (auto xdg = environment_.get("XDG_DATA_HOME"); xdg && !xdg->empty()) {
        std::filesystem::path base(*xdg);
        // A relative value is invalid and ignored, as the base-directory convention says.
        if (base.is_absolute()) return base / kApplicationIdentifier;
    }
    if (auto home = environment_.get("HOME"); home && !home->empty()) {
        std::filesystem::path base(*home);
        if (base.is_absolute()) return base / ".local" / "share" / kApplicationIdentifier;
    }
    return fail("unknown path");
}

}  // namespace lanfan
