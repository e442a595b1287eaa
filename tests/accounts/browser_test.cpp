#include "accounts/browser.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/data_dir.hpp"
#include "platform/process.hpp"
#include "testing/recording_launcher.hpp"
#include "testing/stand_in_browser.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::RecordingLauncher;
using testing::TempDir;

constexpr const char* kUnsafeId = "账号标识不安全。";
constexpr const char* kEdgeMissing = "没有找到 Microsoft Edge，请安装 Edge 或改用 Google Chrome。";
constexpr const char* kChromeMissing = "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。";

class BrowserTest : public ::testing::Test {
protected:
    BrowserTest() : resolver(dir / "data"), locator({}, {}) {}
    void use_browsers(std::vector<fs::path> edge, std::vector<fs::path> chrome) {
        locator = ListBrowserLocator(std::move(edge), std::move(chrome));
    }

    TempDir dir;
    FixedDataDirResolver resolver;
    RecordingLauncher launcher;
    ListBrowserLocator locator;
    // What the functions under test are given.
    const DataDirResolver* data_dir = &resolver;
    ProcessLauncher* starter = &launcher;
};

TEST_F(BrowserTest, UnsafeProfileIdsAreRefusedBeforeAnythingIsCreated) {
    for (const char* id : {"", "..", ".", "/", "\\", "a/b", "a\\b", "abc.def", " ", "abc def", "a_b", "ä", "abc\n"}) {
        auto profile = profile_dir(*data_dir, id);
        ASSERT_FALSE(profile.has_value()) << id;
        EXPECT_EQ(profile.error(), kUnsafeId) << id;
    }
    EXPECT_FALSE(fs::exists(dir / "data"));
}

TEST_F(BrowserTest, ProfileDirIsBelowTheProfilesRootWhichIsCreated) {
    for (const char* id : {"6f1c2c8e-93a1-4b57-9d1e-0c4f9e2a7b31", "6F1C2C8E-93A1-4B57-9D1E-0C4F9E2A7B31", "x", "-"}) {
        auto profile = profile_dir(*data_dir, id);
        ASSERT_TRUE(profile.has_value()) << profile.error();
        EXPECT_EQ(*profile, dir / "data" / "profiles" / id);
        EXPECT_FALSE(fs::exists(*profile)) << "only the root is made";
    }
    EXPECT_TRUE(fs::is_directory(dir / "data" / "profiles"));
}

TEST_F(BrowserTest, ProfileDirFailures) {
    dir.write("data/profiles", "a file in the way");
    EXPECT_EQ(profile_dir(*data_dir, "abc").error(), "无法创建浏览器档案目录：File exists (os error 17)");

    auto unknown = FixedDataDirResolver::unknown();
    data_dir = &unknown;
    EXPECT_EQ(profile_dir(*data_dir, "abc").error(), "无法确定本机数据目录：unknown path");
}

