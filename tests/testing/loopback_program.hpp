#pragma once
// A program that prints "listening on http://127.0.0.1:PORT" as its first line (the command
// harness, the development service), started with the given arguments and ended (SIGTERM) when
// the object goes away.

#include <sys/types.h>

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

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace lanfan::testing
