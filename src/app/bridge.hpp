#pragma once
// The command bridge between the page and the backend, free of any window toolkit: the page's
// global script, and one call posted to the bridge's path taken from its message through the
// access check to a built-in group or the page's own commands, answered exactly once. The window's
// scheme handler and the test harness's HTTP server both hand their requests to it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/command.hpp"
#include "app/config.hpp"
#include "app/permissions.hpp"
#include "base/result.hpp"
#include "json/value.hpp"

namespace lanfan {

// Path on the page's own origin to which the global page script posts page commands.
inline constexpr std::string_view kBridgePath = "/__invoke";

// The global page script for pages served from `origin`: defines window.__LANFAN__ with
// core.invoke, which posts {"cmd", "args"} to `origin` + kBridgePath, and the event API.
std::string bridge_script(std::string_view origin);

// The script for the application's own pages (origin kAppOrigin).
const std::string& global_page_script();

// The built-in command groups the bridge can route to (the window's; none in the harness).
class BridgeGroups {
public:
    virtual ~BridgeGroups() = default;
    virtual bool has(std::string_view group) const = 0;
    // The reply as JSON text, or the failure text.
    virtual Result<std::string> call(std::string_view group, std::string_view command, const json::Value& args) = 0;
};

// One request to the bridge's path, as the server received it.
struct BridgeRequest {
    std::string_view method;
    std::optional<std::string_view> body;  // nothing when the request had none or it could not be read
    CallOrigin origin;
};

// Where a call comes from: the calling page's address, and the Origin header of the request
// (nothing when it sent none). Both must be of `own_origin` for the call to count as local.
CallOrigin bridge_call_origin(std::string_view own_origin, std::optional<std::string_view> origin_header,
                              std::string_view page_url);

class Bridge {
public:
    using CommandHandler = std::function<bool(CommandCall)>;
    // Told about every page call as it arrives, before it is decided.
    using CallObserver = std::function<void(std::string_view command, const json::Value& args)>;

    // `groups` may be null (no built-in groups). Everything given must outlive the bridge.
    Bridge(const ResolvedAccess& access, const Services& services, CommandHandler command_handler, BridgeGroups* groups,
           CallObserver on_command = {});

    // Answers the call through `answer` exactly once: the command's JSON reply (ok) or its failure
    // text. Own commands may answer later, from another thread.
    void handle(const BridgeRequest& request, CommandResponder answer) const noexcept;

private:
    void route(const BridgeRequest& request, CommandResponder& answer) const;

    const ResolvedAccess& access_;
    const Services& services_;
    CommandHandler command_handler_;
    BridgeGroups* groups_;
    CallObserver on_command_;
};

}  // namespace lanfan
