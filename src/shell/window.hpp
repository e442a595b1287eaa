#pragma once
// The main window with its web view, the navigation policy that keeps it on the application's
// own pages, and the built-in command groups, among them the two that answer for the window.

#include "base/result.hpp"
#include "shell/state.hpp"

namespace lanfan::shell {

// Registers the built-in groups in their fixed order.
void register_groups(Shell& shell);

// Creates the window `w` in `shell.web_context` and loads its page.
Result<void> create_main_window(Shell& shell, const WindowConfig& w);

}  // namespace lanfan::shell
