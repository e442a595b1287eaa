#pragma once
// The single entry through which every page command reaches the backend.

#include "app/command.hpp"
#include "app/task_runtime.hpp"

namespace lanfan {

class Dispatcher {
public:
    explicit Dispatcher(TaskRuntime& tasks) : tasks_(tasks) {}

    // True when the name is one of the page commands: the call is then answered (local command,
    // before this returns) or will be answered by its task. False: the call was released
    // unanswered and the shell answers "Command {name} not found".
    bool dispatch_command(CommandCall call);

private:
    TaskRuntime& tasks_;
};

}  // namespace lanfan
