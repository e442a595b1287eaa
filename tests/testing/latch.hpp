#pragma once
// A count-down latch on a mutex and a condition variable. std::latch waits through atomic waits,
// which the MinGW build of GCC 12's library implements with wake-ups that can be lost, so a test
// run under Wine could hang; this one behaves the same on every system.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace lanfan::testing {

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
    void wait() const {
        std::unique_lock lock(mutex_);
        reached_.wait(lock, [this] { return count_ <= 0; });
    }
    void arrive_and_wait(std::ptrdiff_t n = 1) {
        count_down(n);
        wait();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable reached_;
    std::ptrdiff_t count_;
};

}  // namespace lanfan::testing
