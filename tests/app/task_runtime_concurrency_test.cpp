// The worker pool of the asynchronous commands: tasks that wait hold up no other task, threads
// started for them end with their work, and a pool that cannot start says why.

#include "app/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <system_error>

#include "base/os_error.hpp"

namespace lanfan {
namespace {

std::size_t thread_count() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Waits until the process has at most `count` threads; gives the last count.
std::size_t wait_for_threads_at_most(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t now = thread_count();
    while (now > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = thread_count();
    }
    return now;
}

TEST(ThreadPoolConcurrency, WaitingTasksHoldUpNoOtherAndTheirThreadsEnd) {
    constexpr int kWaiting = 12;
    const std::size_t before = thread_count();
    {
        ThreadPool pool(2);
        EXPECT_EQ(thread_count(), before + 2);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            std::latch all_waiting(kWaiting);
            std::latch release(1);
            for (int i = 0; i < kWaiting; ++i) {
                pool.spawn([&] {
                    all_waiting.count_down();
                    release.wait();
                });
            }
            // All of them run at once, though the pool has two workers...
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!all_waiting.try_wait() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(all_waiting.try_wait()) << "the waiting tasks did not all start";
            // ...and one more still runs.
            std::promise<void> ran;
            auto done = ran.get_future();
            pool.spawn([&] { ran.set_value(); });
            EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            release.count_down();
            // The threads started for the waiting tasks end with them; the workers stay.
            EXPECT_EQ(wait_for_threads_at_most(before + 2), before + 2);
        }
    }
    EXPECT_EQ(thread_count(), before);
}

TEST(ThreadPoolConcurrency, QueuedTasksRunBeforeThePoolIsGone) {
    std::atomic<int> ran{0};
    {
        ThreadPool pool(1);
        std::latch started(1);
        std::latch release(1);
        pool.spawn([&] {
            started.count_down();
            release.wait();
            ++ran;
        });
        started.wait();
        // Queued behind the busy worker or on threads of their own; one spawns another.
        for (int i = 0; i < 20; ++i) pool.spawn([&] { ++ran; });
        pool.spawn([&] { pool.spawn([&] { ++ran; }); });
        release.count_down();
    }
    EXPECT_EQ(ran.load(), 22);
}

// A starter that starts `allowed` threads and then fails as the system does when it has no more.
ThreadStarter limited_starter(std::shared_ptr<std::atomic<int>> allowed) {
    return [allowed](std::function<void()> body) -> Result<std::thread> {
        if (allowed->fetch_sub(1) <= 0) return fail(os_error_text(EAGAIN));
        return start_thread(std::move(body));
    };
}

TEST(ThreadPoolConcurrency, APoolThatCannotStartSaysWhy) {
    auto pool = ThreadPool::create(4, limited_starter(std::make_shared<std::atomic<int>>(2)));
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error(), "Resource temporarily unavailable (os error 11)");
}

TEST(ThreadPoolConcurrency, ATaskWithoutAThreadOfItsOwnWaitsForAWorker) {
    auto pool = ThreadPool::create(1, limited_starter(std::make_shared<std::atomic<int>>(1)));
    ASSERT_TRUE(pool) << pool.error();
    std::latch started(1);
    std::latch release(1);
    (*pool)->spawn([&] {
        started.count_down();
        release.wait();
    });
    started.wait();
    std::promise<void> ran;
    auto done = ran.get_future();
    (*pool)->spawn([&] { ran.set_value(); });  // no extra thread can start
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.count_down();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
}  // namespace lanfan
