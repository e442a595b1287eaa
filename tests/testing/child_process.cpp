/*
 * Starts a child with posix_spawn, with its standard output (and, as ChildErrors says, its
 * standard error) wired to close-on-exec pipes whose read ends this object keeps. pump is the only
 * place that reads those pipes into out_text_ and err_text_; wait_line, take_lines and
 * wait_error_text only cut from these buffers. reap is the only place that collects the wait
 * status, sleeping on a pidfd when the kernel gives one and looking every 5 ms otherwise.
 * wait_for_end, ended and stop all go through reap, and a pid_ of -1 marks a child that is reaped
 * or was never started.
 */
#include "testing/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

extern char** environ;

namespace lanfan::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, rounded up so a wait does not end just short of it (2.3 ms
// left gives 3), and clamped to 0..2^30 so it fits poll's int timeout.
int left_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, ChildErrors errors)
    : ChildProcess(std::move(argv), nullptr, errors) {}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment, ChildErrors errors)
    : ChildProcess(std::move(argv), &environment, errors) {}

// A null `environment` passes this process's environ. The strings are held by value, so data()
// gives the writable char* that posix_spawn's arrays need for the length of the call.
ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string>* environment, ChildErrors errors) {
    if (argv.empty() || argv[0].empty()) return;
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (errors == ChildErrors::Pipe && ::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errors == ChildErrors::Pipe) posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // With Discard the child's descriptor 2 is /dev/null; with Inherit no action is added and no
    // err pipe exists, so err_ stays -1.
    if (errors == ChildErrors::Discard) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    if (environment) {
        for (std::string& entry : *environment) env.push_back(entry.data());
        env.push_back(nullptr);
    }
    started_ = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(),
                             environment ? env.data() : environ) == 0;
    // The parent closes its write ends so that a read returns end of file once every writer in the
    // child is gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    // On a failed spawn pid_ goes back to -1, so signal, reap and stop do nothing.
    if (!started_) {
        pid_ = -1;
        return;
    }
    // The program's end as an event to wait for; without it (an old kernel), waits look every
    // few milliseconds.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
    stop();
    close_fd(pidfd_);
    close_fd(out_);
    close_fd(err_);
}

bool ChildProcess::pump(Clock::time_point deadline) {
    // poll ignores an entry with a negative descriptor, so a pipe that has ended simply drops out.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    if (::poll(fds, 2, left_ms(deadline)) <= 0) return false;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        // A read of 0 (end of file) or an error closes that pipe and sets it to -1; wait_line and
        // wait_error_text use that as "output ended".
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) (i == 0 ? out_text_ : err_text_).append(buffer, static_cast<std::size_t>(n));
        else close_fd(i == 0 ? out_ : err_);
    }
    return true;
}

std::optional<std::string> ChildProcess::wait_line(std::string_view prefix, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        std::size_t end;
        // Once out_ is closed, a last line without a line end is taken too: end stays npos, substr
        // takes the rest and erase empties the buffer. Lines without the prefix are dropped.
        while ((end = out_text_.find('\n')) != std::string::npos || (out_ < 0 && !out_text_.empty())) {
            std::string line = out_text_.substr(0, end);
            out_text_.erase(0, end == std::string::npos ? std::string::npos : end + 1);
            if (line.starts_with(prefix)) return line;
        }
        if (out_ < 0 || !pump(deadline)) return std::nullopt;
    }
}

std::vector<std::string> ChildProcess::take_lines() {
    // The deadline is now, so poll returns at once and only what has already arrived is read; a
    // trailing partial line stays buffered.
    while (pump(Clock::now())) {
    }
    std::vector<std::string> lines;
    std::size_t end;
    while ((end = out_text_.find('\n')) != std::string::npos) {
        lines.push_back(out_text_.substr(0, end));
        out_text_.erase(0, end + 1);
    }
    return lines;
}

bool ChildProcess::wait_error_text(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (err_text_.find(text) == std::string::npos) {
        if (err_ < 0 || !pump(deadline)) return false;
    }
    return true;
}

void ChildProcess::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

bool ChildProcess::reap(Clock::time_point deadline) {
    while (pid_ > 0) {
        // WNOHANG gives 0 while the child runs; an error also counts as ended, and status_ then
        // keeps whatever it held.
        const pid_t ended = ::waitpid(pid_, &status_, WNOHANG);
        if (ended == pid_ || ended < 0) {
            pid_ = -1;
            return true;
        }
        if (Clock::now() >= deadline) return false;
        // The pidfd turns readable when the child ends; poll's result is not checked because the
        // loop asks waitpid again.
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, left_ms(deadline));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

std::optional<int> ChildProcess::wait_for_end(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    if (!started_) return std::nullopt;
    // Reading the pipes meanwhile keeps a talkative program from blocking on a full one.
    while (pid_ > 0 && !reap(Clock::now())) {
        if (Clock::now() >= deadline) return std::nullopt;
        pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
        if (pidfd_ < 0) fds[2].fd = -1;
        const int wait = pidfd_ >= 0 ? left_ms(deadline) : std::min(left_ms(deadline), 5);
        // The pipes are read with a zero wait and only when poll marked one readable, so a quiet
        // pipe never holds up the loop.
        if (::poll(fds, 3, wait) > 0 && (fds[0].revents != 0 || fds[1].revents != 0)) pump(Clock::now());
    }
    // What it wrote before its end is in the pipes now (a program it started may hold them
    // open longer: that is not waited for).
    while (pump(Clock::now())) {
    }
    return status_;
}

int ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto status = wait_for_end(limit);
    if (!status) {
        stop();
        return -1;
    }
    // For example, exit(3) gives 3, and an end by SIGTERM (15) gives 143.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

// A program that was never started counts as ended.
bool ChildProcess::ended() { return !started_ || reap(Clock::now()); }

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // SIGKILL cannot be caught, so the wait after it has no limit.
    if (reap(Clock::now() + std::chrono::seconds(10))) return;
    ::kill(pid_, SIGKILL);
    reap(Clock::time_point::max());
}

}  // namespace lanfan::testing
