#include "app/task_runtime.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

#include "app/startup.hpp"
#include "base/barrier.hpp"

namespace lanfan {

Result<std::unique_ptr<ThreadPool>> ThreadPool::create(std::size_t workers, ThreadStarter starter) {
    std::unique_ptr<ThreadPool> pool(new ThreadPool(std::move(starter)));
    if (auto started = pool->start_workers(workers); !started) return fail(std::move(started.error()));
    return pool;
}

ThreadPool::ThreadPool(std::size_t workers) : starter_(start_thread) {
    if (auto started = start_workers(workers); !started) {
        shut_down();
        throw std::runtime_error(started.error());
    }
}

ThreadPool::~ThreadPool() { shut_down(); }

Result<void> ThreadPool::start_workers(std::size_t workers) {
    if (workers == 0) workers = 1;
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        auto thread = starter_([this] { work(); });
        if (!thread) return fail(std::move(thread.error()));
        workers_.push_back(std::move(*thread));
    }
    return {};
}

void ThreadPool::shut_down() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    ready_.notify_all();
    lock.unlock();
    for (auto& t : workers_) t.join();
    workers_.clear();
    lock.lock();
    ended_.wait(lock, [this] { return extras_.empty(); });
    std::vector<std::thread> finished;
    finished.swap(finished_);
    lock.unlock();
    for (auto& t : finished) t.join();
}

void ThreadPool::spawn(std::function<void()> task) {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        finished.swap(finished_);
        if (idle_ >= queue_.size()) {
            // A waiting worker takes it.
            ready_.notify_one();
        } else {
            // Every worker is busy: the task gets a thread of its own. The new thread waits for
            // this lock before it looks at its place in the list.
            auto self = extras_.emplace(extras_.end());
            auto thread = starter_([this, self] { work_extra(self); });
            if (thread) {
                *self = std::move(*thread);
            } else {
                extras_.erase(self);  // the task waits for the next free thread
            }
        }
    }
    // Threads that ended are joined here, outside the lock; their join does not wait.
    for (auto& t : finished) t.join();
}

void ThreadPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (queue_.empty()) return;  // stopping and drained
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        run_task(task);
    }
}

void ThreadPool::work_extra(std::list<std::thread>::iterator self) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                finished_.push_back(std::move(*self));
                extras_.erase(self);
                ended_.notify_all();
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        run_task(task);
    }
}

void ThreadPool::run_task(std::function<void()>& task) noexcept {
    // A task answers its own call; one that throws has lost its call, and this thread, a thread
    // entry point, has no caller to hand the failure to.
    if (auto failure = catch_all([&task] {
            task();
            task = nullptr;  // what the task holds is released here, inside the barrier
        })) {
        fatal_startup(startup_failure_text(kTaskFailed, *failure));
    }
}

}  // namespace lanfan
