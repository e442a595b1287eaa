#pragma once
// A count-down latch on a mutex and a condition variable. std::latch waits through atomic waits,
// which the MinGW build of GCC 12's library implements with wake-ups that can be lost, so a test
// run under Wine could hang; this one behaves the same on every system.
//
// Waits are bounded: a wait that is not released within its limit records a test failure naming
// what it waited for, so a stuck case fails where it stuck instead of running into the CTest
// time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace lanfan::testing {

// How long a test waits for another thread before it gives up.
inline constexpr std::chrono::seconds kLatchLimit{30};

class Latch {
public:
    explicit Latch(std::ptrdiff_t count) : count_(count) {}
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    void count_down(std::ptrdiff_t n = 1) {
        std::lock_guard lock(mutex_);
        count_ -= n;
        if (count_ <= 0) reached_.notify_all();
    }
    bool try_wait() const {
        std::lock_guard lock(mutex_);
        return count_ <= 0;
    }
    // Waits until the count reaches zero, at most `limit`; false when it did not.
    [[nodiscard]] bool wait_for(std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        return reached_.wait_for(lock, limit, [this] { return count_ <= 0; });
    }
    // Waits until the count reaches zero; when `limit` passes first, records a failure naming
    // `what` and gives false (the caller goes on or returns, as its case allows).
    bool wait(std::string_view what, std::chrono::milliseconds limit = kLatchLimit) const {
        if (wait_for(limit)) return true;
        ADD_FAILURE() << "gave up after " << std::chrono::duration_cast<std::chrono::seconds>(limit).count()
                      << " s waiting for " << what;
        return false;
    }
    bool arrive_and_wait(std::string_view what, std::chrono::milliseconds limit = kLatchLimit) {
        count_down();
        return wait(what, limit);
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable reached_;
    std::ptrdiff_t count_;
};

}  // namespace lanfan::testing
