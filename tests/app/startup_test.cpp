#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "base/os_error.hpp"

namespace lanfan {
namespace {

TEST(Startup, ConfigurationThreadHasAnEightMiBStack) {
    std::size_t stack = 0;
    pthread_t worker{};
    auto done = run_on_config_thread([&] {
        worker = pthread_self();
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(pthread_equal(worker, pthread_self()));
    EXPECT_GE(stack, kConfigThreadStackBytes);
    EXPECT_EQ(kConfigThreadStackBytes, 8388608u);
}

Result<void> refuse_thread(std::size_t, const std::function<void()>&) { return fail(os_error_text(EAGAIN)); }

TEST(Startup, ThreadCreationFailureText) {
    bool ran = false;
    auto done = run_on_config_thread([&] { ran = true; }, &refuse_thread);
    ASSERT_FALSE(done);
    EXPECT_FALSE(ran);
    EXPECT_EQ(done.error(), "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)");
}

// Each fatal start-up failure: its text on standard error, exit code 101, nothing unwound.
TEST(StartupDeathTest, FatalFailuresExitWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fatal_startup(startup_failure_text(kShellBuildFailed, "failed to initialize GTK")),
                testing::ExitedWithCode(101), "^岚帆管家启动失败: failed to initialize GTK\n$");
    EXPECT_EXIT(fatal_startup(startup_failure_text(kSetupFailed, "the web view could not be created")),
                testing::ExitedWithCode(101), "^Failed to setup app: the web view could not be created\n$");
    EXPECT_EXIT(
        {
            auto done = run_on_config_thread([] {}, &refuse_thread);
            if (!done) fatal_startup(done.error());
        },
        testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: Resource temporarily unavailable");
    // The task runtime cannot start its workers.
    EXPECT_EXIT(start_task_runtime(4,
                                   [](std::function<void()>) -> Result<std::thread> {
                                       return fail(os_error_text(EAGAIN));
                                   }),
                testing::ExitedWithCode(101), "^岚帆管家启动失败: Resource temporarily unavailable \\(os error 11\\)\n$");
    // A failure on the configuration thread ends the process from that thread at once.
    EXPECT_EXIT(
        {
            auto done = run_on_config_thread([] { fatal_startup(std::string(kConfigBuildFailed)); });
            (void)done;
            std::exit(0);
        },
        testing::ExitedWithCode(101), kConfigBuildFailed.data());
}

// A thread entry point of ours has no caller to hand a failure to: an exception that escapes the
// work ends the process through the start-up failure path, never by unwinding into the C library.
TEST(StartupDeathTest, FailuresEscapingThreadEntriesEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto done = run_on_config_thread([] { throw std::runtime_error("manifest unreadable"); });
            (void)done;
            std::exit(0);
        },
        testing::ExitedWithCode(101),
        "^failed to create the generated application context while starting: manifest unreadable\n$");
    EXPECT_EXIT(
        {
            ThreadPool pool(1);
            pool.spawn([] { throw 42; });
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::exit(0);
        },
        testing::ExitedWithCode(101), "^a task ended with an uncaught failure: unknown failure\n$");
}

}  // namespace
}  // namespace lanfan
