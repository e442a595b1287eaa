/*
 * Builds the one main window with its web view and answers the window and webview command groups
 * for it. register_groups adds every built-in group to shell.groups, and ShellGroups::call routes
 * a page call to the first group of that name, always with the main window's label as both window
 * and webview of the call site. WindowGroup and WebviewGroup read shell.window and shell.view,
 * which only create_main_window sets, so a call that arrives before it ends with "window not
 * found" or "webview not found". on_decide_policy keeps the view on the application's origin, and
 * closing the window quits the GTK main loop that run waits on.
 */
#include "shell/window.hpp"

#include <string>
#include <string_view>

#include "json/writer.hpp"
#include "platform/owners.hpp"
#include "shell/bridge.hpp"

namespace lanfan::shell {
namespace {

// Writes the text as a quoted, escaped JSON string, so titles and labels reach the page as valid
// JSON.
std::string json_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

// Negative sizes become 0 and fractions are cut off by the cast: 800.7 by -3 gives
// {"height":0,"width":800}. Keys come out in this fixed order.
std::string size_json(double width, double height) {
    std::string out = "{\"height\":";
    json::write_uint(out, static_cast<std::uint64_t>(height < 0 ? 0 : height));
    out += ",\"width\":";
    json::write_uint(out, static_cast<std::uint64_t>(width < 0 ? 0 : width));
    out += "}";
    return out;
}

// Coordinates stay signed: a window left of the screen's origin reports a negative x.
std::string position_json(int x, int y) {
    std::string out = "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
    return out;
}

// The window group, answering for the window of the calling page.
class WindowGroup final : public CommandGroup {
public:
    explicit WindowGroup(Shell& shell) : shell_(shell) {}
    std::string_view name() const override { return "window"; }
    Result<std::string> handle(std::string_view command, const json::Value& args, const CallSite& site) override;

private:
    Shell& shell_;
};

class WebviewGroup final : public CommandGroup {
public:
    explicit WebviewGroup(Shell& shell) : shell_(shell) {}
    std::string_view name() const override { return "webview"; }
    Result<std::string> handle(std::string_view command, const json::Value& args, const CallSite& site) override;

private:
    Shell& shell_;
};

// ---- Built-in groups that need the window ----------------------------------------------------

Result<std::string> WindowGroup::handle(std::string_view command, const json::Value&, const CallSite&) {
    // GTK_WINDOW of a null pointer is null, so this check also covers a call made before
    // create_main_window.
    GtkWindow* window = GTK_WINDOW(shell_.window);
    if (window == nullptr) return fail("window not found");
    GdkWindow* gdk = gtk_widget_get_window(shell_.window);
    // Without a GdkWindow (not yet realized) no state flag is set, so is_minimized and
    // is_fullscreen answer false.
    const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState(0);
    const int scale = gtk_widget_get_scale_factor(shell_.window);
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };

