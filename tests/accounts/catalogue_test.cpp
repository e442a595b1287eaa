#include "accounts/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "json/reader.hpp"

namespace lanfan {
namespace {

enum class Workspace { Own, SameAsLogin, None };

struct ExpectedRow {
    std::string_view id, name, icon, color;
    Workspace workspace;
    bool requires_custom_url;
};

constexpr auto O = Workspace::Own;
constexpr auto S = Workspace::SameAsLogin;
constexpr auto N = Workspace::None;

// The catalogue as the page and the account commands rely on it, in order.
const ExpectedRow kExpected[] = {
    {"douyin", "抖音", "抖", "#111827", O, false},
    {"kuaishou", "快手", "快", "#ff4d22", O, false},
    {"xiaohongshu", "小红书", "红", "#ff2442", O, false},
    {"bilibili", "哔哩哔哩", "B", "#00aeec", O, false},
    {"weixin", "微信视频号", "微", "#07c160", O, false},
    {"xigua", "西瓜视频", "西", "#ff5a36", O, false},
    {"haokan", "好看视频", "好", "#2468f2", N, false},
    {"weibo", "新浪微博", "微", "#e6162d", O, false},
    {"wechat_mp", "微信公众号", "公", "#07c160", S, false},
    {"toutiao", "今日头条／头条号", "头", "#f04142", O, false},
    {"baijiahao", "百家号", "百", "#315efb", O, false},
    {"zhihu", "知乎", "知", "#1772f6", O, false},
    {"sohu", "搜狐号", "搜", "#d51b1b", O, false},
    {"netease", "网易号", "网", "#e21818", S, false},
    {"qqom", "企鹅号", "企", "#148aff", S, false},
    {"dayu", "大鱼号", "鱼", "#ff6a00", S, false},
    {"yidian", "一点号", "点", "#fb4b53", S, false},
    {"jianshu", "简书", "简", "#ea6f5a", O, false},
    {"douban", "豆瓣", "豆", "#2e963d", N, false},
    {"smzdm", "什么值得买", "值", "#e62828", O, false},
    {"youtube", "YouTube", "Y", "#ff0033", O, false},
    {"tiktok", "TikTok", "T", "#111111", O, false},
    {"instagram", "Instagram", "I", "#c13584", O, false},
    {"facebook", "Facebook", "F", "#1877f2", O, false},
    {"x", "X", "X", "#111111", O, false},
    {"threads", "Threads", "@", "#111111", O, false},
    {"linkedin", "LinkedIn", "in", "#0a66c2", O, false},
    {"pinterest", "Pinterest", "P", "#e60023", O, false},
    {"reddit", "Reddit", "R", "#ff4500", O, false},
    {"twitch", "Twitch", "T", "#9146ff", O, false},
    {"vimeo", "Vimeo", "V", "#1ab7ea", O, false},
    {"dailymotion", "Dailymotion", "D", "#0066dc", O, false},
    {"snapchat", "Snapchat", "S", "#d4bd00", N, false},
    {"tumblr", "Tumblr", "T", "#35465c", O, false},
    {"medium", "Medium", "M", "#111111", O, false},
    {"substack", "Substack", "S", "#ff6719", O, false},
    {"wordpress", "WordPress.com", "W", "#21759b", O, false},
    {"blogger", "Blogger", "B", "#ff5722", S, false},
    {"ghost", "Ghost", "G", "#15171a", N, true},
    {"patreon", "Patreon", "P", "#ff424d", O, false},
    {"beehiiv", "beehiiv", "b", "#f5b800", O, false},
    {"hashnode", "Hashnode", "H", "#2962ff", O, false},
    {"devto", "DEV Community", "DEV", "#111111", O, false},
    {"vocal", "Vocal Media", "V", "#4c35e0", O, false},
    {"newsbreak", "NewsBreak", "N", "#e94335", S, false},
    {"quora", "Quora", "Q", "#b92b27", N, false},
    {"custom", "自定义HTTPS平台", "+", "#1456d8", N, true},
};

// An absolute https address as a URL parser would write it back: lower-case ASCII host,
// a path of at least "/", nothing outside printable ASCII.
bool is_normalised_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return false;
    for (char c : url) {
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    const std::string_view rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return false;
    const std::string_view host = rest.substr(0, slash);
    if (host.front() == '.' || host.back() == '.' || host.find('.') == std::string_view::npos) {
        return false;
    }
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

TEST(PlatformCatalogue, RowsMatchTheCatalogueInOrder) {
    const auto rows = platforms();
    ASSERT_EQ(rows.size(), std::size(kExpected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + std::string(kExpected[i].id));
        const Platform& row = rows[i];
        const ExpectedRow& want = kExpected[i];
        EXPECT_EQ(row.id, want.id);
        EXPECT_EQ(row.name, want.name);
        EXPECT_EQ(row.icon, want.icon);
        EXPECT_EQ(row.color, want.color);
        EXPECT_EQ(row.requires_custom_url, want.requires_custom_url);
        switch (want.workspace) {
            case Workspace::Own:
                ASSERT_TRUE(row.workspace_url.has_value());
                EXPECT_NE(*row.workspace_url, row.login_url);
                break;
            case Workspace::SameAsLogin:
                EXPECT_EQ(row.workspace_url, row.login_url);
                break;
            case Workspace::None:
                EXPECT_FALSE(row.workspace_url.has_value());
                break;
        }
    }
}

TEST(PlatformCatalogue, CategoriesComeInFiveRunsInTheirOrder) {
    const std::pair<std::string_view, std::size_t> runs[] = {
        {"国内视频与图文", 8},      {"国内文章媒体", 12}, {"海外视频与社交", 14},
        {"海外文章与订阅媒体", 12}, {"自定义平台", 1},
    };
    const auto rows = platforms();
    std::size_t at = 0;
    for (const auto& [category, count] : runs) {
        for (std::size_t i = 0; i < count; ++i, ++at) {
            ASSERT_LT(at, rows.size());
            EXPECT_EQ(rows[at].category, category) << "row " << at + 1;
        }
    }
    EXPECT_EQ(at, rows.size());
}

TEST(PlatformCatalogue, RowsAreWellFormed) {
    std::set<std::string_view> ids;
    for (const Platform& row : platforms()) {
        SCOPED_TRACE(std::string(row.id));
        EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id";
        ASSERT_FALSE(row.id.empty());
        for (char c : row.id) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_');

        ASSERT_EQ(row.color.size(), 7u);
        EXPECT_EQ(row.color[0], '#');
        for (char c : row.color.substr(1)) {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << row.color;
        }

        const std::size_t icon_length =
            row.id == "linkedin" ? 2 : row.id == "devto" ? 3 : 1;
        EXPECT_EQ(count_code_points(row.icon), icon_length);

        EXPECT_TRUE(is_normalised_https(row.login_url)) << row.login_url;
        if (row.workspace_url) {
            EXPECT_TRUE(is_normalised_https(*row.workspace_url)) << *row.workspace_url;
        }
    }
}

TEST(PlatformCatalogue, EveryCallBuildsAFreshList) {
    auto first = platforms();
    first.clear();
    EXPECT_EQ(platforms().size(), 47u);
}

TEST(PlatformCatalogue, FindPlatformMatchesIdsExactly) {
    const std::pair<std::string_view, int> cases[] = {
        {"douyin", 1},  {"x", 25},         {"wechat_mp", 9}, {"custom", 47},
        {"Douyin", 0},  {" douyin", 0},    {"douyin ", 0},   {"", 0},
        {"CUSTOM", 0},  {"wechat-mp", 0},  {"douyi", 0},     {std::string_view("x\0", 2), 0},
    };
    const auto rows = platforms();
    for (const auto& [id, row_number] : cases) {
        SCOPED_TRACE("id \"" + std::string(id) + "\"");
        const auto found = find_platform(id);
        if (row_number == 0) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        const Platform& want = rows[static_cast<std::size_t>(row_number - 1)];
        EXPECT_EQ(found->id, want.id);
        EXPECT_EQ(found->login_url, want.login_url);
        EXPECT_EQ(found->workspace_url, want.workspace_url);
    }
}

TEST(PlatformCatalogue, SerializesRowsCompactlyInDeclarationOrder) {
    const std::pair<Platform, std::string_view> cases[] = {
        {*find_platform("bilibili"),
         R"({"id":"bilibili","name":"哔哩哔哩","category":"国内视频与图文","icon":"B",)"
         R"("color":"#00aeec","loginUrl":"https://passport.bilibili.com/login",)"
         R"("workspaceUrl":"https://member.bilibili.com/platform/home",)"
         R"("requiresCustomUrl":false})"},
        {*find_platform("custom"),
         R"({"id":"custom","name":"自定义HTTPS平台","category":"自定义平台","icon":"+",)"
         R"("color":"#1456d8","loginUrl":"https://example.com/","workspaceUrl":null,)"
         R"("requiresCustomUrl":true})"},
        // Texts go through JSON string escaping.
        {Platform{"a\"b", "c\\d", "e\nf", "\x01", "#000000", "https://h/", "https://h/w", false},
         R"({"id":"a\"b","name":"c\\d","category":"e\nf","icon":"\u0001","color":"#000000",)"
         R"("loginUrl":"https://h/","workspaceUrl":"https://h/w","requiresCustomUrl":false})"},
    };
    for (const auto& [row, want] : cases) {
        std::string out = "prefix";
        serialize_platform(out, row);
        EXPECT_EQ(out, "prefix" + std::string(want));
    }
}

TEST(PlatformCatalogue, ListReplyIsEveryRowInOrder) {
    std::string want = "[";
    for (const Platform& row : platforms()) {
        if (want.size() > 1) want += ',';
        serialize_platform(want, row);
    }
    want += ']';

    std::string out;
    serialize_platform_list(out);
    EXPECT_EQ(out, want);
    EXPECT_TRUE(out.starts_with(R"([{"id":"douyin",)"));
    EXPECT_TRUE(out.ends_with(R"("requiresCustomUrl":true}])"));

    // The reply reads back as JSON: one object of eight members per row.
    const auto parsed = json::parse(out);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    const json::Array* items = parsed->as_array();
    ASSERT_NE(items, nullptr);
    const auto rows = platforms();
    ASSERT_EQ(items->size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].id));
        const json::Value& item = (*items)[i];
        ASSERT_TRUE(item.is_object());
        EXPECT_EQ(item.as_object()->size(), 8u);
        EXPECT_EQ(item, json::Value(json::Object{
                            {"id", rows[i].id},
                            {"name", rows[i].name},
                            {"category", rows[i].category},
                            {"icon", rows[i].icon},
                            {"color", rows[i].color},
                            {"loginUrl", rows[i].login_url},
                            {"workspaceUrl", rows[i].workspace_url ? json::Value(*rows[i].workspace_url)
                                                                   : json::Value()},
                            {"requiresCustomUrl", rows[i].requires_custom_url},
                        }));
    }
}

}  // namespace
}  // namespace lanfan
