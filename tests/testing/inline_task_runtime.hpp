#pragma once
// A task runtime that runs each task on the caller's thread before spawn returns, for tests and
// benchmarks where a background request is wanted done by the time the call that started it
// answers.

#include <functional>

#include "platform/task_runtime.hpp"

namespace lanfan::testing {

class InlineTaskRuntime final : public TaskRuntime {
public:
    void spawn(std::function<void()> task) override { task(); }
};

}  // namespace lanfan::testing
