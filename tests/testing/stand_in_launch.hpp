#pragma once
// A launcher's round trip through the stand-in browser, for the tests of each system's launcher.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "testing/stand_in_browser.hpp"

namespace lanfan::testing {

// Writes the stand-in browser at `program`, starts it through `launcher` with `args` and expects
// one call to arrive carrying exactly these arguments.
inline void expect_arguments_arrive(ProcessLauncher& launcher, const std::filesystem::path& program,
                                    const std::vector<std::string>& args) {
    const auto log = write_stand_in_browser(program);
    auto started = launcher.spawn_detached(program, args);
    ASSERT_TRUE(started.has_value()) << started.error();
    const auto calls = wait_for_stand_in_calls(log, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], args);
}

}  // namespace lanfan::testing
