#pragma once
// A program that prints "listening on http://127.0.0.1:PORT" as its first line (the command
// harness, the development service), started with the given arguments and ended (SIGTERM) when
// the object goes away.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lanfan::testing {

class LoopbackProgram {
public:
    // Starts the program named by the environment variable `program_variable`; port() stays 0
    // when the variable is not set or the program does not say where it listens.
    LoopbackProgram(const char* program_variable, std::vector<std::string> args);
    ~LoopbackProgram();
    LoopbackProgram(const LoopbackProgram&) = delete;
    LoopbackProgram& operator=(const LoopbackProgram&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Sends the signal to the program (SIGTERM: what the tests' drivers send to end it).
    void signal(int number) const;
    // Waits until the program has ended, at most `limit`: its wait status, or none while it runs.
    std::optional<int> wait_for_end(std::chrono::milliseconds limit);
    // Whether the program has ended; does not wait.
    bool ended();

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace lanfan::testing
