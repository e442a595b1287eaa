#pragma once
// Whether a running browser holds an account's profile directory.

#include <filesystem>

namespace lanfan {

// Whether a Chromium-family browser holds the profile: its SingletonLock link names this host and
// a process that is alive. (On Windows the browser keeps its profile's files open instead, so a
// removal fails while it runs; no such link exists there.)
bool profile_in_use(const std::filesystem::path& profile);

}  // namespace lanfan
