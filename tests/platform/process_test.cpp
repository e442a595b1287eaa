#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "testing/stand_in_browser.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// True when this process has no child at all (running or finished but not reaped).
bool has_no_children() {
    int status;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Opens the named pipe for writing once its reader is there, writes a line and closes it.
bool release_gate(const fs::path& gate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const bool written = ::write(fd, "go\n", 3) == 3;
            ::close(fd);
            return written;
        }
        if (errno != ENXIO) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(PosixSpawnLauncher, PassesExactlyTheArgumentsEachAsOne) {
    TempDir dir;
    const auto script = dir / "browser";
    const auto log = testing::write_stand_in_browser(script);
    const std::vector<std::string> args = {"--user-data-dir=/some dir/with blanks", "plain",
                                           "https://example.com/a b?c=d&e='f'", "  leading and trailing  ",
                                           "$HOME \"quoted\" `tick` *"};
    PosixSpawnLauncher launcher;
    ASSERT_TRUE(launcher.spawn_detached(script, args).has_value());
    const auto calls = testing::wait_for_stand_in_calls(log, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], args);
}

TEST(PosixSpawnLauncher, ReturnsWithoutWaitingAndLeavesNoChildBehind) {
    TempDir dir;
    const auto gate = dir / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    const auto script = dir / "browser";
    const auto log = testing::write_stand_in_browser(script, {.gate = gate});

    PosixSpawnLauncher launcher;
    auto spawning = std::async(std::launch::async, [&] { return launcher.spawn_detached(script, {"one"}); });
    if (spawning.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        release_gate(gate);
        FAIL() << "spawn_detached waited for the started program";
    }
    ASSERT_TRUE(spawning.get().has_value());
    // The started program is still waiting at its gate, yet it is no child of ours: it has been
    // handed to another parent, and the intermediate process has been reaped.
    EXPECT_TRUE(has_no_children());
    EXPECT_TRUE(testing::read_stand_in_calls(log).empty());
    ASSERT_TRUE(release_gate(gate));
    EXPECT_EQ(testing::wait_for_stand_in_calls(log, 1).size(), 1u);
    EXPECT_TRUE(has_no_children());
}

TEST(PosixSpawnLauncher, InheritsTheEnvironment) {
    TempDir dir;
    const auto script = dir / "browser";
    testing::write_stand_in_browser(script);
    const auto other_log = dir / "elsewhere.log";
    ::setenv("LANFAN_STAND_IN_LOG", other_log.c_str(), 1);
    PosixSpawnLauncher launcher;
    auto started = launcher.spawn_detached(script, {"x"});
    ::unsetenv("LANFAN_STAND_IN_LOG");
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(testing::wait_for_stand_in_calls(other_log, 1).size(), 1u);
}

TEST(PosixSpawnLauncher, ReportsWhyTheProgramCouldNotStart) {
    TempDir dir;
    dir.write("not-executable", "#!/bin/sh\n");
    ::chmod((dir / "not-executable").c_str(), 0644);
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path exe;
        const char* message;
    };
    const Case cases[] = {
        {dir / "missing", "No such file or directory (os error 2)"},
        {dir / "not-executable", "Permission denied (os error 13)"},
        {dir / "folder", "Permission denied (os error 13)"},
    };
    PosixSpawnLauncher launcher;
    for (const auto& c : cases) {
        auto started = launcher.spawn_detached(c.exe, {"--x"});
        ASSERT_FALSE(started.has_value()) << c.exe;
        EXPECT_EQ(started.error(), c.message) << c.exe;
    }
    EXPECT_TRUE(has_no_children());
}

TEST(RecordingLauncher, RecordsEveryCallAndFailsWhenTold) {
    RecordingLauncher launcher;
    EXPECT_TRUE(launcher.spawn_detached("/a", {"1"}).has_value());
    launcher.set_failure("boom (os error 5)");
    EXPECT_EQ(launcher.spawn_detached("/b", {}).error(), "boom (os error 5)");
    launcher.set_failure(std::nullopt);
    EXPECT_TRUE(launcher.spawn_detached("/c", {"2", "3"}).has_value());
    const std::vector<RecordingLauncher::Call> expected = {{"/a", {"1"}}, {"/b", {}}, {"/c", {"2", "3"}}};
    EXPECT_EQ(launcher.calls(), expected);
}

}  // namespace
}  // namespace lanfan