    if (command == "title") return json_text(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
    if (command == "is_maximized") return flag(gtk_window_is_maximized(window));
    if (command == "is_minimized") return flag((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (command == "is_fullscreen") return flag((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (command == "is_focused") return flag(gtk_window_is_active(window));
    if (command == "is_decorated") return flag(gtk_window_get_decorated(window));
    if (command == "is_resizable") return flag(gtk_window_get_resizable(window));
    if (command == "is_visible") return flag(gtk_widget_is_visible(shell_.window));
    if (command == "is_enabled") return flag(gtk_widget_is_sensitive(shell_.window));
    if (command == "is_closable") return flag(gtk_window_get_deletable(window));
    if (command == "is_maximizable" || command == "is_minimizable") return flag(true);
    // Written with ".0" so the reply is a JSON number with a fraction: a scale of 2 gives "2.0".
    if (command == "scale_factor") return std::to_string(scale) + ".0";
    if (command == "inner_size") {
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        // The window's size in logical units is multiplied by the scale: 800 by 600 at scale 2
        // gives {"height":1200,"width":1600}.
        return size_json(double(w) * scale, double(h) * scale);
    }
    if (command == "outer_size") {
        GdkRectangle frame{};
        // The frame stays all zero when there is no GdkWindow, giving {"height":0,"width":0}.
        if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &frame);
        return size_json(double(frame.width) * scale, double(frame.height) * scale);
    }
    if (command == "inner_position") {
        int x = 0, y = 0;
        // The origin of the client area, while outer_position below uses the origin of the frame
        // around it.
        if (gdk != nullptr) gdk_window_get_origin(gdk, &x, &y);
        return position_json(x * scale, y * scale);
    }
    if (command == "outer_position") {
        int x = 0, y = 0;
        if (gdk != nullptr) gdk_window_get_root_origin(gdk, &x, &y);
        return position_json(x * scale, y * scale);
    }
    if (command == "theme") {
        gboolean dark = FALSE;
        // Only the toolkit's dark-theme preference is read; no other source decides between "dark"
        // and "light".
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return json_text(dark ? "dark" : "light");
    }
    if (command == "internal_toggle_maximize") {
        // A window that cannot be resized is neither maximized nor restored here, yet the reply is
        // still "null".
        if (gtk_window_get_resizable(window)) {
            if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
            else gtk_window_maximize(window);
        }
        return std::string("null");
    }
    return fail(command_not_found_text(command));
}

Result<std::string> WebviewGroup::handle(std::string_view command, const json::Value&, const CallSite&) {
    if (shell_.view == nullptr) return fail("webview not found");
    GtkWidget* widget = GTK_WIDGET(shell_.view);
    const int scale = gtk_widget_get_scale_factor(widget);
    // There is only one web view, so the list holds a single entry with the main label for both
    // fields.
    if (command == "get_all_webviews") {
        return "[{\"label\":" + json_text(kMainWindowLabel) + ",\"windowLabel\":" + json_text(kMainWindowLabel) + "}]";
    }
    if (command == "webview_size") {
        // The allocated size in logical units, scaled like the window's inner_size.
        return size_json(double(gtk_widget_get_allocated_width(widget)) * scale,
                         double(gtk_widget_get_allocated_height(widget)) * scale);
    }
    if (command == "webview_position") {
        GtkAllocation a{};
        gtk_widget_get_allocation(widget, &a);
        // The allocation's x and y, scaled by the same factor as the size.
        return position_json(a.x * scale, a.y * scale);
    }
    return fail(command_not_found_text(command));
}

// Keeps the window on the application's own pages.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) noexcept {
    // Returning FALSE leaves every other decision, such as a response decision, to WebKit's
    // default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Requests for a new window are always ignored, as is any navigation without a URI or away
    // from the application's origin; TRUE tells WebKit the decision is made.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !is_app_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// The window's icon from PNG bytes; none when they cannot be read. The loader is closed exactly
// once, also after a failed write.
void set_window_icon(GtkWindow* window, std::string_view png) {
    if (png.empty()) return;
    ObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // Close comes before the written flag is checked, so a failed write still closes the loader,
    // and the pixbuf is read only after a successful close.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!written || !closed) return;
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, icon);
}

}  // namespace

Result<std::string> ShellGroups::call(std::string_view group, std::string_view command, const json::Value& args) {
    CommandGroup* found = find(group);
    // An unknown group gives the same not-found text as an unknown command, naming only the
    // command.
    if (found == nullptr) return fail(command_not_found_text(command));
    const CallSite site{std::string(kMainWindowLabel), std::string(kMainWindowLabel)};
    return found->handle(command, args, site);
}

CommandGroup* ShellGroups::find(std::string_view name) const {
    // A linear search in registration order: with two groups of the same name, the first one added
    // answers.
    for (const auto& g : groups_) {
        if (g->name() == name) return g.get();
    }
    return nullptr;
}

void register_groups(Shell& shell) {
    const AppContext& c = *shell.context;
    shell.groups.add(std::make_unique<PathGroup>());
    // The listener's webview label is ignored; every event goes through deliver_event for the
    // shell, which the lambda holds by reference and which lives as long as the process.
    shell.groups.add(std::make_unique<EventGroup>(
        [&shell](const std::string&, std::uint64_t id, const std::string& event, const std::string& payload) {
            deliver_event(shell, id, event, payload);
        }));
    shell.groups.add(std::make_unique<WindowGroup>(shell));
    shell.groups.add(std::make_unique<WebviewGroup>(shell));
    // The name comes from the package information, while version and identifier come from the
    // configuration.
    shell.groups.add(std::make_unique<AppGroup>(c.package.name, c.config.version, c.config.identifier,
                                                      toolkit_version()));
    shell.groups.add(std::make_unique<EmptyGroup>("resources"));
    shell.groups.add(std::make_unique<EmptyGroup>("image"));
    shell.groups.add(std::make_unique<EmptyGroup>("menu"));
}

Result<void> create_main_window(Shell& shell, const WindowConfig& w) {
    ObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // Each global script runs in the top frame only, before the page's own scripts, and only when
    // the configuration asks for it.
    if (shell.context->config.with_global_script) {
        for (const std::string& source : shell.context->global_scripts) {
            OwnedPtr<WebKitUserScript, webkit_user_script_unref> script(
                webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
            webkit_user_content_manager_add_script(content.get(), script.get());
        }
    }

    ObjectPtr<WebKitSettings> owned_settings(webkit_settings_new());
    WebKitSettings* settings = owned_settings.get();
    // Hardware acceleration is switched off for every window, whatever the configuration says.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, !w.javascript_disabled);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
#ifndef NDEBUG
    // Debug builds enable the inspector unless the configuration turns it off; release builds keep
    // it off unless the configuration turns it on.
    webkit_settings_set_enable_developer_extras(settings, w.devtools.value_or(true));
#else
    webkit_settings_set_enable_developer_extras(settings, w.devtools.value_or(false));
#endif
    if (w.user_agent) webkit_settings_set_user_agent(settings, w.user_agent->c_str());

    // Every view shares the one web context created at start-up, and with it its data store and
    // the application scheme.
    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                                     "user-content-manager", content.get(), "settings", settings,
                                                     nullptr));
    if (view_widget == nullptr) return fail("the web view could not be created");
    shell.view = WEBKIT_WEB_VIEW(view_widget);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

    GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_widget);
    shell.window = window_widget;
    gtk_window_set_title(window, w.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(w.width), static_cast<int>(w.height));
    // Hints are set only when either minimum is given; a missing one counts as 0.
    if (w.min_width || w.min_height) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(w.min_width.value_or(0));
        hints.min_height = static_cast<int>(w.min_height.value_or(0));
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (w.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, w.resizable);
    gtk_window_set_decorated(window, w.decorations);
    gtk_window_set_deletable(window, w.closable);
    gtk_window_set_keep_above(window, w.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, w.skip_taskbar);
    gtk_window_set_accept_focus(window, w.focusable);
    gtk_window_set_focus_on_map(window, w.focus);
    set_window_icon(window, shell.context->default_window_icon);
    if (shell.application != nullptr) gtk_window_set_application(window, shell.application);
    // Destroying the window ends gtk_main, after which run waits for sign-out requests and ends
    // the process.
    g_signal_connect(window_widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_container_add(GTK_CONTAINER(window), view_widget);
    // The start page is requested before the window is shown, so loading begins while the window
    // may still be hidden.
    webkit_web_view_load_uri(shell.view, window_start_url(w).c_str());
    if (w.maximized) gtk_window_maximize(window);
    if (w.visible) gtk_widget_show_all(window_widget);
    // Focus goes to the web view even when the window stays hidden, so keys reach the page once it
    // appears.
    gtk_widget_grab_focus(view_widget);
    return {};
}

}  // namespace lanfan::shell
