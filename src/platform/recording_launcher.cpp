#include "platform/process.hpp"

namespace lanfan {

Result<void> RecordingLauncher::spawn_detached(const std::filesystem::path& exe,
                                               const std::vector<std::string>& args) {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{exe, args});
    if (failure_) return fail(*failure_);
    return {};
}

void RecordingLauncher::set_failure(std::optional<std::string> failure_text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure_text);
}

std::vector<RecordingLauncher::Call> RecordingLauncher::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace lanfan
