#pragma once
// Where work that must not run on the caller's thread goes: the asynchronous commands, and
// background requests that answer no call.

#include <functional>

namespace lanfan {

class TaskRuntime {
public:
    virtual ~TaskRuntime() = default;
    // Starts the task on another thread and returns at once; the task's handle is not kept.
    virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace lanfan
