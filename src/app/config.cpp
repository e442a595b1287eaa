#include "app/config.hpp"

#include <charconv>

#include "app/bridge.hpp"
#include "platform/data_dir.hpp"

namespace lanfan {
namespace {

Result<std::uint64_t> parse_version_number(std::string_view text) {
    if (text.empty()) return fail("empty string, expected a semver version");
    if (text.size() > 1 && text[0] == '0') return fail("invalid leading zero in version number");
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || ptr != text.data() + text.size()) return fail("unexpected character in version number");
    return n;
}

bool valid_identifiers(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (part.empty()) return false;
        for (char c : part) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

WindowConfig main_window() {
    WindowConfig w;
    w.label = std::string(kMainWindowLabel);
    w.create = true;
    w.url = "index.html";
    w.center = true;
    w.width = 1180;
    w.height = 780;
    w.min_width = 880;
    w.min_height = 640;
    w.title = std::string(kMainWindowTitle);
    return w;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(v.build)) return fail("invalid build metadata in version " + std::string(text));
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(core.substr(dash + 1));
        if (!valid_identifiers(v.pre_release)) return fail("invalid pre-release in version " + std::string(text));
        core = core.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return fail("version " + std::string(text) + " needs three numbers");
        auto n = parse_version_number(core.substr(0, dot));
        if (!n) return fail(std::move(n.error()));
        *parts[i] = *n;
        core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
    }
    return v;
}

std::string window_start_url(const WindowConfig& window) {
    std::string url(kAppOrigin);
    if (!window.url.starts_with('/')) url += '/';
    url += window.url;
    return url;
}

bool is_same_origin(std::string_view origin, std::string_view page_url) {
    if (!page_url.starts_with(origin)) return false;
    const std::string_view rest = page_url.substr(origin.size());
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

bool is_app_origin(std::string_view page_url) { return is_same_origin(kAppOrigin, page_url); }

Result<AppContext> build_app_config(const AssetSet& assets) {
    AppContext context;
    AppConfig& c = context.config;
    c.product_name = std::string(kProductName);
    c.version = std::string(kAppVersion);
    c.identifier = kApplicationIdentifier;
    c.windows.push_back(main_window());
    c.csp = std::string(kContentSecurityPolicy);
    c.dev_url = "http://127.0.0.1:5173/";
    c.frontend_dist = "../dist";
    c.with_global_script = true;

    context.assets = &assets;
    context.default_window_icon = assets.icon_png;

    auto version = parse_semantic_version(kAppVersion);
    if (!version) return fail(std::move(version.error()));
    context.package = PackageInfo{std::string(kProductName), *version, "lanfan", std::string(kPackageDescription),
                                  "lanfan-account-desktop"};

    context.manifests = build_manifests();
    auto access = resolve_access(context.manifests, "core:default", kMainWindowLabel);
    if (!access) return fail(std::move(access.error()));
    context.access = std::move(*access);
    context.global_scripts.push_back(global_page_script());
    return context;
}

}  // namespace lanfan
