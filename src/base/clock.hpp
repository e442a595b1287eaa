#pragma once
// The system clock, injected so tests can set the time.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace lanfan {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
};

// A clock that shows a settable time; for tests and the test harness.
// Safe to read and set from several threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point t = {}) { set(t); }
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(ticks_.load()));
    }
    void set(std::chrono::system_clock::time_point t) { ticks_.store(t.time_since_epoch().count()); }
    void set_secs(std::int64_t secs) { set(std::chrono::system_clock::time_point(std::chrono::seconds(secs))); }

private:
    std::atomic<std::chrono::system_clock::rep> ticks_{0};
};

// Whole seconds since 1970-01-01 UTC; a clock before 1970 reads as 0.
std::uint64_t now_secs(const Clock& clock);

}  // namespace lanfan
