#pragma once
// The application configuration compiled into the program: identity, package information, the
// one main window, the content security policy, the global page script, the embedded page and
// the permissions of the built-in command groups, assembled once into the application context.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets.hpp"
#include "app/permissions.hpp"
#include "base/result.hpp"

namespace lanfan {

inline constexpr std::string_view kProductName = "岚帆管家";
inline constexpr std::string_view kAppVersion = "0.2.0";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "岚帆管家｜多平台账号管理中心";
// The package description: the product name and the kind of client this build is ("岚帆管家 桌面客户端"
// on Linux, "岚帆管家 Windows 客户端" on Windows; package_system.cpp, win/package_system_win.cpp).
extern const std::string_view kPackageDescription;

// The scheme through which the web view loads the embedded page, and the page's address.
inline constexpr std::string_view kAppScheme = "lanfan";
inline constexpr std::string_view kAppOrigin = "lanfan://localhost";

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH[-pre][+build]" with no leading zeros in the numbers.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The window description: the options the window applies.
struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;                          // page path inside the embedded assets
    std::optional<std::string> user_agent;
    bool center = false;
    double width = 800, height = 600;         // logical pixels
    std::optional<double> min_width, min_height;
    bool resizable = true, closable = true;
    std::string title;
    bool focus = true, focusable = true;
    bool maximized = false;
    bool visible = true, decorations = true;
    bool always_on_top = false, skip_taskbar = false;
    std::optional<bool> devtools;             // unset: the build's default
    bool javascript_disabled = false;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string csp;
    std::string dev_url;                      // development page server; release builds ignore it
    std::string frontend_dist;
    bool with_global_script = true;
};

// What the shell keeps for the life of the process; read-only after start-up.
struct AppContext {
    AppConfig config;
    PackageInfo package;
    std::string_view default_window_icon;     // PNG bytes; empty: no explicit icon
    ManifestMap manifests;
    ResolvedAccess access;
    const AssetSet* assets = nullptr;
    std::vector<std::string> global_scripts;  // run in every page of the main window first
};

// Builds the whole context for the given asset set (run on the configuration thread).
Result<AppContext> build_app_config(const AssetSet& assets);

// The window's page address ("lanfan://localhost/index.html").
std::string window_start_url(const WindowConfig& window);

// Whether `page_url` is an address of `origin` ("lanfan://localhost", "http://127.0.0.1:8080").
bool is_same_origin(std::string_view origin, std::string_view page_url);

// Whether a page address belongs to the application (served by its own scheme).
bool is_app_origin(std::string_view page_url);

}  // namespace lanfan
