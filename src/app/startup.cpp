#include "app/startup.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/os_error.hpp"

namespace lanfan {

void fatal_startup(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fflush(stdout);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::_Exit(kStartupFailureExitCode);
}

std::string startup_failure_text(std::string_view head, std::string_view description) {
    std::string out(head);
    out += ": ";
    out += description;
    return out;
}

namespace {

void* thread_main(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

Result<void> run_on_config_thread(const std::function<void()>& work, ThreadCreateFn create) {
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err == 0) err = pthread_attr_setstacksize(&attr, kConfigThreadStackBytes);
    pthread_t thread{};
    if (err == 0) err = create(&thread, &attr, &thread_main, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    if (err != 0) return fail(startup_failure_text(kThreadCreateFailed, os_error_text(err)));
    pthread_join(thread, nullptr);
    return {};
}

std::unique_ptr<ThreadPool> start_task_runtime(std::size_t workers, ThreadStarter starter) {
    auto pool = ThreadPool::create(workers, std::move(starter));
    if (!pool) fatal_startup(startup_failure_text(kShellBuildFailed, pool.error()));
    return std::move(*pool);
}

}  // namespace lanfan
