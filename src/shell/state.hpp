#pragma once
// What the running shell holds: the application's context, the bridge, the built-in groups and
// the toolkit objects of the one main window. Lives for the life of the process; main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/bridge.hpp"
#include "app/config.hpp"
#include "shell/environment.hpp"
#include "shell/groups.hpp"
#include "shell/shell.hpp"

namespace lanfan::shell {

// The built-in groups the bridge routes to, in registration order; each answers for the calling
// page, the main window's web view.
class ShellGroups final : public BridgeGroups {
public:
    void add(std::unique_ptr<CommandGroup> group) { groups_.push_back(std::move(group)); }
    bool has(std::string_view name) const override { return find(name) != nullptr; }
    Result<std::string> call(std::string_view group, std::string_view command, const json::Value& args) override;

private:
    CommandGroup* find(std::string_view name) const;
    std::vector<std::unique_ptr<CommandGroup>> groups_;
};

struct Shell {
    Shell(const Services& s, ShellOptions o) : services(s), options(std::move(o)) {}
    const Services& services;
    ShellOptions options;
    const AppContext* context = nullptr;
    ShellGroups groups;
    std::optional<Bridge> bridge;
    // The application registered on the session bus (nullptr when the registration failed).
    GtkApplication* application = nullptr;
    WebKitWebContext* web_context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Toolkit settings in force while the runtime and the windows are set up.
    std::unique_ptr<ToolkitEnvironment> toolkit_environment;
};

}  // namespace lanfan::shell
