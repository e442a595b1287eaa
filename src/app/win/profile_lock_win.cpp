#include "app/account_commands.hpp"

namespace lanfan {

// A browser on Windows holds its profile's files open without sharing deletion, so removing the
// profile fails while it runs, and that failure is what reports the profile as in use.
bool profile_in_use(const std::filesystem::path&) { return false; }

}  // namespace lanfan
