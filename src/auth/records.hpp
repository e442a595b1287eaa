#pragma once
// The records of the sign-in state: what the account service answers, and the session kept on
// this machine.
//
// Every reader takes one whole JSON text (white space allowed around it) and gives the record or
// one reader error. A record comes as an object (keys in any order, unknown keys skipped, a key
// given twice or a missing required key is an error) or as an array of its values in declaration
// order. Texts are kept exactly as received; times are unsigned 64-bit seconds since 1970.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.hpp"

namespace lanfan {

struct AuthUser {
    std::string id;
    std::string email;
    std::string plan;
    friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

struct DeviceReply {
    std::string id;
    std::string name;
    friend bool operator==(const DeviceReply&, const DeviceReply&) = default;
};

// The answer to login, verify-email and refresh.
struct AuthReply {
    AuthUser user;
    DeviceReply device;
    std::string access_token;
    std::string refresh_token;
    std::uint64_t access_expires_at = 0;
    std::uint64_t refresh_expires_at = 0;
    std::uint64_t offline_until = 0;
    friend bool operator==(const AuthReply&, const AuthReply&) = default;
};

// The signed-in session kept in the platform's secure storage.
struct StoredSession {
    AuthUser user;
    std::string device_id;    // the service's id of this device
    std::string device_name;  // the name the service keeps for this device
    std::string access_token;
    std::string refresh_token;
    std::uint64_t access_expires_at = 0;
    std::uint64_t refresh_expires_at = 0;
    std::uint64_t offline_until = 0;
    friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// The answer to register.
struct RegistrationReply {
    bool verification_required = false;
    std::optional<std::string> dev_code;
    friend bool operator==(const RegistrationReply&, const RegistrationReply&) = default;
};

// The answer to forgot-password.
struct GenericReply {
    std::optional<std::string> message;
    std::optional<std::string> dev_code;
    friend bool operator==(const GenericReply&, const GenericReply&) = default;
};

struct ApiErrorDetail {
    std::string code;
    std::string message;
    friend bool operator==(const ApiErrorDetail&, const ApiErrorDetail&) = default;
};

// The body of a failure reply of a sign-in endpoint.
struct ApiErrorBody {
    std::optional<ApiErrorDetail> error;
    friend bool operator==(const ApiErrorBody&, const ApiErrorBody&) = default;
};

// Whole-text readers.
json::Expected<StoredSession> deserialize_stored_session(std::string_view text);
json::Expected<AuthReply> deserialize_auth_reply(std::string_view text);
json::Expected<RegistrationReply> deserialize_registration_reply(std::string_view text);
json::Expected<GenericReply> deserialize_generic_reply(std::string_view text);
json::Expected<ApiErrorBody> deserialize_api_error_body(std::string_view text);

// Readers of a member value, used by the readers above; each reads one value from `reader`.
json::Expected<AuthUser> deserialize_auth_user(json::Reader& reader);
json::Expected<DeviceReply> deserialize_device_reply(json::Reader& reader);
json::Expected<ApiErrorDetail> deserialize_api_error_detail(json::Reader& reader);
// null gives none; anything else is read as an ApiErrorDetail.
json::Expected<std::optional<ApiErrorDetail>> deserialize_optional_error_detail(json::Reader& reader);

// Appends {"id":…,"email":…,"plan":…} (compact, in this order).
void serialize_auth_user(std::string& out, const AuthUser& user);

// The compact session text: all eight keys in declaration order, no white space.
std::string serialize_stored_session(const StoredSession& session);

// The session that a successful sign-in or refresh gives.
StoredSession session_from_reply(AuthReply reply);

}  // namespace lanfan
