#include "testing/loopback_program.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace lanfan::testing {

LoopbackProgram::LoopbackProgram(const char* program_variable, std::vector<std::string> args) {
    const char* program = std::getenv(program_variable);
    if (program == nullptr) return;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* stream = ::fdopen(out[0], "r");
    char line[256] = {};
    if (stream && std::fgets(line, sizeof line, stream)) {
        const std::string text(line);
        const auto colon = text.rfind(':');
        if (text.starts_with("listening on") && colon != std::string::npos) port_ = std::stoi(text.substr(colon + 1));
    }
    if (stream) std::fclose(stream);
}

LoopbackProgram::~LoopbackProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace lanfan::testing
