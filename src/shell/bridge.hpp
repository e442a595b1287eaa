#pragma once
// The application's URI scheme in the web view: the embedded page at every path, and page
// commands posted to the bridge's path, handed to the toolkit-free bridge and answered on the
// main thread.

#include <cstdint>
#include <string>

#include "shell/state.hpp"

namespace lanfan::shell {

// Serves every request of the application's scheme in `shell.web_context`.
void register_app_scheme(Shell& shell);

// Delivers an emitted event to one listener of the page.
void deliver_event(Shell& shell, std::uint64_t id, const std::string& event, const std::string& payload_json);

}  // namespace lanfan::shell
