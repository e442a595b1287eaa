#include "auth/records.hpp"

#include <array>

#include "json/record.hpp"
#include "json/writer.hpp"

namespace lanfan::json {

using lanfan::ApiErrorBody;
using lanfan::ApiErrorDetail;
using lanfan::AuthReply;
using lanfan::AuthUser;
using lanfan::DeviceReply;
using lanfan::GenericReply;
using lanfan::RegistrationReply;
using lanfan::StoredSession;

template <>
struct Record<AuthUser> {
    static constexpr std::string_view name = "AuthUser";
    static constexpr std::array fields = {
        field<&AuthUser::id>("id"),
        field<&AuthUser::email>("email"),
        field<&AuthUser::plan>("plan"),
    };
};

template <>
struct Record<DeviceReply> {
    static constexpr std::string_view name = "DeviceReply";
    static constexpr std::array fields = {
        field<&DeviceReply::id>("id"),
        field<&DeviceReply::name>("name"),
    };
};

template <>
struct Record<AuthReply> {
    static constexpr std::string_view name = "AuthReply";
    static constexpr std::array fields = {
        field<&AuthReply::user>("user"),
        field<&AuthReply::device>("device"),
        field<&AuthReply::access_token>("accessToken"),
        field<&AuthReply::refresh_token>("refreshToken"),
        field<&AuthReply::access_expires_at>("accessExpiresAt"),
        field<&AuthReply::refresh_expires_at>("refreshExpiresAt"),
        field<&AuthReply::offline_until>("offlineUntil"),
    };
};

template <>
struct Record<StoredSession> {
    static constexpr std::string_view name = "StoredSession";
    static constexpr std::array fields = {
        field<&StoredSession::user>("user"),
        field<&StoredSession::device_id>("deviceId"),
        field<&StoredSession::device_name>("deviceName"),
        field<&StoredSession::access_token>("accessToken"),
        field<&StoredSession::refresh_token>("refreshToken"),
        field<&StoredSession::access_expires_at>("accessExpiresAt"),
        field<&StoredSession::refresh_expires_at>("refreshExpiresAt"),
        field<&StoredSession::offline_until>("offlineUntil"),
    };
};

template <>
struct Record<RegistrationReply> {
    static constexpr std::string_view name = "RegistrationReply";
    static constexpr std::array fields = {
        field<&RegistrationReply::verification_required>("verificationRequired"),
        field<&RegistrationReply::dev_code>("devCode", Presence::optional),
    };
};

template <>
struct Record<GenericReply> {
    static constexpr std::string_view name = "GenericReply";
    static constexpr std::array fields = {
        field<&GenericReply::message>("message", Presence::optional),
        field<&GenericReply::dev_code>("devCode", Presence::optional),
    };
};

template <>
struct Record<ApiErrorDetail> {
    static constexpr std::string_view name = "ApiErrorDetail";
    static constexpr std::array fields = {
        field<&ApiErrorDetail::code>("code"),
        field<&ApiErrorDetail::message>("message"),
    };
};

template <>
struct Record<ApiErrorBody> {
    static constexpr std::string_view name = "ApiErrorBody";
    static constexpr std::array fields = {
        field<&ApiErrorBody::error>("error", Presence::optional),
    };
};

}  // namespace lanfan::json

namespace lanfan {
namespace {

template <class T>
json::Expected<T> read_member(json::Reader& reader) {
    T value{};
    if (auto r = json::decode(reader, value); !r) return json::failure(std::move(r.error()));
    return value;
}

}  // namespace

json::Expected<StoredSession> deserialize_stored_session(std::string_view text) {
    return json::decode_text<StoredSession>(text);
}

json::Expected<AuthReply> deserialize_auth_reply(std::string_view text) { return json::decode_text<AuthReply>(text); }

json::Expected<RegistrationReply> deserialize_registration_reply(std::string_view text) {
    return json::decode_text<RegistrationReply>(text);
}

json::Expected<GenericReply> deserialize_generic_reply(std::string_view text) {
    return json::decode_text<GenericReply>(text);
}

json::Expected<ApiErrorBody> deserialize_api_error_body(std::string_view text) {
    return json::decode_text<ApiErrorBody>(text);
}

json::Expected<AuthUser> deserialize_auth_user(json::Reader& reader) { return read_member<AuthUser>(reader); }

json::Expected<DeviceReply> deserialize_device_reply(json::Reader& reader) {
    return read_member<DeviceReply>(reader);
}

json::Expected<ApiErrorDetail> deserialize_api_error_detail(json::Reader& reader) {
    return read_member<ApiErrorDetail>(reader);
}

json::Expected<std::optional<ApiErrorDetail>> deserialize_optional_error_detail(json::Reader& reader) {
    return read_member<std::optional<ApiErrorDetail>>(reader);
}

void serialize_auth_user(std::string& out, const AuthUser& user) { json::encode(out, user); }

std::string serialize_stored_session(const StoredSession& session) {
    std::string out;
    out.reserve(512);
    json::encode(out, session);
    return out;
}

StoredSession session_from_reply(AuthReply reply) {
    StoredSession session;
    session.user = std::move(reply.user);
    session.device_id = std::move(reply.device.id);
    session.device_name = std::move(reply.device.name);
    session.access_token = std::move(reply.access_token);
    session.refresh_token = std::move(reply.refresh_token);
    session.access_expires_at = reply.access_expires_at;
    session.refresh_expires_at = reply.refresh_expires_at;
    session.offline_until = reply.offline_until;
    return session;
}

}  // namespace lanfan
