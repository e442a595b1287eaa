/*
 * Checks the permission tables from build_manifests and the routing that resolve_access and
 * decide_access derive from them. The manifest tests pin each group's command count, the contents
 * and stored order of its default set, and the aggregate "core" set that names every group's
 * default. resolve_access turns "core:default" for window "main" into entries keyed
 * "plugin:<group>|<command>". decide_access then routes a request to a group, to the page's own
 * dispatcher or to the channel fetch path, or refuses it with a message. LabelPattern tests cover
 * the glob syntax used for window, web-view and URL patterns.
 */
#include "app/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace lanfan {
namespace {

// Builds the map once, on the first call, through a function-local static, so every test reads one
// shared map instead of rebuilding it.
const ManifestMap& manifests() {
    static const ManifestMap m = build_manifests();
    return m;
}

TEST(Manifests, GroupsCommandsAndDefaultSets) {
    struct Row {
        const char* key;
        std::size_t commands;
        std::size_t defaults;
    };
    // Each row gives a group's command count and its default-set size. The commands sum to 165 and
    // the defaults to 92, which the totals after the loop check.
    const Row rows[] = {
        {"core:app", 16, 8},   {"core:event", 4, 4},   {"core:image", 5, 5},
        {"core:menu", 22, 22}, {"core:path", 8, 8},    {"core:resources", 1, 1},
        {"core:tray", 12, 12}, {"core:webview", 18, 4}, {"core:window", 79, 28},
    };
    std::vector<std::string> keys;
    for (const auto& [key, _] : manifests()) keys.push_back(key);
    // The expected list is in lexicographic key order: "core" comes first because it is a prefix
    // of all the other keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                              "core:resources", "core:tray", "core:webview", "core:window"}));

    std::size_t total_permissions = 0, total_defaults = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const Manifest& m = manifests().at(row.key);
        // Each command yields an allow- and a deny- permission, so core:window's 79 commands give
        // 158 permissions.
        EXPECT_EQ(m.permissions.size(), 2 * row.commands);
        EXPECT_EQ(m.default_set.identifier, "default");
        EXPECT_EQ(m.default_set.description, "");
        EXPECT_EQ(m.default_set.permissions.size(), row.defaults);
        EXPECT_TRUE(m.sets.empty());
        // Two permissions per command: allow- with only the command allowed, deny- with only it denied.
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(id, p.identifier);
            if (id.starts_with("allow-")) {
                ASSERT_EQ(p.allow.size(), 1u);
                EXPECT_TRUE(p.deny.empty());
                // The allow- id must equal the name derived from its single command, and its deny-
                // twin must exist. The deny branch only checks shape, not the reverse pairing.
                EXPECT_EQ(id, allow_permission_name(p.allow[0]));
                EXPECT_TRUE(m.permissions.contains(deny_permission_name(p.allow[0])));
            } else {
                ASSERT_TRUE(id.starts_with("deny-"));
                ASSERT_EQ(p.deny.size(), 1u);
                EXPECT_TRUE(p.allow.empty());
            }
        }
        // Every default member is an allow- permission of the same group.
        for (const std::string& member : m.default_set.permissions) {
            EXPECT_TRUE(member.starts_with("allow-")) << member;
            EXPECT_TRUE(m.permissions.contains(member)) << member;
        }
        // Copying into a set drops repeats, so equal sizes mean no permission is listed twice in a
        // default set.
        const std::set<std::string> distinct(m.default_set.permissions.begin(), m.default_set.permissions.end());
        EXPECT_EQ(distinct.size(), m.default_set.permissions.size());
        total_permissions += m.permissions.size();
        total_defaults += m.default_set.permissions.size();
    }
    // 330 is 2 × 165 commands, and 92 is the sum of the rows' default sizes.
    EXPECT_EQ(total_permissions, 330u);
    EXPECT_EQ(total_permissions / 2, 165u);
    EXPECT_EQ(total_defaults, 92u);

    const Manifest& core = manifests().at("core");
    EXPECT_TRUE(core.permissions.empty());
    // The aggregate set is checked in its stored order, which is not alphabetical: path comes
    // first and tray last.
    EXPECT_EQ(core.default_set.permissions,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST(Manifests, DefaultSetsInStoredOrder) {
    // The toolkit-version entry is built from the constant, so this list holds whatever that
    // command is named.
    EXPECT_EQ(manifests().at("core:app").default_set.permissions,
              (std::vector<std::string>{"allow-version", "allow-name", allow_permission_name(kToolkitVersionCommand),
                                        "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                        "allow-remove-listener", "allow-supports-multiple-windows"}));
    EXPECT_EQ(manifests().at("core:webview").default_set.permissions,
              (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                        "allow-internal-toggle-devtools"}));
    const auto& window = manifests().at("core:window").default_set.permissions;
    EXPECT_EQ(window.front(), "allow-get-all-windows");
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
    const auto& menu = manifests().at("core:menu").default_set.permissions;
    // The 18th entry, index 17, of the 22 menu defaults.
    EXPECT_EQ(menu[17], "allow-set-as-windows-menu-for-nsapp");
    // The shell-version command sorts between supports_multiple_windows and version.
    EXPECT_GT(std::string_view(kToolkitVersionCommand), "supports_multiple_windows");
    EXPECT_LT(std::string_view(kToolkitVersionCommand), "version");
}

TEST(Manifests, NamingRuleAndSharedNames) {
    // The name is the prefix plus the command with each underscore turned into a hyphen:
    // "set_icon_with_as_template" becomes "allow-set-icon-with-as-template".
    EXPECT_EQ(allow_permission_name("set_icon_with_as_template"), "allow-set-icon-with-as-template");
    EXPECT_EQ(deny_permission_name("set_as_windows_menu_for_nsapp"), "deny-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(allow_permission_name("name"), "allow-name");
    // The same permission name lives apart in each group.
    for (const char* group : {"core:image", "core:menu", "core:tray"}) {
        // Permission ids are looked up per group, so "allow-new" in three groups are three
        // separate permissions.
        EXPECT_EQ(manifests().at(group).permissions.at("allow-new").allow, std::vector<std::string>{"new"});
    }
    for (const char* group : {"core:menu", "core:tray", "core:window"}) {
        EXPECT_TRUE(manifests().at(group).permissions.contains("allow-set-icon")) << group;
    }
    // Commands outside the default sets have permissions but no default membership.
    const auto& window = manifests().at("core:window");
    EXPECT_TRUE(window.permissions.contains("allow-set-title"));
    EXPECT_TRUE(window.permissions.contains("allow-start-dragging"));
    // A command can have a permission yet be absent from the default set; the count of zero shows
    // that.
    EXPECT_EQ(std::ranges::count(window.default_set.permissions, "allow-set-title"), 0);
    EXPECT_EQ(std::ranges::count(manifests().at("core:app").default_set.permissions, "allow-exit"), 0);
}

TEST(ResolvedAccess, CoreDefaultForTheMainWindow) {
    // Expanding "core:default" reaches all nine group defaults. The 92 allowed keys equal the 92
    // default members, one key per command with one entry each.
    auto access = resolve_access(manifests(), "core:default", "main");
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(access->allowed.size(), 92u);
    EXPECT_TRUE(access->denied.empty());
    EXPECT_FALSE(access->own_commands_declared);

    std::map<std::string, int> per_group;
    for (const auto& [key, entries] : access->allowed) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        // 7 is the length of "plugin:". For "plugin:window|title", '|' is at 13, so substr(7, 6)
        // gives "window".
        per_group[key.substr(7, key.find('|') - 7)] += 1;
        ASSERT_EQ(entries.size(), 1u) << key;
        const PermissionEntry& e = entries[0];
        EXPECT_TRUE(e.context.local);
        ASSERT_EQ(e.windows.size(), 1u);
        EXPECT_EQ(e.windows[0].text(), "main");
        EXPECT_TRUE(e.webviews.empty());
    }
    EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8},
                                                     {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}}));
    for (const char* key : {"plugin:window|title", "plugin:app|version", "plugin:tray|set_show_menu_on_left_click",
                            "plugin:webview|internal_toggle_devtools", "plugin:path|resolve_directory"}) {
        EXPECT_TRUE(access->allowed.contains(key)) << key;
    }
    for (const char* key : {"plugin:window|set_title", "plugin:app|exit", "plugin:webview|print",
                            "plugin:window|start_dragging"}) {
        EXPECT_FALSE(access->allowed.contains(key)) << key;
    }

    // An unknown group or an unknown permission yields a failed result. A single allow- permission
    // expands to exactly its one command key.
    EXPECT_FALSE(expand_permission_set(manifests(), "core:nothing:default"));
    EXPECT_FALSE(expand_permission_set(manifests(), "core:window:allow-nothing"));
    auto one = expand_permission_set(manifests(), "core:window:allow-title");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, std::vector<std::string>{"plugin:window|title"});
}

