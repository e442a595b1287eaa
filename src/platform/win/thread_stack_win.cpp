#include <windows.h>

#include "base/os_error.hpp"
#include "base/win/owners.hpp"
#include "platform/thread_start.hpp"

namespace lanfan {

namespace {

// The thread's entry, called by the system.
DWORD WINAPI run_body(LPVOID arg) noexcept {
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
}

}  // namespace

Result<void> run_on_thread_and_wait(std::size_t stack_bytes, const std::function<void()>& body) {
    // The size is the stack's reserve, as a thread of the POSIX layer gets its whole stack.
    const win::Handle thread(::CreateThread(nullptr, stack_bytes, &run_body,
                                            const_cast<std::function<void()>*>(&body),
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) return fail(os_error_text(static_cast<int>(::GetLastError())));
    ::WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

}  // namespace lanfan
