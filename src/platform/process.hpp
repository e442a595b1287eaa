#pragma once
// Starting other programs that live on by themselves (the browsers): never waited for, never
// stopped, not bound to this program's life.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lanfan {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts `exe` with exactly `args` (argv[0] is the executable's path) in the program's
    // environment and current directory, and returns without waiting for it. Failure: the
    // operating system's description of the error that kept the program from starting.
    virtual Result<void> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args) = 0;
};

// Whether a process with this id runs on this machine (one this user may not signal counts). An id
// out of the system's range, zero or negative names none: it must not wrap around to one that
// happens to be alive.
bool process_alive(std::int64_t pid);

// posix_spawn through a short-lived intermediate process: the started program is re-parented at
// once (no zombie is left, no wait is needed), runs in its own session with default signal
// handling and an empty signal mask, and a failure to execute it is still reported here. It gets
// standard input, output and error and no other descriptor of this program.
class PosixSpawnLauncher final : public ProcessLauncher {
public:
    Result<void> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args) override;
};

}  // namespace lanfan
