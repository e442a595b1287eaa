#pragma once
// A stored session filled with plain test values; tests change the members their case is about.

#include <cstdint>
#include <string>

#include "auth/records.hpp"

namespace lanfan::testing {

// The user of the test sessions unless a test names another.
inline const std::string kSessionUserId = "user-0123456789abcdef";

// A session whose access token expires at `access_expires_at` (its refresh token a day later)
// and that passes the gate until `offline_until`.
inline StoredSession make_session(std::uint64_t access_expires_at, std::uint64_t offline_until,
                                  std::string user_id = kSessionUserId) {
    StoredSession s;
    s.user = AuthUser{std::move(user_id), "me@example.com", "free"};
    s.device_id = "device-1";
    s.device_name = "Test PC";
    s.access_token = "access-1";
    s.refresh_token = "refresh-1";
    s.access_expires_at = access_expires_at;
    s.refresh_expires_at = access_expires_at + 86400;
    s.offline_until = offline_until;
    return s;
}

}  // namespace lanfan::testing
