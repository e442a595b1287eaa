#include <windows.h>

#include <gtest/gtest.h>

#include "accounts/browser.hpp"
#include "base/os_error.hpp"
#include "testing/stand_in_browser.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::TestServices;

// The browser start through the system's launcher: a stand-in program that logs its arguments.
TEST(StartBrowserWin, SevenArgumentsReachTheBrowserUnchanged) {
    TestServices t(/*real_processes=*/true);
    const fs::path exe = t.dir / L"Edge \u5c9a\u5e06" / "msedge.exe";
    fs::create_directories(exe.parent_path());
    const auto log = testing::write_stand_in_browser(exe);
    auto profile = profile_dir(t.services.data_dir, "0f0e4c3a-AB12-4cde-8f00-123456789abc");
    ASSERT_TRUE(profile.has_value()) << profile.error();
    const std::string address = "https://creator.example.com/login?next=\"a b\"&path=C:\\dir\\";

    ASSERT_TRUE(start_browser(t.services.launcher, exe, *profile, address).has_value());
    EXPECT_TRUE(fs::is_directory(*profile));
    const auto calls = testing::wait_for_stand_in_calls(log, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], browser_arguments(*profile, address));
    // The profile path travels in the system's display form, backslashes and all.
    EXPECT_EQ(calls[0][0], "--user-data-dir=" + profile->string());
    EXPECT_NE(calls[0][0].find("\\profiles\\0f0e4c3a-AB12-4cde-8f00-123456789abc"), std::string::npos) << calls[0][0];
    EXPECT_EQ(calls[0][6], address);
}

TEST(StartBrowserWin, AFailedStartIsReportedWithTheSystemsDescription) {
    TestServices t(/*real_processes=*/true);
    auto profile = profile_dir(t.services.data_dir, "acc-1");
    ASSERT_TRUE(profile.has_value());
    const auto started = start_browser(t.services.launcher, t.dir / "missing" / "msedge.exe", *profile, "https://example.com/");
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "无法启动本机浏览器：" + os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(SameProfileNameWin, LetterCaseIsFoldedAndNothingElse) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c : std::vector<Case>{
             {"0f0e4c3a-AB12", "0f0e4c3a-ab12", true},
             {"Case-1", "cASE-1", true},
             {"acc-1", "acc-10", false},
             {"acc-1", "acc-2", false},
             {"@", "`", false},  // one bit apart, like a letter's two cases, yet no letters
             {"[", "{", false},
         }) {
        EXPECT_EQ(same_profile_name(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

// The installations under PROGRAMFILES, PROGRAMFILES(X86) and LOCALAPPDATA, read from the
// environment as the system gives it (UTF-8 of the wide values).
TEST(WindowsBrowserLocatorWin, FindsTheInstalledExecutableUnderUnicodeRoots) {
    testing::TempDir dir;
    const fs::path x86 = dir / L"Program Files (x86)";
    const fs::path local = dir / L"\u7528\u6237" / "AppData" / "Local";
    fs::create_directories(x86 / "Microsoft" / "Edge" / "Application" / "msedge.exe");  // a folder: skipped
    fs::create_directories(local / "Microsoft" / "Edge" / "Application");
    dir.write(fs::relative(local, dir.path()) / "Microsoft" / "Edge" / "Application" / "msedge.exe", "MZ");

    MapEnvironment environment({{"PROGRAMFILES(X86)", x86.string()}, {"LOCALAPPDATA", local.string()}});
    WindowsBrowserLocator locator(environment);
    const auto found = find_browser_executable(locator, "edge");
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_TRUE(fs::equivalent(*found, local / "Microsoft" / "Edge" / "Application" / "msedge.exe"));
    EXPECT_EQ(find_browser_executable(locator, "chrome").error(),
              "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。");
}

}  // namespace
}  // namespace lanfan