TEST(SameProfileName, NamesDifferInAnyByteLetterCaseIncluded) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c : std::vector<Case>{
             {"acc-1", "acc-1", true}, {"ACC-1", "acc-1", false}, {"acc-1", "acc-10", false}, {"", "", true}}) {
        EXPECT_EQ(same_profile_name(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST_F(BrowserTest, FirstCandidateThatIsAnExistingNonDirectoryWins) {
    fs::create_directories(dir / "edge-dir" / "msedge");  // a folder named like the executable
    fs::create_symlink(dir / "nowhere", dir / "dangling-msedge");
    const auto edge = dir.write("edge/msedge", "");
    const auto later_edge = dir.write("later/msedge", "");
    fs::create_symlink(edge, dir / "linked-chrome");
    use_browsers({dir / "edge-dir" / "msedge", dir / "missing", dir / "dangling-msedge", edge, later_edge},
                 {dir / "linked-chrome"});

    EXPECT_EQ(find_browser_executable(locator, "edge").value(), edge);
    EXPECT_EQ(find_browser_executable(locator, "chrome").value(), dir / "linked-chrome");
    // Only "chrome" exactly selects Chrome; every other value is Edge.
    for (const char* other : {"firefox", "Chrome", "", " chrome"}) {
        EXPECT_EQ(find_browser_executable(locator, other).value(), edge) << other;
    }
}

TEST_F(BrowserTest, MissingBrowserMessages) {
    fs::create_directories(dir / "only-a-folder");
    use_browsers({dir / "only-a-folder"}, {dir / "missing"});
    EXPECT_EQ(find_browser_executable(locator, "edge").error(), kEdgeMissing);
    EXPECT_EQ(find_browser_executable(locator, "firefox").error(), kEdgeMissing);
    EXPECT_EQ(find_browser_executable(locator, "chrome").error(), kChromeMissing);
}

TEST(LinuxBrowserLocator, ProductCandidates) {
    LinuxBrowserLocator locator;
    EXPECT_EQ(locator.candidates("chrome"),
              (std::vector<fs::path>{"/opt/google/chrome/chrome", "/usr/bin/google-chrome-stable",
                                     "/usr/bin/google-chrome", "/usr/bin/chromium"}));
    const std::vector<fs::path> edge = {"/opt/microsoft/msedge/msedge", "/usr/bin/microsoft-edge-stable",
                                        "/usr/bin/microsoft-edge"};
    EXPECT_EQ(locator.candidates("edge"), edge);
    EXPECT_EQ(locator.candidates("firefox"), edge);
}

TEST(WindowsBrowserCandidates, RootsOrderAndSeparators) {
    const std::string chrome = "Google/Chrome/Application/chrome.exe";
    const std::string edge = "Microsoft/Edge/Application/msedge.exe";
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        const char* browser;
        std::vector<std::string> expected;
    };
    const std::map<std::string, std::string, std::less<>> all = {
        {"PROGRAMFILES", "C:\\Program Files"},
        {"PROGRAMFILES(X86)", "C:\\Program Files (x86)"},
        {"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"},
    };
    const Case cases[] = {
        {all, "chrome",
         {"C:\\Program Files\\" + chrome, "C:\\Program Files (x86)\\" + chrome,
          "C:\\Users\\u\\AppData\\Local\\" + chrome}},
        {all, "edge",
         {"C:\\Program Files (x86)\\" + edge, "C:\\Program Files\\" + edge, "C:\\Users\\u\\AppData\\Local\\" + edge}},
        {all, "firefox",
         {"C:\\Program Files (x86)\\" + edge, "C:\\Program Files\\" + edge, "C:\\Users\\u\\AppData\\Local\\" + edge}},
        // A root that already ends in a separator gets none added.
        {{{"PROGRAMFILES", "D:\\"}, {"PROGRAMFILES(X86)", "E:/apps/"}, {"LOCALAPPDATA", "F:"}},
         "chrome",
         {"D:\\" + chrome, "E:/apps/" + chrome, "F:\\" + chrome}},
        // Unset and empty roots give the relative path alone.
        {{{"PROGRAMFILES", ""}}, "chrome", {chrome, chrome, chrome}},
        {{}, "edge", {edge, edge, edge}},
        {{{"LOCALAPPDATA", "C:\\L"}}, "edge", {edge, edge, "C:\\L\\" + edge}},
    };
    for (const auto& c : cases) {
        MapEnvironment environment(c.vars);
        EXPECT_EQ(windows_browser_candidates(environment, c.browser), c.expected) << c.browser;
    }
}

TEST_F(BrowserTest, StartBrowserCreatesTheProfileAndPassesSevenArguments) {
    const auto profile = dir / "data" / "profiles" / "abc-123";
    const std::string address = "https://example.com/path with blanks?q=a b";
    ASSERT_TRUE(start_browser(*starter, "/opt/browser", profile, address).has_value());
    EXPECT_TRUE(fs::is_directory(profile));
    const std::vector<RecordingLauncher::Call> expected = {{"/opt/browser",
                                                            {"--user-data-dir=" + profile.string(),
                                                             "--profile-directory=Default", "--no-first-run",
                                                             "--no-default-browser-check", "--disable-sync",
                                                             "--new-window", address}}};
    EXPECT_EQ(launcher.calls(), expected);
}

TEST_F(BrowserTest, StartBrowserFailures) {
    const auto profile = dir / "data" / "profiles" / "abc";
    launcher.set_failure("No such file or directory (os error 2)");
    EXPECT_EQ(start_browser(*starter, "/opt/browser", profile, "https://a.example/").error(),
              "无法启动本机浏览器：No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_directory(profile));

    launcher.set_failure(std::nullopt);
    dir.write("data/profiles/taken", "a file where the profile goes");
    EXPECT_EQ(start_browser(*starter, "/opt/browser", dir / "data" / "profiles" / "taken", "https://a.example/").error(),
              "无法创建独立浏览器档案：File exists (os error 17)");
    EXPECT_EQ(launcher.calls().size(), 1u) << "nothing is started without a profile directory";
}

TEST_F(BrowserTest, RealBrowserProcessReceivesTheCommandLine) {
    PosixSpawnLauncher real;
    starter = &real;
    const auto script = dir / "bin" / "msedge";
    fs::create_directories(script.parent_path());
    const auto log = testing::write_stand_in_browser(script);
    use_browsers({script}, {});

    auto exe = find_browser_executable(locator, "edge");
    ASSERT_TRUE(exe.has_value()) << exe.error();
    auto profile = profile_dir(*data_dir, "6f1c2c8e-93a1-4b57-9d1e-0c4f9e2a7b31");
    ASSERT_TRUE(profile.has_value()) << profile.error();
    const std::string address = "https://creator.example.com/home page?x=1 2";
    ASSERT_TRUE(start_browser(*starter, *exe, *profile, address).has_value());
    // Started again on the same profile: a second, independent start.
    ASSERT_TRUE(start_browser(*starter, *exe, *profile, address).has_value());

    const auto calls = testing::wait_for_stand_in_calls(log, 2);
    ASSERT_EQ(calls.size(), 2u);
    const std::vector<std::string> expected = {"--user-data-dir=" + profile->string(),
                                               "--profile-directory=Default",
                                               "--no-first-run",
                                               "--no-default-browser-check",
                                               "--disable-sync",
                                               "--new-window",
                                               address};
    EXPECT_EQ(calls[0], expected);
    EXPECT_EQ(calls[1], expected);

    EXPECT_EQ(start_browser(*starter, dir / "bin" / "missing", *profile, address).error(),
              "无法启动本机浏览器：No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lanfan
