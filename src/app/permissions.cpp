#include "app/permissions.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace lanfan {
namespace {

struct GroupData {
    std::string_view key;                                  // manifest key, "core:<group>"
    std::vector<std::string_view> commands;                // in name order
    std::vector<std::string_view> default_commands;        // default set members, stored order
};

// The built-in groups in manifest key order.
const std::vector<GroupData>& group_data() {
    static const std::vector<GroupData> groups = {
        {"core:app",
         {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
          "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
          "set_dock_visibility", "supports_multiple_windows", kToolkitVersionCommand, "version"},
         {"version", "name", kToolkitVersionCommand, "identifier", "bundle_type", "register_listener",
          "remove_listener", "supports_multiple_windows"}},
        {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
        {"core:image",
         {"from_bytes", "from_path", "new", "rgba", "size"},
         {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"core:menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
          "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
          "set_text", "text"},
         {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
          "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
          "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
          "set_checked", "set_icon"}},
        {"core:path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        {"core:resources", {"close"}, {"close"}},
        {"core:tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"},
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
          "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
          "set_show_menu_on_left_click"}},
        {"core:webview",
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
          "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
          "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
          "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
          "webview_size"},
         {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"core:window",
         {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
          "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
          "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
          "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
          "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
          "outer_size", "primary_monitor", "request_user_attention", "scale_factor", "scene_identifier",
          "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
          "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
          "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
          "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
          "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
          "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
          "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme",
          "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
          "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
         {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
          "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
          "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
          "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
          "theme", "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"}},
    };
    return groups;
}

constexpr std::array<std::string_view, 9> kCoreDefaultMembers = {
    "core:path:default",   "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",      "core:image:default",
    "core:resources:default", "core:menu:default",   "core:tray:default",
};

std::string dashed(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// Glob matching over bytes; `pattern` has been checked by compile().
bool glob_match(std::string_view p, std::string_view s) {
    std::size_t pi = 0, si = 0;
    std::size_t star_p = std::string_view::npos, star_s = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            while (pi < p.size() && p[pi] == '*') ++pi;
            star_p = pi;
            star_s = si;
            continue;
        }
        bool step = false;
        std::size_t next = pi + 1;
        if (pi < p.size()) {
            if (p[pi] == '?') {
                step = true;
            } else if (p[pi] == '[') {
                std::size_t i = pi + 1;
                bool negate = false;
                if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
                    negate = true;
                    ++i;
                }
                bool in = false;
                bool first = true;
                while (i < p.size() && (p[i] != ']' || first)) {
                    first = false;
                    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
                        if (p[i] <= s[si] && s[si] <= p[i + 2]) in = true;
                        i += 3;
                    } else {
                        if (p[i] == s[si]) in = true;
                        ++i;
                    }
                }
                step = (in != negate);
                next = i + 1;
            } else {
                step = (p[pi] == s[si]);
            }
        }
        if (step) {
            pi = next;
            ++si;
        } else if (star_p != std::string_view::npos) {
            pi = star_p;
            si = ++star_s;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

bool context_admits(const ExecutionContext& context, const CallOrigin& origin) {
    if (context.local) return origin.local;
    return !origin.local && context.remote_url && context.remote_url->matches(origin.url);
}

bool entry_admits(const PermissionEntry& entry, const AccessRequest& request) {
    if (!context_admits(entry.context, request.origin)) return false;
    for (const auto& p : entry.webviews) {
        if (p.matches(request.webview_label)) return true;
    }
    for (const auto& p : entry.windows) {
        if (p.matches(request.window_label)) return true;
    }
    return false;
}

}  // namespace

std::string allow_permission_name(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission_name(std::string_view command) { return "deny-" + dashed(command); }

ManifestMap build_manifests() {
    ManifestMap manifests;
    Manifest core;
    core.default_set.identifier = "default";
    core.default_set.permissions.assign(kCoreDefaultMembers.begin(), kCoreDefaultMembers.end());
    manifests.emplace("core", std::move(core));

    for (const GroupData& group : group_data()) {
        Manifest m;
        m.default_set.identifier = "default";
        for (std::string_view c : group.default_commands) m.default_set.permissions.push_back(allow_permission_name(c));
        for (std::string_view c : group.commands) {
            m.permissions.emplace(allow_permission_name(c),
                                  Permission{allow_permission_name(c), {std::string(c)}, {}});
        }
        for (std::string_view c : group.commands) {
            m.permissions.emplace(deny_permission_name(c), Permission{deny_permission_name(c), {}, {std::string(c)}});
        }
        manifests.emplace(std::string(group.key), std::move(m));
    }
    return manifests;
}

Result<LabelPattern> LabelPattern::compile(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '[') continue;
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '!' || text[j] == '^')) ++j;
        if (j < text.size() && text[j] == ']') ++j;   // a leading ']' is a member
        while (j < text.size() && text[j] != ']') ++j;
        if (j >= text.size()) return fail("Pattern syntax error near position " + std::to_string(i) + ": invalid range pattern");
        i = j;
    }
    LabelPattern p;
    p.text_ = std::string(text);
    return p;
}

