#pragma once
// Permissions of the shell's built-in command groups: the ten group manifests with their
// allow-/deny- permissions and default sets, the resolved access list that grants the main
// window `core:default`, and the decision the shell makes for every page call.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "json/value.hpp"

namespace lanfan {

// ---- Manifests -------------------------------------------------------------------------------

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;   // command names
    std::vector<std::string> deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;   // in stored order
};

struct Manifest {
    PermissionSet default_set;
    std::map<std::string, Permission, std::less<>> permissions;   // by identifier
    std::map<std::string, PermissionSet, std::less<>> sets;       // further sets: none here
};

// Keyed "core", "core:app", …, "core:window".
using ManifestMap = std::map<std::string, Manifest, std::less<>>;

// The group whose `app` command reports the version of the shell itself (WebKitGTK here).
inline constexpr std::string_view kToolkitVersionCommand = "toolkit_version";

// The ten manifests, built in key order.
ManifestMap build_manifests();

// "allow-" / "deny-" followed by the command name with "_" turned into "-".
std::string allow_permission_name(std::string_view command);
std::string deny_permission_name(std::string_view command);

// ---- Resolved access list --------------------------------------------------------------------

// A label pattern: `*` and `**` match any run of characters, `?` one character, and
// `[abc]`, `[a-z]`, `[!a-z]` one character of (or not of) a set.
class LabelPattern {
public:
    static Result<LabelPattern> compile(std::string_view text);
    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Which page origins an entry admits: the application's own pages, or remote pages whose URL
// matches the pattern.
struct ExecutionContext {
    bool local = true;
    std::optional<LabelPattern> remote_url;
};

struct PermissionEntry {
    ExecutionContext context;
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
};

using EntryTable = std::map<std::string, std::vector<PermissionEntry>, std::less<>>;

struct ResolvedAccess {
    EntryTable allowed;                                   // "plugin:<group>|<command>" -> entries
    EntryTable denied;
    bool own_commands_declared = false;                   // the page's own commands need entries
};

// The command keys ("plugin:<group>|<command>") that a permission set identifier grants,
// following nested sets: "core:default" -> every group's default set -> its allow- permissions.
Result<std::vector<std::string>> expand_permission_set(const ManifestMap& manifests, std::string_view set_id);

// The list granting `set_id` to the window labelled `window_label`, local pages only.
Result<ResolvedAccess> resolve_access(const ManifestMap& manifests, std::string_view set_id,
                                      std::string_view window_label);

// ---- Decision for one page call --------------------------------------------------------------

// The command that would hand out pending channel data. The access list never refuses it; the
// bridge answers it with "channel data not found", as no channel ever holds data here.
inline constexpr std::string_view kChannelFetchCommand = "fetch_channel_data";

struct CallOrigin {
    bool local = true;
    std::string url;   // the calling page's address
};

struct AccessRequest {
    std::string_view command;         // as the page sent it
    std::string_view window_label;
    std::string_view webview_label;
    CallOrigin origin;
};

enum class Route {
    Refused,        // answer `message` as the failure
    Group,          // run `group_command` of the built-in group `group`
    OwnCommand,     // hand to the command dispatcher
    ChannelFetch,   // the shell's channel-data command
};

struct AccessDecision {
    Route route = Route::Refused;
    std::string message;
    std::string group;
    std::string group_command;
    std::vector<PermissionEntry> entries;   // the matching allowed entries
};

std::string command_not_found_text(std::string_view name);
std::string command_not_allowed_text(std::string_view name);

// `group_registered` tells whether the shell registered a group of that name.
AccessDecision decide_access(const ResolvedAccess& access, const AccessRequest& request,
                             const std::function<bool(std::string_view)>& group_registered);

}  // namespace lanfan