TEST(LabelPattern, Matching) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    // The cases show matching is case-sensitive and anchored at both ends. '*' takes any run
    // including an empty one, '?' takes exactly one character, and "[..]" and "[!..]" take one
    // character in or out of a class. So "*-view" needs the literal hyphen that "view" lacks.
    const Case cases[] = {
        {"main", "main", true},     {"main", "main2", false},   {"main", "Main", false},  {"main", "", false},
        {"m*", "main", true},       {"*", "", true},            {"**", "any-label", true}, {"ma?n", "main", true},
        {"ma?n", "man", false},     {"[a-m]ain", "main", true}, {"[!m]ain", "main", false}, {"[!m]ain", "rain", true},
        {"w[0-9]", "w7", true},     {"w[0-9]", "wx", false},    {"*-view", "side-view", true}, {"*-view", "view", false},
    };
    for (const Case& c : cases) {
        auto p = LabelPattern::compile(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->matches(c.label), c.match) << c.pattern << " vs " << c.label;
    }
    // A '[' with no closing ']' makes compile fail rather than being treated as a literal.
    EXPECT_FALSE(LabelPattern::compile("[abc"));
    EXPECT_FALSE(LabelPattern::compile("main["));
}

// group and group_command are expected only for Route::Group; they stay empty for every other
// route.
struct AccessCase {
    const char* name;
    const char* command;
    const char* window;
    bool local;
    Route route;
    const char* message;   // for refusals
    const char* group;
    const char* group_command;
};

