#include "accounts/catalogue.hpp"

#include <array>

#include "json/writer.hpp"

namespace lanfan {
namespace {

constexpr std::string_view kDomesticVideo = "国内视频与图文";
constexpr std::string_view kDomesticArticle = "国内文章媒体";
constexpr std::string_view kOverseasVideo = "海外视频与社交";
constexpr std::string_view kOverseasArticle = "海外文章与订阅媒体";
constexpr std::string_view kCustom = "自定义平台";

// Rows whose workspace is a page of its own.
constexpr Platform own(std::string_view id, std::string_view name, std::string_view category,
                       std::string_view icon, std::string_view color, std::string_view login,
                       std::string_view workspace) {
    return Platform{id, name, category, icon, color, login, workspace, false};
}

// Rows whose sign-in address also serves as the workspace.
constexpr Platform same(std::string_view id, std::string_view name, std::string_view category,
                        std::string_view icon, std::string_view color, std::string_view login) {
    return Platform{id, name, category, icon, color, login, login, false};
}

// Rows without a workspace address.
constexpr Platform none(std::string_view id, std::string_view name, std::string_view category,
                        std::string_view icon, std::string_view color, std::string_view login,
                        bool requires_custom_url = false) {
    return Platform{id, name, category, icon, color, login, std::nullopt, requires_custom_url};
}

constexpr std::array kRows{
    // 国内视频与图文
    own("douyin", "抖音", kDomesticVideo, "抖", "#111827", "https://creator.douyin.com/",
        "https://creator.douyin.com/creator-micro/home"),
    own("kuaishou", "快手", kDomesticVideo, "快", "#ff4d22",
        "https://passport.kuaishou.com/pc/account/login/?sid=kuaishou.web.cp.api"
        "&callback=https%3A%2F%2Fcp.kuaishou.com%2Frest%2Finfra%2Fsts%3FfollowUrl%3D"
        "https%253A%252F%252Fcp.kuaishou.com%252Fprofile%26setRootDomain%3Dtrue",
        "https://cp.kuaishou.com/profile"),
    own("xiaohongshu", "小红书", kDomesticVideo, "红", "#ff2442",
        "https://creator.xiaohongshu.com/login", "https://creator.xiaohongshu.com/new/home"),
    own("bilibili", "哔哩哔哩", kDomesticVideo, "B", "#00aeec",
        "https://passport.bilibili.com/login", "https://member.bilibili.com/platform/home"),
    own("weixin", "微信视频号", kDomesticVideo, "微", "#07c160",
        "https://channels.weixin.qq.com/login.html", "https://channels.weixin.qq.com/platform"),
    own("xigua", "西瓜视频", kDomesticVideo, "西", "#ff5a36", "https://studio.ixigua.com/",
        "https://studio.ixigua.com/content"),
    none("haokan", "好看视频", kDomesticVideo, "好", "#2468f2",
         "https://passport.baidu.com/v2/?login&u=https%3A%2F%2Fhaokan.baidu.com%2F"),
    own("weibo", "新浪微博", kDomesticVideo, "微", "#e6162d",
        "https://passport.weibo.com/sso/signin", "https://me.weibo.com/"),
    // 国内文章媒体
    same("wechat_mp", "微信公众号", kDomesticArticle, "公", "#07c160", "https://mp.weixin.qq.com/"),
    own("toutiao", "今日头条／头条号", kDomesticArticle, "头", "#f04142",
        "https://mp.toutiao.com/auth/page/login", "https://mp.toutiao.com/profile_v4/index"),
    own("baijiahao", "百家号", kDomesticArticle, "百", "#315efb",
        "https://baijiahao.baidu.com/builder/theme/bjh/login",
        "https://baijiahao.baidu.com/builder/rc/home"),
    own("zhihu", "知乎", kDomesticArticle, "知", "#1772f6", "https://www.zhihu.com/signin",
        "https://www.zhihu.com/creator"),
    own("sohu", "搜狐号", kDomesticArticle, "搜", "#d51b1b", "https://mp.sohu.com/mpfe/v4/login",
        "https://mp.sohu.com/mpfe/v4/contentManagement/first/page"),
    same("netease", "网易号", kDomesticArticle, "网", "#e21818", "https://mp.163.com/"),
    same("qqom", "企鹅号", kDomesticArticle, "企", "#148aff", "https://om.qq.com/"),
    same("dayu", "大鱼号", kDomesticArticle, "鱼", "#ff6a00", "https://mp.dayu.com/"),
    same("yidian", "一点号", kDomesticArticle, "点", "#fb4b53", "https://mp.yidianzixun.com/"),
    own("jianshu", "简书", kDomesticArticle, "简", "#ea6f5a", "https://www.jianshu.com/sign_in",
        "https://www.jianshu.com/writer"),
    none("douban", "豆瓣", kDomesticArticle, "豆", "#2e963d",
         "https://accounts.douban.com/passport/login"),
    own("smzdm", "什么值得买", kDomesticArticle, "值", "#e62828",
        "https://zhiyou.smzdm.com/user/login", "https://post.smzdm.com/tougao/"),
    // 海外视频与社交
    own("youtube", "YouTube", kOverseasVideo, "Y", "#ff0033",
        "https://accounts.google.com/ServiceLogin?service=youtube", "https://studio.youtube.com/"),
    own("tiktok", "TikTok", kOverseasVideo, "T", "#111111", "https://www.tiktok.com/login",
        "https://www.tiktok.com/tiktokstudio"),
    own("instagram", "Instagram", kOverseasVideo, "I", "#c13584",
        "https://www.instagram.com/accounts/login/", "https://www.instagram.com/accounts/insights/"),
    own("facebook", "Facebook", kOverseasVideo, "F", "#1877f2", "https://www.facebook.com/login/",
        "https://business.facebook.com/latest/home"),
    own("x", "X", kOverseasVideo, "X", "#111111", "https://x.com/i/flow/login",
        "https://studio.x.com/"),
    own("threads", "Threads", kOverseasVideo, "@", "#111111", "https://www.threads.com/login",
        "https://www.threads.com/insights/"),
    own("linkedin", "LinkedIn", kOverseasVideo, "in", "#0a66c2", "https://www.linkedin.com/login",
        "https://www.linkedin.com/dashboard/"),
    own("pinterest", "Pinterest", kOverseasVideo, "P", "#e60023",
        "https://www.pinterest.com/login/", "https://www.pinterest.com/business/hub/"),
    own("reddit", "Reddit", kOverseasVideo, "R", "#ff4500", "https://www.reddit.com/login/",
        "https://www.reddit.com/submit"),
    own("twitch", "Twitch", kOverseasVideo, "T", "#9146ff", "https://www.twitch.tv/login",
        "https://dashboard.twitch.tv/"),
    own("vimeo", "Vimeo", kOverseasVideo, "V", "#1ab7ea", "https://vimeo.com/log_in",
        "https://vimeo.com/manage/videos"),
    own("dailymotion", "Dailymotion", kOverseasVideo, "D", "#0066dc",
        "https://www.dailymotion.com/signin", "https://studio.dailymotion.com/"),
    none("snapchat", "Snapchat", kOverseasVideo, "S", "#d4bd00",
         "https://accounts.snapchat.com/accounts/v2/login"),
    own("tumblr", "Tumblr", kOverseasVideo, "T", "#35465c", "https://www.tumblr.com/login",
        "https://www.tumblr.com/dashboard"),
    // 海外文章与订阅媒体
    own("medium", "Medium", kOverseasArticle, "M", "#111111", "https://medium.com/m/signin",
        "https://medium.com/me/stories"),
    own("substack", "Substack", kOverseasArticle, "S", "#ff6719", "https://substack.com/sign-in",
        "https://substack.com/dashboard"),
    own("wordpress", "WordPress.com", kOverseasArticle, "W", "#21759b",
        "https://wordpress.com/log-in", "https://wordpress.com/sites"),
    same("blogger", "Blogger", kOverseasArticle, "B", "#ff5722",
         "https://www.blogger.com/go/signin"),
    none("ghost", "Ghost", kOverseasArticle, "G", "#15171a", "https://account.ghost.org/signin/",
         true),
    own("patreon", "Patreon", kOverseasArticle, "P", "#ff424d", "https://www.patreon.com/login",
        "https://www.patreon.com/dashboard"),
    own("beehiiv", "beehiiv", kOverseasArticle, "b", "#f5b800", "https://app.beehiiv.com/login",
        "https://app.beehiiv.com/"),
    own("hashnode", "Hashnode", kOverseasArticle, "H", "#2962ff", "https://hashnode.com/onboard",
        "https://hashnode.com/dashboard"),
    own("devto", "DEV Community", kOverseasArticle, "DEV", "#111111", "https://dev.to/enter",
        "https://dev.to/dashboard"),
    own("vocal", "Vocal Media", kOverseasArticle, "V", "#4c35e0", "https://vocal.media/login",
        "https://vocal.media/dashboard"),
    same("newsbreak", "NewsBreak", kOverseasArticle, "N", "#e94335",
         "https://creators.newsbreak.com/"),
    none("quora", "Quora", kOverseasArticle, "Q", "#b92b27", "https://www.quora.com/"),
    // 自定义平台
    none("custom", "自定义HTTPS平台", kCustom, "+", "#1456d8", "https://example.com/", true),
};

static_assert(kRows.size() == 47);

void write_member(std::string& out, std::string_view key, std::string_view value) {
    json::write_string(out, key);
    out += ':';
    json::write_string(out, value);
}

}  // namespace

std::vector<Platform> platforms() { return {kRows.begin(), kRows.end()}; }

std::optional<Platform> find_platform(std::string_view id) {
    for (const Platform& row : kRows) {
        if (row.id == id) return row;
    }
    return std::nullopt;
}

void serialize_platform(std::string& out, const Platform& platform) {
    out += '{';
    write_member(out, "id", platform.id);
    out += ',';
    write_member(out, "name", platform.name);
    out += ',';
    write_member(out, "category", platform.category);
    out += ',';
    write_member(out, "icon", platform.icon);
    out += ',';
    write_member(out, "color", platform.color);
    out += ',';
    write_member(out, "loginUrl", platform.login_url);
    out += ',';
    json::write_string(out, "workspaceUrl");
    out += ':';
    if (platform.workspace_url) {
        json::write_string(out, *platform.workspace_url);
    } else {
        out += "null";
    }
    out += ',';
    json::write_string(out, "requiresCustomUrl");
    out += ':';
    out += platform.requires_custom_url ? "true" : "false";
    out += '}';
}

void serialize_platform_list(std::string& out) {
    out += '[';
    bool first = true;
    for (const Platform& row : platforms()) {
        if (!first) out += ',';
        first = false;
        serialize_platform(out, row);
    }
    out += ']';
}

}  // namespace lanfan
