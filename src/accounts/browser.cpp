#include "accounts/browser.hpp"


#include "accounts/local_data.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace lanfan {

namespace {

constexpr const char* kChromeMissing = "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。";
constexpr const char* kEdgeMissing = "没有找到 Microsoft Edge，请安装 Edge 或改用 Google Chrome。";

std::string join_windows_path(std::string_view root, std::string_view relative) {
    std::string joined(root);
    if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
    joined += relative;
    return joined;
}

}  // namespace

bool selects_chrome(std::string_view browser) { return browser == "chrome"; }

std::vector<std::filesystem::path> LinuxBrowserLocator::candidates(std::string_view browser) const {
    if (selects_chrome(browser)) {
        return {"/opt/google/chrome/chrome", "/usr/bin/google-chrome-stable", "/usr/bin/google-chrome",
                "/usr/bin/chromium"};
    }
    return {"/opt/microsoft/msedge/msedge", "/usr/bin/microsoft-edge-stable", "/usr/bin/microsoft-edge"};
}

std::vector<std::string> windows_browser_candidates(const Environment& environment, std::string_view browser) {
    // All three roots are read whatever the browser.
    const std::string program_files = environment.get("PROGRAMFILES").value_or("");
    const std::string program_files_x86 = environment.get("PROGRAMFILES(X86)").value_or("");
    const std::string local_app_data = environment.get("LOCALAPPDATA").value_or("");
    if (selects_chrome(browser)) {
        constexpr std::string_view relative = "Google/Chrome/Application/chrome.exe";
        return {join_windows_path(program_files, relative), join_windows_path(program_files_x86, relative),
                join_windows_path(local_app_data, relative)};
    }
    constexpr std::string_view relative = "Microsoft/Edge/Application/msedge.exe";
    return {join_windows_path(program_files_x86, relative), join_windows_path(program_files, relative),
            join_windows_path(local_app_data, relative)};
}

std::vector<std::filesystem::path> WindowsBrowserLocator::candidates(std::string_view browser) const {
    std::vector<std::filesystem::path> paths;
    // The texts are UTF-8 (char8_t makes the path read them so on every system).
    for (const auto& text : windows_browser_candidates(environment_, browser)) {
        paths.emplace_back(std::u8string(text.begin(), text.end()));
    }
    return paths;
}

Result<std::filesystem::path> profile_dir(const DataDirResolver& data_dir, std::string_view account_id) {
    // Only a plain name can be a direct child of the profiles root: no separators, no "." or "..".
    if (account_id.empty() || !is_ascii_id_text(account_id)) return fail("账号标识不安全。");
    auto dir = local_data_dir(data_dir);
    if (!dir) return fail(std::move(dir.error()));
    const auto root = *dir / kProfilesDirName;
    if (auto created = create_directory_tree(root); !created) {
        return fail("无法创建浏览器档案目录：" + created.error());
    }
    return root / std::string(account_id);
}

Result<std::filesystem::path> find_browser_executable(const BrowserLocator& locator, std::string_view browser) {
    for (auto& candidate : locator.candidates(browser)) {
        if (is_existing_non_directory(candidate)) return candidate;
    }
    return fail(selects_chrome(browser) ? kChromeMissing : kEdgeMissing);
}

std::vector<std::string> browser_arguments(const std::filesystem::path& profile, std::string_view address) {
    std::error_code ec;
    auto full = std::filesystem::absolute(profile, ec);
    if (ec) full = profile;
    return {
        "--user-data-dir=" + full.string(),
        "--profile-directory=Default",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-sync",
        "--new-window",
        std::string(address),
    };
}

Result<void> start_browser(ProcessLauncher& launcher, const std::filesystem::path& exe,
                           const std::filesystem::path& profile, std::string_view address) {
    if (auto created = create_directory_tree(profile); !created) {
        return fail("无法创建独立浏览器档案：" + created.error());
    }
    if (auto started = launcher.spawn_detached(exe, browser_arguments(profile, address)); !started) {
        return fail("无法启动本机浏览器：" + started.error());
    }
    return {};
}

}  // namespace lanfan