TEST(AccessDecision, PageCalls) {
    auto access = resolve_access(manifests(), "core:default", "main");
    ASSERT_TRUE(access);
    // "tray" is left out, so a call the ACL allows for tray is refused with "Command new not
    // found" instead of reaching a group.
    const std::set<std::string, std::less<>> registered = {"path", "event", "window", "webview",
                                                          "app",  "resources", "image", "menu"};
    // std::less<> is a transparent comparator, so contains looks up a string_view without building
    // a std::string.
    auto is_registered = [&](std::string_view g) { return registered.contains(g); };

    // Plain names such as "list_accounts" from a local origin route to OwnCommand whatever the
    // window, even an unknown name; from a remote origin they are refused. fetch_channel_data
    // routes to ChannelFetch even from a remote origin and an unlisted window.
    const AccessCase cases[] = {
        {"allowed built-in", "plugin:window|title", "main", true, Route::Group, "", "window", "title"},
        {"outside the default set", "plugin:window|set_title", "main", true, Route::Refused,
         "Command plugin:window|set_title not allowed by ACL", "", ""},
        {"other window", "plugin:window|title", "settings", true, Route::Refused,
         "Command plugin:window|title not allowed by ACL", "", ""},
        {"allowed but no tray group", "plugin:tray|new", "main", true, Route::Refused, "Command new not found", "", ""},
        {"own command", "list_accounts", "main", true, Route::OwnCommand, "", "", ""},
        {"own command, any window", "list_accounts", "other", true, Route::OwnCommand, "", "", ""},
        {"unknown own command still goes to the dispatcher", "no_such", "main", true, Route::OwnCommand, "", "", ""},
        {"remote own command", "list_accounts", "main", false, Route::Refused,
         "Command list_accounts not allowed by ACL", "", ""},
        {"remote built-in", "plugin:window|title", "main", false, Route::Refused,
         "Command plugin:window|title not allowed by ACL", "", ""},
        {"channel fetch, local", "fetch_channel_data", "main", true, Route::ChannelFetch, "", "", ""},
        {"channel fetch, remote", "fetch_channel_data", "elsewhere", false, Route::ChannelFetch, "", "", ""},
        {"unknown group without entry", "plugin:nothing|x", "main", true, Route::Refused,
         "Command plugin:nothing|x not allowed by ACL", "", ""},
        {"no command part", "plugin:window", "main", true, Route::Refused, "Command plugin:window not allowed by ACL", "",
         ""},
        {"path group", "plugin:path|join", "main", true, Route::Group, "", "path", "join"},
        {"event group", "plugin:event|emit_to", "main", true, Route::Group, "", "event", "emit_to"},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The window label doubles as the web-view label here. The origin is local with the app's
        // own URL, or remote with an outside one.
        AccessRequest request{c.command, c.window, c.window,
                              CallOrigin{c.local, c.local ? "lanfan://localhost/index.html" : "https://example.com/"}};
        AccessDecision d = decide_access(*access, request, is_registered);
        // The ACL message text must match exactly, since callers see it as the refusal.
        EXPECT_EQ(d.route, c.route);
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.group, c.group);
        EXPECT_EQ(d.group_command, c.group_command);
        if (c.route == Route::Group) {
            // A Group decision carries the entries that matched; every key resolved from
            // core:default has one.
            EXPECT_EQ(d.entries.size(), 1u);
        }
    }
}

