#include "platform/file_lock.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Adds one to the number in `counter`, by reading and rewriting the file while holding the lock.
bool increment_locked(const fs::path& lock_path, const fs::path& counter) {
    auto lock = lock_file(lock_path);
    if (!lock) return false;
    auto text = read_file(counter);
    if (!text) return false;
    const long value = text->empty() ? 0 : std::stol(*text);
    std::this_thread::yield();  // widen the window in which an unlocked writer would interleave
    auto temporary = counter;
    temporary += ".tmp";
    return replace_file(counter, temporary, std::to_string(value + 1)).has_value();
}

// Processes and threads of each process all take the same lock file: no increment is lost.
TEST(FileLockTest, ExcludesOtherProcessesAndOtherThreads) {
    TempDir dir;
    const auto lock_path = dir / "counter.lock";
    const auto counter = dir.write("counter", "0");
    constexpr int kProcesses = 3;
    constexpr int kThreads = 3;
    constexpr int kRounds = 60;

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            std::vector<std::thread> threads;
            std::vector<char> results(kThreads, 1);
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kRounds; ++i) {
                        if (!increment_locked(lock_path, counter)) results[static_cast<std::size_t>(t)] = 0;
                    }
                });
            }
            for (auto& thread : threads) thread.join();
            for (char r : results) ok = ok && r != 0;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(dir.read("counter"), std::to_string(kProcesses * kThreads * kRounds));
}

// Whether a byte arrives on the descriptor within the time.
bool readable_within(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1;
}

TEST(FileLockTest, WaitsUntilTheHolderLetsGoAndTheSystemReleasesItAtExit) {
    TempDir dir;
    const auto lock_path = dir / "held.lock";
    // The waiter starts first, so it shares none of the holder's open files.
    int go[2];
    int taken[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(taken), 0);
    const pid_t waiter = ::fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        ::close(go[1]);
        ::close(taken[0]);
        char byte;
        if (::read(go[0], &byte, 1) != 1) ::_exit(2);
        auto lock = lock_file(lock_path);
        if (!lock || ::write(taken[1], "x", 1) != 1) ::_exit(1);
        ::_exit(0);  // exits holding the lock: the system lets it go
    }
    ::close(go[0]);
    ::close(taken[1]);

    auto held = lock_file(lock_path);
    ASSERT_TRUE(held) << held.error().description;
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    EXPECT_FALSE(readable_within(taken[0], 300)) << "the lock was taken while it was held";
    held = FileLock();  // let go
    EXPECT_TRUE(readable_within(taken[0], 20'000)) << "the waiter never got the lock";
    ::close(taken[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto again = lock_file(lock_path);
    EXPECT_TRUE(again) << "a lock still held by a process that has ended";
}

TEST(FileLockTest, LockFileIsPrivateAndNeverALink) {
    TempDir dir;
    const mode_t previous = ::umask(022);
    auto lock = lock_file(dir / "new.lock");
    ::umask(previous);
    ASSERT_TRUE(lock) << lock.error().description;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "new.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fs::create_symlink(dir / "target-of-link", dir / "link.lock");
    auto through_link = lock_file(dir / "link.lock");
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().description, "Too many levels of symbolic links (os error 40)");
    EXPECT_FALSE(fs::exists(dir / "target-of-link"));

    EXPECT_EQ(lock_file(dir / "missing" / "x.lock").error().description, "No such file or directory (os error 2)");
    EXPECT_FALSE(lock_file(dir / "missing" / "x.lock").error().read_only_medium);
}

}  // namespace
}  // namespace lanfan
