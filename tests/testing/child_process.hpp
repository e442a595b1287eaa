#pragma once
// A child program of a test: started with its arguments (and an environment of the test's choice),
// its standard output read through a pipe line by line and its standard error read through a pipe,
// passed on to the test's own, or sent nowhere. Every wait has a limit; the program is ended
// (SIGTERM, then SIGKILL) and reaped when the object goes away.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanfan::testing {

// Where the child's standard error goes.
enum class ChildErrors {
    Pipe,     // read by the test: err(), wait_error_text()
    Inherit,  // the test's own standard error
    Discard,  // /dev/null
};

class ChildProcess {
public:
    // Starts argv[0] (a path) with the arguments, in this process's environment or in
    // `environment` alone. started() says whether it could be started.
    explicit ChildProcess(std::vector<std::string> argv, ChildErrors errors = ChildErrors::Pipe);
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment,
                 ChildErrors errors = ChildErrors::Pipe);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }

    // The next line of standard output that starts with `prefix` (without its line end); none
    // when the output ends or `limit` passes first. A last line without a line end counts once the
    // output has ended.
    std::optional<std::string> wait_line(std::string_view prefix, std::chrono::milliseconds limit);
    // The complete lines of standard output that arrived so far and were not yet taken.
    std::vector<std::string> take_lines();

    // Reads standard error until it holds `text`; false when it ends or `limit` passes first.
    bool wait_error_text(std::string_view text, std::chrono::milliseconds limit);
    // Standard error read so far.
    const std::string& err() const { return err_text_; }

    // Sends the signal to the program, while it runs.
    void signal(int number) const;
    // Waits until the program has ended, at most `limit`: its wait status, or none while it runs.
    // What it wrote until its end is read.
    std::optional<int> wait_for_end(std::chrono::milliseconds limit);
    // Its exit code (128 + the signal's number when a signal ended it); -1 when it still runs when
    // `limit` passes (it is then stopped).
    int wait_exit(std::chrono::milliseconds limit);
    // Whether the program has ended; does not wait.
    bool ended();
    // Ends the program: SIGTERM, and SIGKILL when it has not ended within ten seconds (the harness
    // waits up to three for its sign-outs).
    void stop();

private:
    ChildProcess(std::vector<std::string> argv, std::vector<std::string>* environment, ChildErrors errors);

    // Reads what the pipes have until `deadline`; false at the deadline or when both have ended.
    bool pump(std::chrono::steady_clock::time_point deadline);
    // Reaps the program when it has ended, waiting at most until `deadline`.
    bool reap(std::chrono::steady_clock::time_point deadline);

    bool started_ = false;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int status_ = 0;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
};

}  // namespace lanfan::testing
