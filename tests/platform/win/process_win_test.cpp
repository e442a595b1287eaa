#include <windows.h>

#include <gtest/gtest.h>

#include "base/os_error.hpp"
#include "platform/win/create_process.hpp"
#include "testing/stand_in_launch.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

using testing::TempDir;

TEST(WindowsQuoting, EachArgumentByTheRuntimeRules) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"--no-first-run", L"--no-first-run"},
        {L"", L"\"\""},
        {L"a b", L"\"a b\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", LR"("say \"hi\"")"},
        {L"C:\\path\\", L"C:\\path\\"},                      // no blank: backslashes stay as they are
        {L"C:\\my path\\", LR"("C:\my path\\")"},            // trailing backslashes doubled before the quote
        {L"a\\\"b", LR"("a\\\"b")"},                          // backslash before a quote: doubled, plus one
        {L"a\\\\b c", LR"("a\\b c")"},                        // backslashes not before a quote stay
    };
    for (const auto& [argument, quoted] : cases) EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
    EXPECT_EQ(windows_command_line(L"C:\\Program Files\\app.exe", {"x", "y z"}),
              LR"("C:\Program Files\app.exe" x "y z")");
}

TEST(CreateProcessLauncher, SevenAwkwardArgumentsArriveByteForByte) {
    TempDir dir;
    const std::vector<std::string> args = {
        "--user-data-dir=C:\\Users\\岚帆 用户\\AppData\\Local\\com.lanfan.steward\\profiles\\0f0e-AB",
        "with \"quotes\" inside",
        "trailing backslash\\",
        "C:\\two\\\\backslashes\\\\",
        "\\\"escaped\\\" quote",
        "",
        "https://example.com/a b?q=\"x\"&y=\\ \t\n end",
    };
    CreateProcessLauncher launcher;
    testing::expect_arguments_arrive(launcher, dir / "stand in browser.exe", args);
}

// The liveness check behind "a browser still holds this profile": this process, one that has
// ended (its id is still held by the handle, so it cannot be reused meanwhile), and ids no
// process can have.
TEST(ProcessAlive, RunningEndedAndImpossibleIds) {
    EXPECT_TRUE(process_alive(static_cast<std::int64_t>(::GetCurrentProcessId())));

    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &process));
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 30'000), WAIT_OBJECT_0);
    EXPECT_FALSE(process_alive(static_cast<std::int64_t>(process.dwProcessId)));
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    for (std::int64_t id : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 32, std::int64_t{1} << 40}) {
        EXPECT_FALSE(process_alive(id)) << id;
    }
}

TEST(CreateProcessLauncher, AFailedStartIsTheSystemsDescription) {
    TempDir dir;
    CreateProcessLauncher launcher;
    const auto missing = launcher.spawn_detached(dir / "missing.exe", {"--new-window"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), os_error_text(ERROR_FILE_NOT_FOUND));
    dir.write("not-a-program.exe", "plain text");
    const auto invalid = launcher.spawn_detached(dir / "not-a-program.exe", {});
    ASSERT_FALSE(invalid.has_value());
    EXPECT_TRUE(invalid.error().ends_with(")")) << invalid.error();
    EXPECT_NE(invalid.error().find(" (os error "), std::string::npos) << invalid.error();
}

}  // namespace
}  // namespace lanfan
