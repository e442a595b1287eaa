// The Linux check: a running Chromium-family browser keeps the link SingletonLock in its
// user-data directory, pointing at "<host name>-<process id>".

#include "accounts/profile_lock.hpp"

#include <charconv>
#include <string>
#include <system_error>

namespace lanfan {

bool profile_in_use(const std::filesystem::path& profile, const HostNameSource& host, const ProcessLiveness& alive) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(profile / "SingletonLock", ec);
    if (ec) return false;
    // The host name may itself contain "-": the process id follows the last one.
    const std::string text = target.string();
    const std::size_t dash = text.rfind('-');
    if (dash == std::string::npos) return false;
    const auto name = host.host_name();
    if (!name || text.substr(0, dash) != *name) return false;
    std::int64_t pid = 0;
    const char* digits = text.data() + dash + 1;
    const auto [ptr, err] = std::from_chars(digits, text.data() + text.size(), pid);
    if (err != std::errc() || ptr != text.data() + text.size()) return false;
    return alive(pid);
}

}  // namespace lanfan
