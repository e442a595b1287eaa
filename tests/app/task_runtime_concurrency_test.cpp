// The worker pool of the asynchronous commands: tasks that wait hold up no other task, threads
// started for them end with their work, and a pool that cannot start says why.

#include "app/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <system_error>

#include "testing/latch.hpp"
#include "testing/skip.hpp"
#include "testing/thread_starters.hpp"

namespace lanfan {
namespace {

using testing::limited_starter;

// Starts threads as the pool's default does and counts those whose body has not returned yet.
struct CountingStarter {
    std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);

    ThreadStarter starter() const {
        return [live = live](std::function<void()> body) -> Result<std::thread> {
            ++*live;
            auto thread = start_thread([live, body = std::move(body)] {
                body();
                --*live;
            });
            if (!thread) --*live;
            return thread;
        };
    }

    // Waits until at most `count` threads are left; gives the last count.
    int wait_until_at_most(int count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (live->load() > count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return live->load();
    }
};

TEST(ThreadPoolConcurrency, WaitingTasksHoldUpNoOtherAndTheirThreadsEnd) {
    constexpr int kWaiting = 12;
    constexpr int kRounds = 2;
    CountingStarter threads;
    // The tasks' latches outlive the pool: a task may still be leaving wait() when it is released.
    std::deque<testing::Latch> all_waiting;
    std::deque<testing::Latch> release;
    {
        auto pool = ThreadPool::create(2, threads.starter());
        ASSERT_TRUE(pool) << pool.error();
        EXPECT_EQ(threads.live->load(), 2);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            testing::Latch& waiting = all_waiting.emplace_back(kWaiting);
            testing::Latch& go = release.emplace_back(1);
            for (int i = 0; i < kWaiting; ++i) {
                (*pool)->spawn([&waiting, &go] {
                    waiting.count_down();
                    go.wait("the waiting tasks to be released");
                });
            }
            // All of them run at once, though the pool has two workers...
            EXPECT_TRUE(waiting.wait_for(testing::kLatchLimit)) << "the waiting tasks did not all start";
            // ...and one more still runs.
            auto ran = std::make_shared<std::promise<void>>();
            auto done = ran->get_future();
            (*pool)->spawn([ran] { ran->set_value(); });
            EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            go.count_down();
            // The threads started for the waiting tasks end with them; the workers stay.
            EXPECT_EQ(threads.wait_until_at_most(2), 2);
        }
    }
    EXPECT_EQ(threads.live->load(), 0);
}

TEST(ThreadPoolConcurrency, QueuedTasksRunBeforeThePoolIsGone) {
    std::atomic<int> ran{0};
    testing::Latch started(1);
    testing::Latch release(1);
    {
        ThreadPool pool(1);
        pool.spawn([&] {
            started.count_down();
            release.wait("the busy task to be released");
            ++ran;
        });
        started.wait("the busy task to start");
        // Queued behind the busy worker or on threads of their own; one spawns another.
        for (int i = 0; i < 20; ++i) pool.spawn([&] { ++ran; });
        pool.spawn([&] { pool.spawn([&] { ++ran; }); });
        release.count_down();
    }
    EXPECT_EQ(ran.load(), 22);
}

TEST(ThreadPoolConcurrency, APoolThatCannotStartSaysWhy) {
    LANFAN_SKIP_ON_WINDOWS("a POSIX errno given to the system's error text, which on Windows reads a Windows code");
    auto pool = ThreadPool::create(4, limited_starter(std::make_shared<std::atomic<int>>(2)));
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error(), "Resource temporarily unavailable (os error 11)");
}

TEST(ThreadPoolConcurrency, ATaskWithoutAThreadOfItsOwnWaitsForAWorker) {
    testing::Latch started(1);
    testing::Latch release(1);
    auto pool = ThreadPool::create(1, limited_starter(std::make_shared<std::atomic<int>>(1)));
    ASSERT_TRUE(pool) << pool.error();
    (*pool)->spawn([&] {
        started.count_down();
        release.wait("the worker's task to be released");
    });
    started.wait("the worker's task to start");
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    (*pool)->spawn([ran] { ran->set_value(); });  // no extra thread can start
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.count_down();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
}  // namespace lanfan
