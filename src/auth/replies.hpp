#pragma once
// The JSON bodies that the sign-in commands hand to the page: compact, every key always present,
// null for an absent value.

#include <cstdint>
#include <optional>
#include <string>

#include "auth/records.hpp"

namespace lanfan {

// The sign-in state as the page sees it. Signed in: `authenticated` true and `user`,
// `device_name` and `offline_until` copied from one stored session. Signed out: everything
// false or none, except perhaps `message`.
struct AuthStatus {
    bool authenticated = false;
    bool offline = false;  // resting on the offline grace because the service was unreachable
    std::optional<AuthUser> user;
    std::optional<std::string> device_name;
    std::optional<std::uint64_t> offline_until;
    std::optional<std::string> message;
    friend bool operator==(const AuthStatus&, const AuthStatus&) = default;
};

// {"authenticated":…,"offline":…,"user":…,"deviceName":…,"offlineUntil":…,"message":…}
std::string auth_status_ipc_body(AuthStatus status);
// {"verificationRequired":…,"devCode":…}
std::string registration_reply_ipc_body(RegistrationReply reply);
// {"message":…,"devCode":…}
std::string generic_reply_ipc_body(GenericReply reply);

}  // namespace lanfan