bool LabelPattern::matches(std::string_view label) const { return glob_match(text_, label); }

namespace {

// Adds the command keys of the permission or set `id` ("<manifest>:<name>") and of the sets it names.
Result<void> expand_into(const ManifestMap& manifests, std::string_view id, std::vector<std::string>& keys,
                         std::set<std::string>& seen, int depth) {
    if (depth > 8) return fail("permission set nesting too deep at " + std::string(id));
    // "core:default" -> manifest "core", set "default"; "core:path:default" -> "core:path", "default".
    const std::size_t colon = id.rfind(':');
    if (colon == std::string_view::npos) return fail("permission " + std::string(id) + " not found");
    const std::string_view manifest_key = id.substr(0, colon);
    const std::string_view name = id.substr(colon + 1);
    auto m = manifests.find(manifest_key);
    if (m == manifests.end()) return fail("permission " + std::string(id) + " not found");
    const Manifest& manifest = m->second;

    const PermissionSet* set = nullptr;
    if (name == manifest.default_set.identifier) set = &manifest.default_set;
    else if (auto s = manifest.sets.find(name); s != manifest.sets.end()) set = &s->second;
    if (set != nullptr) {
        for (const std::string& member : set->permissions) {
            // Members naming another manifest carry its key; the rest belong to this one.
            const std::string full = member.find(':') != std::string::npos ? member : std::string(manifest_key) + ":" + member;
            if (auto r = expand_into(manifests, full, keys, seen, depth + 1); !r) return r;
        }
        return {};
    }
    auto p = manifest.permissions.find(name);
    if (p == manifest.permissions.end()) return fail("permission " + std::string(id) + " not found");
    const std::string group(manifest_key.substr(manifest_key.find(':') + 1));
    for (const std::string& command : p->second.allow) {
        std::string key = "plugin:" + group + "|" + command;
        if (seen.insert(key).second) keys.push_back(std::move(key));
    }
    return {};
}

}  // namespace

Result<std::vector<std::string>> expand_permission_set(const ManifestMap& manifests, std::string_view set_id) {
    std::vector<std::string> keys;
    std::set<std::string> seen;
    if (auto r = expand_into(manifests, set_id, keys, seen, 0); !r) return fail(std::move(r.error()));
    return keys;
}

Result<ResolvedAccess> resolve_access(const ManifestMap& manifests, std::string_view set_id,
                                      std::string_view window_label) {
    auto keys = expand_permission_set(manifests, set_id);
    if (!keys) return fail(std::move(keys.error()));
    std::sort(keys->begin(), keys->end());
    ResolvedAccess access;
    for (const std::string& key : *keys) {
        auto pattern = LabelPattern::compile(window_label);
        if (!pattern) return fail("called `Result::unwrap()` on an `Err` value: " + pattern.error());
        PermissionEntry entry;
        entry.windows.push_back(std::move(*pattern));
        access.allowed.insert_or_assign(key, std::vector<PermissionEntry>{std::move(entry)});
    }
    return access;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string command_not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

AccessDecision decide_access(const ResolvedAccess& access, const AccessRequest& request,
                             const std::function<bool(std::string_view)>& group_registered) {
    AccessDecision d;
    const std::string_view name = request.command;

    // Denied entries that match the origin refuse the call whatever its window.
    bool denied = false;
    if (auto it = access.denied.find(name); it != access.denied.end()) {
        for (const auto& e : it->second) {
            if (context_admits(e.context, request.origin)) denied = true;
        }
    }
    if (!denied) {
        if (auto it = access.allowed.find(name); it != access.allowed.end()) {
            for (const auto& e : it->second) {
                if (entry_admits(e, request)) d.entries.push_back(e);
            }
        }
    }

    constexpr std::string_view prefix = "plugin:";
    const bool plugin = name.starts_with(prefix);
    const bool needs_entry = plugin || !request.origin.local || access.own_commands_declared;
    if (name == kChannelFetchCommand) {
        d.route = Route::ChannelFetch;
        return d;
    }
    if (needs_entry && d.entries.empty()) {
        d.message = command_not_allowed_text(name);
        return d;
    }
    if (plugin) {
        const std::string_view rest = name.substr(prefix.size());
        const std::size_t bar = rest.find('|');
        const std::string_view group = rest.substr(0, bar);
        std::string_view command;
        if (bar != std::string_view::npos) {
            command = rest.substr(bar + 1);
            command = command.substr(0, command.find('|'));
        }
        if (!group_registered(group)) {
            d.message = command_not_found_text(command);
            return d;
        }
        d.route = Route::Group;
        d.group = std::string(group);
        d.group_command = std::string(command);
        return d;
    }
    d.route = Route::OwnCommand;
    return d;
}

}  // namespace lanfan
