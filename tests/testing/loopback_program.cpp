#include "testing/loopback_program.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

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

void LoopbackProgram::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

std::optional<int> LoopbackProgram::wait_for_end(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            pid_ = -1;
            return status;
        }
        if (ended < 0 || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

bool LoopbackProgram::ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
}

LoopbackProgram::~LoopbackProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace lanfan::testing
