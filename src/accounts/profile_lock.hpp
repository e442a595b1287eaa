#pragma once
// Whether a running browser holds an account's profile directory. Each system has its own check:
// the SingletonLock link on Linux (profile_lock.cpp), the held file `lockfile` on Windows
// (win/profile_lock_win.cpp).

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/host_name.hpp"

namespace lanfan {

// Whether a process with this id runs on this machine (platform/process.hpp process_alive).
using ProcessLiveness = std::function<bool(std::int64_t pid)>;

// Whether a Chromium-family browser holds the profile.
// Linux: its SingletonLock link names `host`'s host name and a process that `alive` reports.
// Windows: another process holds the profile's `lockfile` open (a sharing violation when it is
// opened for deletion without sharing); the host name and liveness are not consulted there. A
// lock left behind by a browser that has ended never counts.
bool profile_in_use(const std::filesystem::path& profile, const HostNameSource& host, const ProcessLiveness& alive);

}  // namespace lanfan
