#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "accounts/browser.hpp"
#include "accounts/local_data.hpp"
#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "app/task_runtime.hpp"
#include "auth/sign_in.hpp"
#include "base/barrier.hpp"
#include "platform/data_dir.hpp"
#include "platform/files.hpp"
#include "platform/owners.hpp"
#include "platform/private_directory.hpp"
#include "shell/bridge.hpp"
#include "shell/single_instance.hpp"
#include "shell/state.hpp"
#include "shell/window.hpp"

namespace lanfan::shell {

std::string toolkit_version() {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

namespace {

// Worker threads of the asynchronous commands.
constexpr std::size_t kTaskWorkers = 4;

// The web view's data folder, "webview" in the local data directory, made before the web-view
// runtime starts: the toolkit would create both readable by every user. The local data directory,
// the browser profiles and the web view's folder are made private (0700) where an earlier start
// left them open. What they hold is left as it is: no other user can reach it through a 0700
// directory. None when the folder cannot be made; the web view then keeps its data in memory.
std::optional<std::filesystem::path> webview_data_dir(const Services& services) {
    auto dir = local_data_dir(services.data_dir);
    if (!dir) return std::nullopt;
    const auto webview = *dir / "webview";
    if (!create_directory_tree(webview)) return std::nullopt;
    // A directory that cannot be changed (another user's, a read-only disk) is no reason not to start.
    for (const auto& path : {*dir, *dir / kProfilesDirName, webview}) (void)make_directory_private(path);
    return webview;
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
    ObjectPtr<WebKitWebsiteDataManager> data;
    if (auto dir = webview_data_dir(shell.services)) {
        const std::string base = dir->string();
        const std::string cache = (*dir / "cache").string();
        data.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                   cache.c_str(), nullptr));
    } else {
        data.reset(webkit_website_data_manager_new_ephemeral());
    }
    if (!data) return fail("the web view's data store could not be created");
    shell.web_context = webkit_web_context_new_with_website_data_manager(data.get());
    if (shell.web_context == nullptr) return fail("the web-view runtime could not be created");

    // One small page: no page cache beyond the document, no spell checking.
    webkit_web_context_set_cache_model(shell.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(shell.web_context, FALSE);
    register_app_scheme(shell);
    return {};
}

// A later start of the program in this session handed over: the main window comes to the front.
void on_activate(GApplication*, gpointer data) noexcept {
    Shell& shell = *static_cast<Shell*>(data);
    if (shell.window != nullptr) gtk_window_present(GTK_WINDOW(shell.window));
}

// The loop is ready: create the windows that the configuration declares.
gboolean on_loop_ready(gpointer data) noexcept {
    Shell& shell = *static_cast<Shell*>(data);
    const auto failure = catch_all([&shell] {
        for (const WindowConfig& w : shell.context->config.windows) {
            if (!w.create) continue;
            if (auto created = create_main_window(shell, w); !created) {
                fatal_startup(startup_failure_text(kSetupFailed, created.error()));
            }
        }
        // The web-view processes of the windows have started.
        shell.toolkit_environment.reset();
    });
    if (failure) fatal_startup(startup_failure_text(kSetupFailed, *failure));
    return G_SOURCE_REMOVE;
}

}  // namespace

void run(const ServicePieces& pieces, const ShellOptions& options) {
    // 0. The toolkit settings, before the process has a second thread.
    auto toolkit_environment = std::make_unique<ToolkitEnvironment>();
    const AssetSet& assets = options.assets != nullptr ? *options.assets : page_assets();

    // 1-2. The task runtime and the services, which live as long as the process, and the
    // dispatcher that takes the page's own commands.
    static_assert(kTaskWorkers > 0);
    auto* tasks = start_task_runtime(kTaskWorkers).release();
    const Services& services = (new ServiceSet(*tasks, pieces))->services();
    auto* dispatcher = new Dispatcher(*tasks);
    auto* shell = new Shell(services, options);
    shell->toolkit_environment = std::move(toolkit_environment);

    // 3. The configuration, built on a thread with an 8 MiB stack.
    std::optional<AppContext> built;
    auto thread = run_on_config_thread([&] {
        auto context = build_app_config(assets);
        if (!context) fatal_startup(startup_failure_text(kConfigBuildFailed, context.error()));
        built = std::move(*context);
    });
    if (!thread) fatal_startup(thread.error());
    shell->context = new AppContext(std::move(*built));
    shell->bridge.emplace(
        shell->context->access, services,
        [dispatcher](CommandCall call) { return dispatcher->dispatch_command(std::move(call)); }, &shell->groups,
        options.on_command);

    // 4. The event loop and the web-view runtime on this thread, then the built-in groups.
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

    // 5. The event loop; the windows appear once it runs.
    g_idle_add(&on_loop_ready, shell);
    gtk_main();

    // The main window has closed: the application ends. A sign-out's request to the service gets
    // a few seconds to arrive, so that the refresh token signed out here does not stay valid
    // there. Other work in flight on the task threads is cut off; every save it could be doing
    // replaces its file atomically.
    (void)wait_for_sign_out_requests(services, kSignOutRequestsWaitAtExit);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

void program_entry(const ShellOptions& options) {
    // The main thread keeps the process's own name: renaming it would rename the process as
    // `ps` and the desktop show it.
    run(ServicePieces{}, options);
}

}  // namespace lanfan::shell
