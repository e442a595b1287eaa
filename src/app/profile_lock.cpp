#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "app/account_commands.hpp"

namespace lanfan {

bool profile_in_use(const std::filesystem::path& profile) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(profile / "SingletonLock", ec);
    if (ec) return false;
    // The link's target is "<host name>-<process id>".
    const std::string text = target.string();
    const std::size_t dash = text.rfind('-');
    if (dash == std::string::npos) return false;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || text.substr(0, dash) != host) return false;
    // Parsed as a pid_t itself: a number out of its range names no process (and must not wrap
    // around to one that happens to be alive).
    pid_t pid = 0;
    const char* digits = text.data() + dash + 1;
    const auto [ptr, err] = std::from_chars(digits, text.data() + text.size(), pid);
    if (err != std::errc() || ptr != text.data() + text.size() || pid <= 0) return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace lanfan
