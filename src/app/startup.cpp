#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/barrier.hpp"
#include "base/os_error.hpp"
#include "platform/standard_error.hpp"

namespace lanfan {

void fatal_startup(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fflush(stdout);
    write_standard_error(line);
    std::_Exit(kStartupFailureExitCode);
}

std::string startup_failure_text(std::string_view head, std::string_view description) {
    std::string out(head);
    out += ": ";
    out += description;
    return out;
}

Result<void> run_on_config_thread(const std::function<void()>& work, WaitingThreadRunner run) {
    // The configuration thread's body: a failure that escapes the work has no caller to go to
    // and ends start-up.
    const std::function<void()> body = [&work]() noexcept {
        if (auto failure = catch_all([&work] { work(); })) {
            fatal_startup(startup_failure_text(kConfigBuildFailed, *failure));
        }
    };
    auto done = run(kConfigThreadStackBytes, body);
    if (!done) return fail(startup_failure_text(kThreadCreateFailed, done.error()));
    return {};
}

std::unique_ptr<ThreadPool> start_task_runtime(std::size_t workers, ThreadStarter starter) {
    auto pool = ThreadPool::create(workers, std::move(starter));
    if (!pool) fatal_startup(startup_failure_text(kShellBuildFailed, pool.error()));
    return std::move(*pool);
}

}  // namespace lanfan
