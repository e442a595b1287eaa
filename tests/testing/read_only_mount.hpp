#pragma once
// Runs a piece of a test with a directory mounted read-only, in a child process with a mount
// namespace of its own, so that nothing outside the child ever sees the mount.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace lanfan::testing {

struct ReadOnlyRun {
    bool mounted = false;  // false: the system allowed no mount here; `output` says why
    std::string output;    // what `body` gave, or why nothing ran
};

namespace read_only_detail {

inline bool write_text(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return out.good();
}

// A mount namespace of this (single-threaded) process: directly as the superuser, else inside a
// user namespace of its own in which this user is the superuser. "" or what failed.
inline std::string enter_mount_namespace() {
    if (::unshare(CLONE_NEWNS) == 0) return "";
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return "cannot map the user into its namespace";
    }
    return "";
}

// The mount flags that a read-only remount must keep (a user namespace may not clear them).
inline unsigned long kept_flags(const std::filesystem::path& dir) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return 0;
    unsigned long flags = 0;
    if (st.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (st.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (st.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (st.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (st.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (st.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    return flags;
}

}  // namespace read_only_detail

// Forks; the child mounts `dir` over itself read-only and gives `body()`'s text back. `body` runs
// in the child: it must not use test assertions (their failures would not reach the test).
template <class Body>
ReadOnlyRun run_with_read_only_directory(const std::filesystem::path& dir, const Body& body) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {false, "pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string reply;
        std::string failure = read_only_detail::enter_mount_namespace();
        if (failure.empty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = std::string("making the mounts private: ") + std::strerror(errno);
        }
        const unsigned long kept = read_only_detail::kept_flags(dir);
        if (failure.empty() && (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                                ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kept,
                                        nullptr) != 0)) {
            failure = std::string("read-only bind mount: ") + std::strerror(errno);
        }
        reply = failure.empty() ? "1" + body() : "0" + failure;
        std::size_t written = 0;
        while (written < reply.size()) {
            const ssize_t n = ::write(out[1], reply.data() + written, reply.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    if (child < 0) {
        ::close(out[0]);
        return {false, "fork failed"};
    }
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    if (reply.empty()) return {false, "the child gave no answer"};
    return {reply[0] == '1', reply.substr(1)};
}

}  // namespace lanfan::testing
