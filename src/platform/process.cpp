#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/os_error.hpp"
#include "platform/owners.hpp"

extern char** environ;

namespace lanfan {

namespace {

// posix_spawn attributes for a program that should not inherit this one's signal state or
// session. `error()` is the error number of the first call that failed (0: ready to use).
class SpawnAttributes {
public:
    SpawnAttributes() {
        error_ = ::posix_spawnattr_init(&attr_);
        if (error_ != 0) return;
        initialised_ = true;
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        error_ = ::posix_spawnattr_setsigmask(&attr_, &none);
        if (error_ == 0) error_ = ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        if (error_ == 0) {
            error_ = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                            POSIX_SPAWN_SETSIGDEF);
        }
    }
    ~SpawnAttributes() {
        if (initialised_) ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    int error() const { return error_; }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
    bool initialised_ = false;
    int error_ = 0;
};

// Closes every descriptor above standard error in the started program: libraries open files and
// sockets without close-on-exec, and none of them is the started program's business.
// `error()` as for the attributes.
class SpawnFileActions {
public:
    SpawnFileActions() {
        error_ = ::posix_spawn_file_actions_init(&actions_);
        if (error_ != 0) return;
        initialised_ = true;
        error_ = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }
    ~SpawnFileActions() {
        if (initialised_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    int error() const { return error_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool initialised_ = false;
    int error_ = 0;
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
    if (attributes.error() != 0) return fail(os_error_text(attributes.error()));
    SpawnFileActions file_actions;
    if (file_actions.error() != 0) return fail(os_error_text(file_actions.error()));

    // The intermediate reports posix_spawn's result (0 or the error number) through this pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);

    const pid_t intermediate = ::fork();
    if (intermediate < 0) return fail(os_error_text(errno));
    if (intermediate == 0) {
        report_read.reset();
        pid_t started;
        int result = ::posix_spawn(&started, exe_text.c_str(), file_actions.get(), attributes.get(), argv.data(), environ);
        const char* bytes = reinterpret_cast<const char*>(&result);
        std::size_t left = sizeof result;
        while (left > 0) {
            const ssize_t n = ::write(report_write.get(), bytes, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }

    report_write.reset();
    int result = 0;
    char* bytes = reinterpret_cast<char*>(&result);
    std::size_t got = 0;
    while (got < sizeof result) {
        const ssize_t n = ::read(report_read.get(), bytes + got, sizeof result - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    report_read.reset();
    // The intermediate ends right after its report; reaping it leaves no zombie behind. Its
    // child, the started program, now belongs to init (or the nearest subreaper).
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof result) return fail(os_error_text(ECHILD));  // the intermediate died first
    if (result != 0) return fail(os_error_text(result));
    return {};
}

bool process_alive(std::int64_t pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace lanfan
