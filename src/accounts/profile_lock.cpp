#include "accounts/profile_lock.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/host_name.hpp"
#include "platform/process.hpp"

namespace lanfan {

bool profile_in_use(const std::filesystem::path& profile) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(profile / "SingletonLock", ec);
    if (ec) return false;
    // The link's target is "<host name>-<process id>".
    const std::string text = target.string();
    const std::size_t dash = text.rfind('-');
    if (dash == std::string::npos) return false;
    const auto host = SystemHostName().host_name();
    if (!host || text.substr(0, dash) != *host) return false;
    std::int64_t pid = 0;
    const char* digits = text.data() + dash + 1;
    const auto [ptr, err] = std::from_chars(digits, text.data() + text.size(), pid);
    if (err != std::errc() || ptr != text.data() + text.size()) return false;
    return process_alive(pid);
}

}  // namespace lanfan
