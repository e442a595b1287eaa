#include <pthread.h>

#include "base/os_error.hpp"
#include "platform/thread_start.hpp"

namespace lanfan {

namespace {

// The thread's entry, called by the C library.
void* run_body(void* arg) noexcept {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

Result<void> run_on_thread_and_wait(std::size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err != 0) return fail(os_error_text(err));
    err = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (err == 0) err = pthread_create(&thread, &attr, &run_body, const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attr);
    if (err != 0) return fail(os_error_text(err));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace lanfan