TEST(AccessDecision, OwnCommandFlagDeniedEntriesAndRemoteContexts) {
    auto base = resolve_access(manifests(), "core:default", "main");
    ASSERT_TRUE(base);
    auto all = [](std::string_view) { return true; };
    const AccessRequest local_main{"list_accounts", "main", "main", {true, "lanfan://localhost/"}};

    // With the flag set the page's own commands need an entry too; none names list_accounts.
    ResolvedAccess flagged = *base;
    // Once own_commands_declared is set, the page's own commands are checked against allowed like
    // built-ins, and list_accounts has no entry.
    flagged.own_commands_declared = true;
    EXPECT_EQ(decide_access(flagged, local_main, all).message, "Command list_accounts not allowed by ACL");

    // A denied entry matching the origin refuses the call whatever its window.
    ResolvedAccess denied = *base;
    // A default-constructed PermissionEntry, with no window or web-view pattern, still refuses
    // both the local call and the remote call below.
    denied.denied["plugin:window|title"].push_back(PermissionEntry{});
    const AccessRequest title{"plugin:window|title", "main", "main", {true, "lanfan://localhost/"}};
    EXPECT_EQ(decide_access(denied, title, all).message, "Command plugin:window|title not allowed by ACL");
    AccessRequest remote_title = title;
    remote_title.origin = {false, "https://example.com/"};
    EXPECT_EQ(decide_access(denied, remote_title, all).route, Route::Refused);

    // Entries for remote pages and web-view labels.
    ResolvedAccess custom;
    PermissionEntry remote;
    remote.context = ExecutionContext{false, LabelPattern::compile("https://example.com/*").value()};
    remote.windows.push_back(LabelPattern::compile("*").value());
    custom.allowed["plugin:app|version"].push_back(remote);
    PermissionEntry by_view;
    // The entry names only a web-view pattern, so matching follows webview_label: "side-panel"
    // passes, while "main" is refused even though the window is "main".
    by_view.webviews.push_back(LabelPattern::compile("side-*").value());
    custom.allowed["plugin:app|name"].push_back(by_view);

    AccessRequest r{"plugin:app|version", "main", "main", {false, "https://example.com/page"}};
    EXPECT_EQ(decide_access(custom, r, all).route, Route::Group);
    r.origin.url = "https://other.example/";
    EXPECT_EQ(decide_access(custom, r, all).route, Route::Refused);
    r.origin = {true, "lanfan://localhost/"};
    EXPECT_EQ(decide_access(custom, r, all).route, Route::Refused);

    AccessRequest v{"plugin:app|name", "main", "side-panel", {true, "lanfan://localhost/"}};
    EXPECT_EQ(decide_access(custom, v, all).route, Route::Group);
    v.webview_label = "main";
    EXPECT_EQ(decide_access(custom, v, all).route, Route::Refused);

    // The command name ends at the next "|".
    custom.allowed["plugin:app|version|extra"].push_back(PermissionEntry{});
    custom.allowed["plugin:app|version|extra"][0].windows.push_back(LabelPattern::compile("main").value());
    AccessDecision extra = decide_access(custom, {"plugin:app|version|extra", "main", "main", {true, ""}}, all);
    EXPECT_EQ(extra.route, Route::Group);
    EXPECT_EQ(extra.group_command, "version");
}

}  // namespace
}  // namespace lanfan
