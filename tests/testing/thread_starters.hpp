#pragma once
// Thread starters for code that takes a ThreadStarter: one that runs out of threads.

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

#include "base/os_error.hpp"
#include "platform/thread_start.hpp"

namespace lanfan::testing {

// A starter that starts `allowed` threads and then fails as the system does when it has no more.
inline ThreadStarter limited_starter(std::shared_ptr<std::atomic<int>> allowed) {
    return [allowed](std::function<void()> body) -> Result<std::thread> {
        if (allowed->fetch_sub(1) <= 0) return fail(os_error_text(EAGAIN));
        return start_thread(std::move(body));
    };
}

}  // namespace lanfan::testing
