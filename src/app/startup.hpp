#pragma once
// The pieces of start-up that need no window system: the configuration thread with its 8 MiB
// stack, the task runtime, and the fatal start-up failures (text on standard error, exit code 101).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/task_runtime.hpp"
#include "base/result.hpp"
#include "platform/thread_start.hpp"

namespace lanfan {

inline constexpr int kStartupFailureExitCode = 101;
inline constexpr std::size_t kConfigThreadStackBytes = 8 * 1024 * 1024;

inline constexpr std::string_view kThreadCreateFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kShellBuildFailed = "岚帆管家启动失败";
inline constexpr std::string_view kSetupFailed = "Failed to setup app";
inline constexpr std::string_view kConfigBuildFailed =
    "failed to create the generated application context while starting";
// A task of the task runtime let a failure escape: nothing is left that could answer its call.
inline constexpr std::string_view kTaskFailed = "a task ended with an uncaught failure";

// Writes "<text>\n" to standard error and ends the process at once with exit code 101. Used for
// failures of the start-up and for a task that let a failure escape (nothing could answer its call).
[[noreturn]] void fatal_startup(std::string_view text);

// "<head>: <description>", the form of every start-up failure with a cause.
std::string startup_failure_text(std::string_view head, std::string_view description);

// Runs `work` on a new thread with an 8 MiB stack (through `run`) and waits for it. Fails with
// "unable to create thread with 8MiB stack: <system error>" when the thread cannot be created. A
// failure that escapes `work` ends the process through fatal_startup.
Result<void> run_on_config_thread(const std::function<void()>& work,
                                  WaitingThreadRunner run = &run_on_thread_and_wait);

// The task runtime of the asynchronous commands with its `workers` threads. One that cannot be
// started ends start-up: "岚帆管家启动失败: <system error>" on standard error, exit code 101.
std::unique_ptr<ThreadPool> start_task_runtime(std::size_t workers, ThreadStarter starter = start_thread);

}  // namespace lanfan
