#pragma once
// Starting a thread without an exception: std::thread's constructor throws when the system has no
// thread to give, and callers that answer with a Result take that as a failure instead. Code that
// starts threads takes a ThreadStarter, so that a test can make a start fail. Where a thread needs a
// stack of a given size, run_on_thread_and_wait starts one with the system's own call.

#include <cstddef>
#include <functional>
#include <thread>

#include "base/result.hpp"

namespace lanfan {

// Starts a thread running `body`, or gives the system's description of why none could start.
using ThreadStarter = std::function<Result<std::thread>(std::function<void()> body)>;

// std::thread, its failure described as "<system message> (os error N)".
Result<std::thread> start_thread(std::function<void()> body);

// Runs `body` on a new thread with a stack of `stack_bytes` and waits until it has ended; or gives
// the system's description of why no thread could start ("<message> (os error N)"), and `body` has
// not run. `body` must let no exception escape: nothing on the new thread could catch it.
// thread_stack.cpp starts the thread with pthreads, win/thread_stack_win.cpp with CreateThread.
Result<void> run_on_thread_and_wait(std::size_t stack_bytes, const std::function<void()>& body);

// run_on_thread_and_wait, replaceable so that a test can make the start fail.
using WaitingThreadRunner = Result<void> (*)(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace lanfan
