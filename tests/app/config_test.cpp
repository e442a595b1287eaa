#include "app/config.hpp"

#include "app/bridge.hpp"
#include "testing/skip.hpp"

#include <gtest/gtest.h>

namespace lanfan {
namespace {

TEST(AppConfig, IdentityPackageAndPolicy) {
    LANFAN_SKIP_ON_WINDOWS("the Windows build carries no embedded page, so no window icon");
    auto context = build_app_config(page_assets());
    ASSERT_TRUE(context) << context.error();
    const AppConfig& c = context->config;
    EXPECT_EQ(c.product_name, "岚帆管家");
    EXPECT_EQ(c.version, "0.2.0");
    EXPECT_EQ(c.identifier, "com.lanfan.steward");
    EXPECT_EQ(c.csp, "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'");
    EXPECT_EQ(c.csp.size(), 71u);
    EXPECT_EQ(c.frontend_dist, "../dist");
    EXPECT_TRUE(c.with_global_script);

    const PackageInfo& p = context->package;
    EXPECT_EQ(p.name, "岚帆管家");
    EXPECT_EQ(p.version, (SemanticVersion{0, 2, 0, "", ""}));
#ifdef _WIN32
    EXPECT_EQ(p.description, "岚帆管家 Windows 客户端");
#else
    EXPECT_EQ(p.description, "岚帆管家 桌面客户端");
#endif
    EXPECT_EQ(p.package_name, "lanfan-account-desktop");
    EXPECT_FALSE(p.authors.empty());

    EXPECT_EQ(context->assets, &page_assets());
    ASSERT_GE(context->default_window_icon.size(), 8u);
    EXPECT_EQ(context->default_window_icon.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));

    EXPECT_EQ(context->manifests.size(), 10u);
    EXPECT_EQ(context->access.allowed.size(), 92u);
    ASSERT_EQ(context->global_scripts.size(), 1u);
    EXPECT_EQ(context->global_scripts[0], global_page_script());
}

TEST(AppConfig, MainWindow) {
    auto context = build_app_config(page_assets());
    ASSERT_TRUE(context);
    ASSERT_EQ(context->config.windows.size(), 1u);
    const WindowConfig& w = context->config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_TRUE(w.create);
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.width, 1180);
    EXPECT_EQ(w.height, 780);
    EXPECT_EQ(w.min_width, 880);
    EXPECT_EQ(w.min_height, 640);
    EXPECT_TRUE(w.center);
    // The separator is the full-width vertical bar U+FF5C.
    EXPECT_EQ(w.title, "岚帆管家\xEF\xBD\x9C多平台账号管理中心");
    EXPECT_TRUE(w.resizable && w.closable);
    EXPECT_TRUE(w.visible && w.decorations && w.focus && w.focusable);
    EXPECT_FALSE(w.maximized || w.always_on_top || w.skip_taskbar);
    EXPECT_FALSE(w.javascript_disabled);
    EXPECT_FALSE(w.devtools.has_value());
    EXPECT_FALSE(w.user_agent.has_value());
    EXPECT_EQ(window_start_url(w), "lanfan://localhost/index.html");
}

TEST(AppConfig, SemanticVersions) {
    struct Case {
        const char* text;
        bool ok;
        SemanticVersion v;
    };
    const Case cases[] = {
        {"0.2.0", true, {0, 2, 0, "", ""}},
        {"10.20.30", true, {10, 20, 30, "", ""}},
        {"1.0.0-beta.1+build.5", true, {1, 0, 0, "beta.1", "build.5"}},
        {"1.0", false, {}},
        {"1.0.0.0", false, {}},
        {"01.0.0", false, {}},
        {"1.x.0", false, {}},
        {"1.0.0-", false, {}},
        {"1.0.0+a..b", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        auto v = parse_semantic_version(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        if (v && c.ok) {
            EXPECT_EQ(*v, c.v) << c.text;
        }
    }
}

TEST(AppConfig, ApplicationOrigin) {
    struct Case {
        const char* url;
        bool local;
    };
    const Case cases[] = {
        {"lanfan://localhost/index.html", true}, {"lanfan://localhost", true},
        {"lanfan://localhost/?q#f", true},       {"lanfan://localhost.example.com/", false},
        {"lanfan://other/index.html", false},    {"http://localhost/index.html", false},
        {"https://example.com/", false},         {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_app_origin(c.url), c.local) << c.url;
}

}  // namespace
}  // namespace lanfan
