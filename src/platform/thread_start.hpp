#pragma once
// Starting a thread without an exception: std::thread's constructor throws when the system has no
// thread to give, and callers that answer with a Result take that as a failure instead. Code that
// starts threads takes a ThreadStarter, so that a test can make a start fail.

#include <functional>
#include <thread>

#include "base/result.hpp"

namespace lanfan {

// Starts a thread running `body`, or gives the system's description of why none could start.
using ThreadStarter = std::function<Result<std::thread>(std::function<void()> body)>;

// std::thread, its failure described as "<system message> (os error N)".
Result<std::thread> start_thread(std::function<void()> body);

}  // namespace lanfan
