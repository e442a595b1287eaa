#pragma once
// Where the application keeps its local data: the per-user data directory joined with the
// application identifier. Resolving gives the path only; callers create it.

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "platform/environment.hpp"

namespace lanfan {

// The application identifier, also the last component of the local data directory.
inline constexpr const char* kApplicationIdentifier = "com.lanfan.steward";

class DataDirResolver {
public:
    virtual ~DataDirResolver() = default;
    // The application's local data directory (not created), or the failure text
    // ("unknown path" when the per-user data folder cannot be determined).
    virtual Result<std::filesystem::path> app_local_data_dir() const = 0;
};

// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share (HOME set and absolute),
// joined with the application identifier. Read from the environment at each call.
class XdgDataDirResolver final : public DataDirResolver {
public:
    explicit XdgDataDirResolver(const Environment& environment) : environment_(environment) {}
    Result<std::filesystem::path> app_local_data_dir() const override;

private:
    const Environment& environment_;
};

// Always the same answer; for tests and the test harness.
class FixedDataDirResolver final : public DataDirResolver {
public:
    explicit FixedDataDirResolver(std::filesystem::path dir) : answer_(std::move(dir)) {}
    // A resolver that cannot determine the directory and gives `failure_text`.
    static FixedDataDirResolver unknown(std::string failure_text = "unknown path") {
        return FixedDataDirResolver(Unknown{}, std::move(failure_text));
    }
    Result<std::filesystem::path> app_local_data_dir() const override { return answer_; }

private:
    struct Unknown {};
    FixedDataDirResolver(Unknown, std::string failure_text) : answer_(fail(std::move(failure_text))) {}
    Result<std::filesystem::path> answer_;
};

}  // namespace lanfan
