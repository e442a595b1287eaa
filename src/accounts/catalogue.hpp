#pragma once
// The built-in catalogue of platforms an account can belong to: 46 content platforms and one
// user-defined HTTPS platform. Fixed at compile time; never stored or synchronised.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanfan {

// One catalogue row. Every text is a program constant; a row owns nothing.
struct Platform {
    std::string_view id;
    std::string_view name;
    std::string_view category;
    std::string_view icon;   // badge text
    std::string_view color;  // "#" and six lower-case hex digits
    std::string_view login_url;                    // "loginUrl"
    std::optional<std::string_view> workspace_url; // "workspaceUrl"
    bool requires_custom_url = false;              // "requiresCustomUrl"
};

// All 47 rows in catalogue order; a new list on every call.
std::vector<Platform> platforms();

// The first row whose id equals `id` byte for byte (no trimming, no case folding).
std::optional<Platform> find_platform(std::string_view id);

// Appends the compact JSON object of one row: keys id, name, category, icon, color, loginUrl,
// workspaceUrl (null when absent), requiresCustomUrl, in that order.
void serialize_platform(std::string& out, const Platform& platform);

// Appends the whole catalogue as a compact JSON array in catalogue order (the reply of
// `list_platforms`).
void serialize_platform_list(std::string& out);

}  // namespace lanfan
