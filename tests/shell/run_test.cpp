#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/data_dir.hpp"

namespace lanfan::shell {
namespace {

// Without a display the shell cannot build the application: the start-up text and exit 101,
// never a hang or a crash.
TEST(RunDeathTest, NoDisplayIsAStartupFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            FixedDataDirResolver data_dir(std::filesystem::temp_directory_path() / "lanfan-run-test");
            ServicePieces pieces;
            pieces.data_dir = &data_dir;
            run(pieces);
        },
        testing::ExitedWithCode(101), "^岚帆管家启动失败: failed to initialize GTK: no display");
}

}  // namespace
}  // namespace lanfan::shell
