#pragma once
// A program that prints "listening on http://127.0.0.1:PORT" as its first line (the command
// harness, the development service), started with the given arguments and ended (SIGTERM) when
// the object goes away.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testing/child_process.hpp"

namespace lanfan::testing {

class LoopbackProgram {
public:
    // Starts the program named by the environment variable `program_variable`; port() stays 0
    // when the variable is not set or the program does not say where it listens within a minute.
    // Its standard error goes where `errors` says.
    LoopbackProgram(const char* program_variable, std::vector<std::string> args,
                    ChildErrors errors = ChildErrors::Inherit);

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Sends the signal to the program (SIGTERM: what the tests' drivers send to end it).
    void signal(int number) const { child_.signal(number); }
    // Waits until the program has ended, at most `limit`: its wait status, or none while it runs.
    std::optional<int> wait_for_end(std::chrono::milliseconds limit) { return child_.wait_for_end(limit); }
    // Whether the program has ended; does not wait.
    bool ended() { return child_.ended(); }
    // Ends the program and waits for its end; its port then refuses connections.
    void stop() { child_.stop(); }

private:
    static std::vector<std::string> command(const char* program_variable, std::vector<std::string> args);

    ChildProcess child_;
    int port_ = 0;
};

}  // namespace lanfan::testing
