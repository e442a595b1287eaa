#pragma once
// Every platform account's own browser user-data directory, where Microsoft Edge and Google
// Chrome are installed, and starting a browser on an account's directory at an address.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/data_dir.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace lanfan {

// "chrome" selects Google Chrome; every other value Microsoft Edge.
bool selects_chrome(std::string_view browser);

// Where a browser may be installed, most preferred first.
class BrowserLocator {
public:
    virtual ~BrowserLocator() = default;
    virtual std::vector<std::filesystem::path> candidates(std::string_view browser) const = 0;
};

// The Linux installations: Edge under /opt/microsoft/msedge and /usr/bin; Chrome under
// /opt/google/chrome and /usr/bin, with Debian's Chromium last.
class LinuxBrowserLocator final : public BrowserLocator {
public:
    std::vector<std::filesystem::path> candidates(std::string_view browser) const override;
};

// The Windows installations below PROGRAMFILES, PROGRAMFILES(X86) and LOCALAPPDATA, as texts:
// Chrome prefers PROGRAMFILES, Edge PROGRAMFILES(X86); LOCALAPPDATA (a per-user installation)
// comes last. Each candidate is the root, a backslash unless the root already ends in "\" or "/",
// and the relative path; an unset or empty root gives the relative path alone.
std::vector<std::string> windows_browser_candidates(const Environment& environment, std::string_view browser);

// windows_browser_candidates over an environment read at each search.
class WindowsBrowserLocator final : public BrowserLocator {
public:
    explicit WindowsBrowserLocator(const Environment& environment) : environment_(environment) {}
    std::vector<std::filesystem::path> candidates(std::string_view browser) const override;

private:
    const Environment& environment_;
};

// The installations of the running system: LinuxBrowserLocator on Linux, WindowsBrowserLocator
// (over `environment`) on Windows.
std::unique_ptr<BrowserLocator> system_browser_locator(const Environment& environment);

// Explicit candidate lists; for tests and the test harness.
class ListBrowserLocator final : public BrowserLocator {
public:
    ListBrowserLocator(std::vector<std::filesystem::path> edge, std::vector<std::filesystem::path> chrome)
        : edge_(std::move(edge)), chrome_(std::move(chrome)) {}
    std::vector<std::filesystem::path> candidates(std::string_view browser) const override {
        return selects_chrome(browser) ? chrome_ : edge_;
    }

private:
    std::vector<std::filesystem::path> edge_;
    std::vector<std::filesystem::path> chrome_;
};

// The directory of the accounts' browser profiles inside the local data directory.
inline constexpr const char* kProfilesDirName = "profiles";

// The account's browser user-data directory: "profiles/<id>" in the local data directory. The
// id must be non-empty ASCII letters, digits and "-" ("账号标识不安全。" otherwise, and nothing is
// created). Creates the "profiles" directory, not the account's own.
Result<std::filesystem::path> profile_dir(const DataDirResolver& data_dir, std::string_view account_id);

// Whether two account ids name the same profile directory, compared as the system's file system
// compares names: exactly on Linux; on Windows regardless of letter case (ids that name a profile
// are ASCII, and so is the folding). Two records may hold such ids when a list was edited by hand
// or merged from another machine.
bool same_profile_name(std::string_view a, std::string_view b);

// The first candidate of the browser's locator that exists and is not a directory, or the
// browser's not-installed message.
Result<std::filesystem::path> find_browser_executable(const BrowserLocator& locator, std::string_view browser);

// Creates the profile directory and starts the browser on it at the address, without waiting.
Result<void> start_browser(ProcessLauncher& launcher, const std::filesystem::path& exe,
                           const std::filesystem::path& profile, std::string_view address);

// The seven arguments of the browser command line.
std::vector<std::string> browser_arguments(const std::filesystem::path& profile, std::string_view address);

}  // namespace lanfan
