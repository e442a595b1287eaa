#pragma once
// A process launcher that records every call and starts nothing; fails every call while a failure
// is set. Safe to use from several threads.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace lanfan::testing {

class RecordingLauncher final : public ProcessLauncher {
public:
    struct Call {
        std::filesystem::path exe;
        std::vector<std::string> args;
        friend bool operator==(const Call&, const Call&) = default;
    };

    Result<void> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{exe, args});
        if (failure_) return fail(*failure_);
        return {};
    }

    // The text every following call fails with; none lets calls succeed again.
    void set_failure(std::optional<std::string> failure_text) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure_text);
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::optional<std::string> failure_;
};

}  // namespace lanfan::testing
