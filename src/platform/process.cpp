#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"

extern char** environ;

namespace lanfan {

namespace {

// posix_spawn attributes for a program that should not inherit this one's signal state or
// session.
class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// Closes every descriptor above standard error in the started program: libraries open files and
// sockets without close-on-exec, and none of them is the started program's business.
class SpawnFileActions {
public:
    SpawnFileActions() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

Result<void> PosixSpawnLauncher::spawn_detached(const std::filesystem::path& exe,
                                                const std::vector<std::string>& args) {
    // Everything the intermediate process uses is made before the fork: after it, the
    // intermediate only calls posix_spawn, write and _exit.
    std::string exe_text = exe.string();
    std::vector<std::string> arg_texts;
    arg_texts.reserve(args.size() + 1);
    arg_texts.push_back(exe_text);
    arg_texts.insert(arg_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(arg_texts.size() + 1);
    for (auto& text : arg_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    SpawnAttributes attributes;
    SpawnFileActions file_actions;

    // The intermediate reports posix_spawn's result (0 or the error number) through this pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(errno));

    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return fail(os_error_text(err));
    }
    if (intermediate == 0) {
        ::close(report[0]);
        pid_t started;
        int result = ::posix_spawn(&started, exe_text.c_str(), file_actions.get(), attributes.get(), argv.data(), environ);
        const char* bytes = reinterpret_cast<const char*>(&result);
        std::size_t left = sizeof result;
        while (left > 0) {
            const ssize_t n = ::write(report[1], bytes, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }

    ::close(report[1]);
    int result = 0;
    char* bytes = reinterpret_cast<char*>(&result);
    std::size_t got = 0;
    while (got < sizeof result) {
        const ssize_t n = ::read(report[0], bytes + got, sizeof result - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(report[0]);
    // The intermediate ends right after its report; reaping it leaves no zombie behind. Its
    // child, the started program, now belongs to init (or the nearest subreaper).
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof result) return fail(os_error_text(ECHILD));  // the intermediate died first
    if (result != 0) return fail(os_error_text(result));
    return {};
}

}  // namespace lanfan
