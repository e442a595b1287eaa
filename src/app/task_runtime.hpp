#pragma once
// Worker threads for the asynchronous commands. Tasks never run on the caller's thread, and a
// task that waits (a request to a service that does not answer) never holds up another: when
// every worker is busy, a task gets a thread of its own that ends with the work there is.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "platform/task_runtime.hpp"
#include "platform/thread_start.hpp"

namespace lanfan {

// `workers` threads wait for tasks for the pool's whole life. A task spawned while none of them
// is free gets an extra thread at once; an extra thread runs what is queued and ends when the
// queue is empty. A task for which no thread can be started waits for the next free one. The
// destructor runs the queued tasks and waits for every thread to end.
class ThreadPool final : public TaskRuntime {
public:
    // The pool, or the description of why its workers could not be started.
    static Result<std::unique_ptr<ThreadPool>> create(std::size_t workers, ThreadStarter starter = start_thread);
    // As create; throws std::runtime_error with the description.
    explicit ThreadPool(std::size_t workers);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void spawn(std::function<void()> task) override;

private:
    explicit ThreadPool(ThreadStarter starter) : starter_(std::move(starter)) {}
    Result<void> start_workers(std::size_t workers);
    void shut_down();
    void work();
    void work_extra(std::list<std::thread>::iterator self);
    // Runs one task; one that throws ends the process (see fatal_startup).
    static void run_task(std::function<void()>& task) noexcept;

    ThreadStarter starter_;
    std::mutex mutex_;
    std::condition_variable ready_;  // a task was queued, or the pool stops
    std::condition_variable ended_;  // an extra thread has ended
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;  // workers waiting for a task
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::list<std::thread> extras_;      // running extra threads
    std::vector<std::thread> finished_;  // extra threads that have ended, still to be joined
};

}  // namespace lanfan
