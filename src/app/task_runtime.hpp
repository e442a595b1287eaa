#pragma once
// Worker threads for the asynchronous commands. Tasks never run on the caller's thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lanfan {

class TaskRuntime {
public:
    virtual ~TaskRuntime() = default;
    // Starts the task on a worker and returns at once; the task's handle is not kept.
    virtual void spawn(std::function<void()> task) = 0;
};

// A fixed pool of worker threads; the destructor finishes the queued tasks and joins.
class ThreadPool final : public TaskRuntime {
public:
    explicit ThreadPool(std::size_t workers);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void spawn(std::function<void()> task) override;

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lanfan
