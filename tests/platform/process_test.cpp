#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "testing/recording_launcher.hpp"
#include "testing/stand_in_browser.hpp"
#include "testing/stand_in_launch.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::RecordingLauncher;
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
    PosixSpawnLauncher launcher;
    testing::expect_arguments_arrive(launcher, dir / "browser",
                                     {"--user-data-dir=/some dir/with blanks", "plain",
                                      "https://example.com/a b?c=d&e='f'", "  leading and trailing  ",
                                      "$HOME \"quoted\" `tick` *"});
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

TEST(PosixSpawnLauncher, StartedProgramGetsOnlyTheStandardDescriptors) {
    TempDir dir;
    // Descriptors that libraries leave open across exec: a file and a listening socket.
    const int file = ::open((dir / ".").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(file, 0);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(socket, 1), 0);

    // The script's `ls` inherits what the script inherited, and adds its own listing handle.
    const auto script = dir / "browser";
    const auto listing = dir / "fds.txt";
    dir.write("browser", "#!/bin/sh\nls -l /proc/self/fd > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    ::chmod(script.c_str(), 0755);
    PosixSpawnLauncher launcher;
    auto started = launcher.spawn_detached(script, {listing.string()});
    ::close(file);
    ::close(socket);
    ASSERT_TRUE(started.has_value()) << started.error();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(listing) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string text = dir.read("fds.txt");
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> others;
    while (std::getline(lines, line)) {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;  // "total 0"
        const auto space = line.rfind(' ', arrow - 1);
        const std::string fd = line.substr(space + 1, arrow - space - 1);
        if (fd == "0" || fd == "1" || fd == "2") continue;
        if (line.ends_with("/fd") && line.find("/proc/") != std::string::npos) continue;  // ls's own
        others.push_back(line);
    }
    EXPECT_NE(text.find(" 2 -> "), std::string::npos) << text;
    EXPECT_TRUE(others.empty()) << text;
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
