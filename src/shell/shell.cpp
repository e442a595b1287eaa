#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "app/dispatcher.hpp"
#include "app/permissions.hpp"
#include "app/product_services.hpp"
#include "app/startup.hpp"
#include "app/task_runtime.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/data_dir.hpp"
#include "shell/groups.hpp"
#include "shell/single_instance.hpp"

namespace lanfan::shell {

std::string toolkit_version() {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

namespace {

// Worker threads of the asynchronous commands.
constexpr std::size_t kTaskWorkers = 4;

std::string json_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

std::string size_json(double width, double height) {
    std::string out = "{\"height\":";
    json::write_uint(out, static_cast<std::uint64_t>(height < 0 ? 0 : height));
    out += ",\"width\":";
    json::write_uint(out, static_cast<std::uint64_t>(width < 0 ? 0 : width));
    out += "}";
    return out;
}

std::string position_json(int x, int y) {
    std::string out = "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
    return out;
}

// Toolkit settings made before GTK and the web-view runtime start. The window never draws with
// OpenGL (the web view paints without hardware acceleration and hands finished pictures over),
// yet GDK would open GLX to choose a visual and WebKit an EGL display, each of which loads Mesa
// and, on machines without a GPU driver, its LLVM-based software renderer: about 50 MB and a few
// hundred milliseconds of start-up. A value the user has set is left as it is, and each setting
// is taken back once it has done its work, so programs started later (the accounts' browsers)
// see the environment the program was given.
// Threads: the settings are made before GTK starts, while the only other threads (the task
// workers) wait idle; they are taken back with unsetenv only, which moves entries within the
// environment's array and never reallocates or frees it, so a getenv on another thread at that
// moment cannot read freed memory.
class ToolkitEnvironment {
public:
    // GDK's GL: off for this process and for the web-view processes, which open the display as
    // well and never draw pages with it.
    static constexpr const char* kGdkGl = "GDK_GL";
    // The EGL dispatcher reads this once, at the first EGL call: naming no vendor file leaves
    // the web-view runtime of this process without an EGL display. Only for this process: the
    // web content process needs its EGL display.
    static constexpr const char* kEglVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";

    ToolkitEnvironment() {
        set_unless_given(kGdkGl, "disable");
        set_unless_given(kEglVendors, "/dev/null");
    }
    ToolkitEnvironment(const ToolkitEnvironment&) = delete;
    ToolkitEnvironment& operator=(const ToolkitEnvironment&) = delete;
    ~ToolkitEnvironment() {
        for (const std::string& name : set_) unsetenv(name.c_str());
    }

    // Takes back one setting made here; nothing when the user had given the variable.
    void restore(const char* name) {
        for (auto it = set_.begin(); it != set_.end(); ++it) {
            if (*it == name) {
                unsetenv(name);
                set_.erase(it);
                return;
            }
        }
    }

private:
    void set_unless_given(const char* name, const char* value) {
        if (std::getenv(name) != nullptr) return;
        if (setenv(name, value, 0) == 0) set_.emplace_back(name);
    }
    std::vector<std::string> set_;
};

// The builder's command handler: where page commands that are the page's own go.
struct Builder {
    std::function<bool(CommandCall)> command_handler;
};

struct Shell;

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

struct Shell {
    Shell(Services& s, ShellOptions o) : services(s), options(std::move(o)) {}
    Services& services;
    ShellOptions options;
    const AppContext* context = nullptr;
    Builder builder;
    std::vector<std::unique_ptr<CommandGroup>> groups;   // in registration order
    // The application registered on the session bus (nullptr when the registration failed).
    GtkApplication* application = nullptr;
    WebKitWebContext* web_context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Toolkit settings in force while the runtime and the windows are set up.
    std::unique_ptr<ToolkitEnvironment> toolkit_environment;

    CommandGroup* group(std::string_view name) const {
        for (const auto& g : groups) {
            if (g->name() == name) return g.get();
        }
        return nullptr;
    }
};

// ---- Built-in groups that need the window ----------------------------------------------------

Result<std::string> WindowGroup::handle(std::string_view command, const json::Value&, const CallSite&) {
    GtkWindow* window = GTK_WINDOW(shell_.window);
    if (window == nullptr) return fail("window not found");
    GdkWindow* gdk = gtk_widget_get_window(shell_.window);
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
    if (command == "scale_factor") return std::to_string(scale) + ".0";
    if (command == "inner_size") {
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        return size_json(double(w) * scale, double(h) * scale);
    }
    if (command == "outer_size") {
        GdkRectangle frame{};
        if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &frame);
        return size_json(double(frame.width) * scale, double(frame.height) * scale);
    }
    if (command == "inner_position") {
        int x = 0, y = 0;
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
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return json_text(dark ? "dark" : "light");
    }
    if (command == "internal_toggle_maximize") {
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
    if (command == "get_all_webviews") {
        return "[{\"label\":" + json_text(kMainWindowLabel) + ",\"windowLabel\":" + json_text(kMainWindowLabel) + "}]";
    }
    if (command == "webview_size") {
        return size_json(double(gtk_widget_get_allocated_width(widget)) * scale,
                         double(gtk_widget_get_allocated_height(widget)) * scale);
    }
    if (command == "webview_position") {
        GtkAllocation a{};
        gtk_widget_get_allocation(widget, &a);
        return position_json(a.x * scale, a.y * scale);
    }
    return fail(command_not_found_text(command));
}

// ---- Page requests: assets and commands ------------------------------------------------------

// Answers one request of the application's scheme.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& mime_type,
                    const std::vector<std::pair<std::string, std::string>>& header_list, const std::string& body) {
    const gsize size = body.size();
    GBytes* bytes = g_bytes_new(body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : header_list) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// A pending page call: the request that carries it. Answered and released on the main thread.
struct PendingCall {
    WebKitURISchemeRequest* request;
};

struct Answer {
    std::shared_ptr<PendingCall> pending;
    CommandOutcome outcome;
};

// The command's JSON reply with status 200, or its failure text with status 400; the page's
// global script turns either into the settled promise of `invoke`.
gboolean deliver_answer(gpointer data) {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    const bool ok = answer->outcome.ok;
    finish_request(answer->pending->request, ok ? 200 : 400,
                   ok ? "application/json; charset=utf-8" : "text/plain; charset=utf-8",
                   {{"Cache-Control", "no-store"}}, answer->outcome.body);
    return G_SOURCE_REMOVE;
}

// Releases the request on the main thread (the last owner may be a worker thread).
gboolean release_pending(gpointer data) {
    auto* p = static_cast<PendingCall*>(data);
    g_object_unref(p->request);
    delete p;
    return G_SOURCE_REMOVE;
}

// Runs `fn` on the main thread: at once when called there (the loop's owner), else from the
// loop. g_main_context_invoke is not enough: a worker can acquire the free context between two
// loop iterations and would then run `fn` itself.
void on_main_thread(GSourceFunc fn, gpointer data) {
    if (g_main_context_is_owner(g_main_context_default())) {
        fn(data);
    } else {
        g_idle_add_full(G_PRIORITY_DEFAULT, fn, data, nullptr);
    }
}

std::shared_ptr<PendingCall> hold_request(WebKitURISchemeRequest* request) {
    auto* p = new PendingCall{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))};
    return std::shared_ptr<PendingCall>(p, [](PendingCall* raw) { on_main_thread(&release_pending, raw); });
}

void answer(const std::shared_ptr<PendingCall>& pending, CommandOutcome outcome) {
    on_main_thread(&deliver_answer, new Answer{pending, std::move(outcome)});
}

// The whole body of a request, or nothing when it has none or it cannot be read.
std::optional<std::string> request_body(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) return std::nullopt;
    std::string body;
    char chunk[16384];
    bool ok = true;
    for (;;) {
        const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (n < 0) ok = false;
        if (n <= 0) break;
        body.append(chunk, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    if (!ok) return std::nullopt;
    return body;
}

// Where a call comes from: the page the web view shows, and the origin the request names. Both
// must be the application's own for the call to count as local.
CallOrigin call_origin(const Shell& shell, WebKitURISchemeRequest* request) {
    const bool own_view = webkit_uri_scheme_request_get_web_view(request) == shell.view && shell.view != nullptr;
    const char* uri = own_view ? webkit_web_view_get_uri(shell.view) : nullptr;
    const std::string page = uri ? uri : "";
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const bool own_origin = origin == nullptr || std::string_view(origin) == kAppOrigin;
    if (!own_origin) return CallOrigin{false, origin};
    return CallOrigin{own_view && is_app_origin(page), page};
}

// A page command: one POST whose body is {"cmd": NAME, "args": VALUE}.
void receive_command(Shell& shell, WebKitURISchemeRequest* request) {
    auto pending = hold_request(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const auto body = method && std::string_view(method) == "POST" ? request_body(request) : std::nullopt;
    auto message = json::parse(body ? std::string_view(*body) : std::string_view());
    const json::Value* cmd = message ? message->find("cmd") : nullptr;
    if (cmd == nullptr || !cmd->is_string()) {
        answer(pending, {false, "invalid command message"});
        return;
    }
    const std::string name = *cmd->as_string();
    const json::Value* given = message->find("args");
    json::Value args = given ? *given : json::Value(json::Object{});
    if (shell.options.on_command) shell.options.on_command(name, args);

    AccessRequest access{name, kMainWindowLabel, kMainWindowLabel, call_origin(shell, request)};
    AccessDecision decision = decide_access(shell.context->access, access, [&shell](std::string_view group) {
        return shell.group(group) != nullptr;
    });

    switch (decision.route) {
        case Route::Refused:
            answer(pending, {false, decision.message});
            break;
        case Route::ChannelFetch:
            // Replies travel inside the answer to the request, so no channel ever holds data.
            answer(pending, {false, "channel data not found"});
            break;
        case Route::Group: {
            CallSite site{std::string(kMainWindowLabel), std::string(kMainWindowLabel)};
            auto result = shell.group(decision.group)->handle(decision.group_command, args, site);
            if (result) answer(pending, {true, std::move(*result)});
            else answer(pending, {false, std::move(result.error())});
            break;
        }
        case Route::OwnCommand: {
            CommandCall call{ApplicationHandle(&shell.services), name, std::move(args),
                             CommandResponder([pending](CommandOutcome outcome) { answer(pending, std::move(outcome)); })};
            if (!shell.builder.command_handler(std::move(call))) {
                answer(pending, {false, command_not_found_text(name)});
            }
            break;
        }
    }
}

// Every request of the application's scheme: page commands at the bridge's path, the embedded
// assets at every other path. Commands travel as requests rather than script messages, so this
// process never needs a script engine of its own (one costs about 8 MB of memory).
void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path != nullptr && std::string_view(path) == kBridgePath) {
        receive_command(shell, request);
        return;
    }
    AssetReply reply = serve_asset(*shell.context->assets, shell.context->config.csp, path ? path : "/");
    finish_request(request, reply.status, reply.mime_type, reply.headers, reply.body);
}

// Delivers an emitted event to one listener of the page.
void deliver_event(Shell& shell, std::uint64_t id, const std::string& event, const std::string& payload_json) {
    if (shell.view == nullptr) return;
    std::string script = "window.__LANFAN_DELIVER__ && window.__LANFAN_DELIVER__(";
    json::write_uint(script, id);
    script += ",";
    json::write_string(script, event);
    script += "," + payload_json + ");";
    webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// Keeps the window on the application's own pages.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !is_app_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// ---- Building the shell ----------------------------------------------------------------------

std::optional<std::filesystem::path> webview_data_dir(const Services& services) {
    if (services.data_dir == nullptr) return std::nullopt;
    auto dir = services.data_dir->app_local_data_dir();
    if (!dir) return std::nullopt;
    return *dir / "webview";
}

Result<void> create_event_loop(const std::string& identifier) {
    // The program's name is the application identifier, so the window's class names the
    // program's desktop entry as its application id does.
    g_set_prgname(identifier.c_str());
    if (gtk_init_check(nullptr, nullptr)) return {};
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        return fail("failed to initialize GTK: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    }
    std::string name = display && *display ? display : wayland;
    return fail("failed to initialize GTK: cannot open display " + name);
}

Result<void> create_web_runtime(Shell& shell) {
    WebKitWebsiteDataManager* data = nullptr;
    if (auto dir = webview_data_dir(shell.services)) {
        const std::string base = dir->string();
        const std::string cache = (*dir / "cache").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    if (data == nullptr) return fail("the web view's data store could not be created");
    shell.web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (shell.web_context == nullptr) return fail("the web-view runtime could not be created");

    // One small page: no page cache beyond the document, no spell checking.
    webkit_web_context_set_cache_model(shell.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(shell.web_context, FALSE);
    webkit_web_context_register_uri_scheme(shell.web_context, std::string(kAppScheme).c_str(), &serve_scheme_request,
                                           &shell, nullptr);
    return {};
}

void register_groups(Shell& shell) {
    const AppContext& c = *shell.context;
    shell.groups.push_back(std::make_unique<PathGroup>());
    shell.groups.push_back(std::make_unique<EventGroup>(
        [&shell](const std::string&, std::uint64_t id, const std::string& event, const std::string& payload) {
            deliver_event(shell, id, event, payload);
        }));
    shell.groups.push_back(std::make_unique<WindowGroup>(shell));
    shell.groups.push_back(std::make_unique<WebviewGroup>(shell));
    shell.groups.push_back(std::make_unique<AppGroup>(c.package.name, c.config.version, c.config.identifier,
                                                      toolkit_version()));
    shell.groups.push_back(std::make_unique<EmptyGroup>("resources"));
    shell.groups.push_back(std::make_unique<EmptyGroup>("image"));
    shell.groups.push_back(std::make_unique<EmptyGroup>("menu"));
}

void set_window_icon(GtkWindow* window, std::string_view png) {
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
    if (ok) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

Result<void> create_main_window(Shell& shell, const WindowConfig& w) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (shell.context->config.with_global_script) {
        for (const std::string& source : shell.context->global_scripts) {
            WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                              nullptr);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        }
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, !w.javascript_disabled);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, w.devtools.value_or(true));
#else
    webkit_settings_set_enable_developer_extras(settings, w.devtools.value_or(false));
#endif
    if (w.user_agent) webkit_settings_set_user_agent(settings, w.user_agent->c_str());

    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                                     "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (view_widget == nullptr) return fail("the web view could not be created");
    shell.view = WEBKIT_WEB_VIEW(view_widget);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

    GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_widget);
    shell.window = window_widget;
    gtk_window_set_title(window, w.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(w.width), static_cast<int>(w.height));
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
    g_signal_connect(window_widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_container_add(GTK_CONTAINER(window), view_widget);
    webkit_web_view_load_uri(shell.view, window_start_url(w).c_str());
    if (w.maximized) gtk_window_maximize(window);
    if (w.visible) gtk_widget_show_all(window_widget);
    gtk_widget_grab_focus(view_widget);
    return {};
}

// A later start of the program in this session handed over: the main window comes to the front.
void on_activate(GApplication*, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    if (shell.window != nullptr) gtk_window_present(GTK_WINDOW(shell.window));
}

// The loop is ready: create the windows that the configuration declares.
gboolean on_loop_ready(gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    for (const WindowConfig& w : shell.context->config.windows) {
        if (!w.create) continue;
        if (auto created = create_main_window(shell, w); !created) {
            fatal_startup(startup_failure_text(kSetupFailed, created.error()));
        }
    }
    // The web-view processes of the windows have started.
    shell.toolkit_environment.reset();
    return G_SOURCE_REMOVE;
}

}  // namespace

void run(Services& services, const ShellOptions& options) {
    const AssetSet& assets = options.assets != nullptr ? *options.assets : page_assets();

    // 1-2. The builder with its defaults; the dispatcher becomes its command handler. The task
    // runtime lives as long as the process.
    static_assert(kTaskWorkers > 0);
    auto* tasks = start_task_runtime(kTaskWorkers).release();
    services.tasks = tasks;
    auto* dispatcher = new Dispatcher(*tasks);
    auto* shell = new Shell(services, options);
    shell->builder.command_handler = [dispatcher](CommandCall call) {
        return dispatcher->dispatch_command_entry(std::move(call));
    };

    // 3. The configuration, built on a thread with an 8 MiB stack.
    std::optional<AppContext> built;
    auto thread = run_on_config_thread([&] {
        auto context = build_app_config(assets);
        if (!context) fatal_startup(startup_failure_text(kConfigBuildFailed, context.error()));
        built = std::move(*context);
    });
    if (!thread) fatal_startup(thread.error());
    shell->context = new AppContext(std::move(*built));

    // 4. The event loop and the web-view runtime on this thread, then the built-in groups.
    shell->toolkit_environment = std::make_unique<ToolkitEnvironment>();
    if (auto loop = create_event_loop(shell->context->config.identifier); !loop) {
        fatal_startup(startup_failure_text(kShellBuildFailed, loop.error()));
    }
    // One window per user session: when the program already runs in this session, that one
    // brings its window to the front and this start ends here, before any web view exists.
    const Instance instance = claim_instance(shell->context->config.identifier, G_CALLBACK(&on_activate), shell);
    if (instance.role == InstanceRole::Remote) {
        hand_over(instance);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    shell->application = instance.application;
    if (auto web = create_web_runtime(*shell); !web) fatal_startup(startup_failure_text(kShellBuildFailed, web.error()));
    shell->toolkit_environment->restore(ToolkitEnvironment::kEglVendors);
    register_groups(*shell);
    for (auto& group : shell->groups) {
        if (auto ok = group->initialise(); !ok) {
            fatal_startup(startup_failure_text(kShellBuildFailed, ok.error()));
        }
    }

    // 5. The event loop; the windows appear once it runs.
    g_idle_add(&on_loop_ready, shell);
    gtk_main();

    // The main window has closed: the application ends. Work in flight on the task threads is
    // cut off; every save it could be doing replaces its file atomically.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

void program_entry(const ShellOptions& options) {
    // The main thread keeps the process's own name: renaming it would rename the process as
    // `ps` and the desktop show it.
    auto* product = new ProductServices();
    run(product->services(), options);
}

}  // namespace lanfan::shell
