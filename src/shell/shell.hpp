#pragma once
// The desktop shell on GTK 3 and WebKitGTK: start-up in its fixed order, the main window with
// its web view, the page served from the embedded asset set, the command bridge with its
// access decisions, and the built-in command groups.

#include <functional>
#include <string_view>

#include "app/assets.hpp"
#include "app/service_set.hpp"
#include "json/value.hpp"

namespace lanfan::shell {

struct ShellOptions {
    // The page to serve; the program's own page when unset.
    const AssetSet* assets = nullptr;
    // Told about every page call as it arrives (main thread), before it is decided.
    std::function<void(std::string_view command, const json::Value& args)> on_command;
};

// Builds the application with its services (the system's own where `pieces` leaves one empty),
// the command dispatcher, its configuration and the built-in groups, and runs the event loop
// until the main window closes; then ends the process. Every start-up failure ends the process
// with its text on standard error and exit code 101. The pieces must live as long as the process.
[[noreturn]] void run(const ServicePieces& pieces, const ShellOptions& options = {});

// The process entry: run with the system's services.
[[noreturn]] void program_entry(const ShellOptions& options = {});

// The version of the web-view toolkit ("2.50.6").
std::string toolkit_version();

}  // namespace lanfan::shell
