#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/standard_error.hpp"
#include "platform/thread_start.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

// The body runs on a thread of its own with at least the stack asked for, and has ended when the
// call returns.
TEST(ThreadWithStackWin, RunsOnItsOwnThreadWithTheStackAndWaits) {
    for (const std::size_t stack : {std::size_t{1} << 20, std::size_t{8} << 20}) {
        SCOPED_TRACE(stack);
        DWORD worker = 0;
        ULONG_PTR low = 0, high = 0;
        bool ended = false;
        auto done = run_on_thread_and_wait(stack, [&]() noexcept {
            worker = ::GetCurrentThreadId();
            ::GetCurrentThreadStackLimits(&low, &high);
            ended = true;
        });
        ASSERT_TRUE(done) << done.error();
        EXPECT_TRUE(ended);
        EXPECT_NE(worker, ::GetCurrentThreadId());
        EXPECT_GE(high - low, stack);
    }
}

// Standard error gets the bytes as they are: a line end stays "\n", UTF-8 text stays UTF-8.
TEST(StandardErrorWin, WritesTheBytesUnchanged) {
    testing::TempDir dir;
    const auto path = dir / "stderr.txt";
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE before = ::GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_TRUE(::SetStdHandle(STD_ERROR_HANDLE, file));
    write_standard_error("岚帆管家启动失败: x\n");
    ::SetStdHandle(STD_ERROR_HANDLE, before);
    ::CloseHandle(file);
    EXPECT_EQ(dir.read("stderr.txt"), "岚帆管家启动失败: x\n");
}

}  // namespace
}  // namespace lanfan
