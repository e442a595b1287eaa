#include "auth/sign_in.hpp"

#include <mutex>

#include "auth/records.hpp"
#include "auth/service_client.hpp"
#include "auth/session_store.hpp"
#include "base/clock.hpp"
#include "json/reader.hpp"

namespace lanfan {
namespace {

AuthStatus signed_out(std::optional<std::string> message = std::nullopt) {
    AuthStatus status;
    status.message = std::move(message);
    return status;
}

bool fresh(const StoredSession& session, std::uint64_t now) {
    // Unsigned: a time near the top of the range must not wrap around.
    return session.access_expires_at > now && session.access_expires_at - now > 30;
}

// Any one JSON value; its content is not used.
Result<json::Value> read_any_value(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return fail(value.error().text());
    return std::move(*value);
}

// Renews the stored session with the service. Runs under the session lock.
Result<AuthStatus> refresh_session(const ApplicationHandle& app, const StoredSession& session) {
    auto device_id = load_or_create_device_id(app);
    if (!device_id) return fail(std::move(device_id.error()));

    json::Object body;
    body.emplace("deviceKey", *device_id);
    body.emplace("refreshToken", session.refresh_token);
    auto reply = post_auth_json(app, "refresh", json::Value(std::move(body)), deserialize_auth_reply);
    if (reply) {
        StoredSession renewed = session_from_reply(std::move(*reply));
        if (auto saved = save_session(app, renewed); !saved) return fail(std::move(saved.error()));
        return status_from_session(renewed, false, std::nullopt);
    }

    const std::string& failure = reply.error();
    if (failure.starts_with(kNetworkHead)) {
        if (session.offline_until > now_secs(*app.services().clock)) {
            return status_from_session(session, true, std::string(kOfflineMessage));
        }
        return fail(failure_message(failure));
    }
    if (failure.starts_with(kAuthRequiredHead)) {
        if (auto cleared = clear_session(app); !cleared) return fail(std::move(cleared.error()));
        return signed_out(failure_message(failure));
    }
    return fail(failure_message(failure));
}

// Shared by login and verify_email: the device identity, the request, then the stored session.
Result<std::string> sign_in(const ApplicationHandle& app, std::string_view endpoint, std::string_view secret_key,
                            std::string_view email, std::string_view secret) {
    json::Object body;
    body.emplace("email", std::string(email));
    body.emplace(std::string(secret_key), std::string(secret));
    auto device_id = load_or_create_device_id(app);
    if (!device_id) return fail(std::move(device_id.error()));
    body.emplace("deviceKey", std::move(*device_id));
    body.emplace("deviceName", device_name(app));

    auto reply = post_auth_json(app, endpoint, json::Value(std::move(body)), deserialize_auth_reply);
    if (!reply) return fail(std::move(reply.error()));
    StoredSession session = session_from_reply(std::move(*reply));
    {
        auto lock = lock_session(app, kSessionWriteFailed);
        if (!lock) return fail(std::move(lock.error()));
        if (auto saved = save_session(app, session); !saved) return fail(std::move(saved.error()));
    }
    return auth_status_ipc_body(status_from_session(session, false, std::nullopt));
}

}  // namespace

Result<AuthStatus> resolve_auth_status(const ApplicationHandle& app) {
    auto session = load_session(app);
    if (!session) return fail(std::move(session.error()));
    if (!*session) return signed_out();
    if (fresh(**session, now_secs(*app.services().clock))) return status_from_session(**session, false, std::nullopt);

    // Only one task on the machine renews at a time; a waiter looks again once the holder is
    // done, so the same refresh token is never sent twice, not even by another process.
    auto lock = lock_session(app, kSessionReadFailed);
    if (!lock) return fail(std::move(lock.error()));
    auto current = load_session(app);
    if (!current) return fail(std::move(current.error()));
    if (!*current) return signed_out();
    if (fresh(**current, now_secs(*app.services().clock))) return status_from_session(**current, false, std::nullopt);
    return refresh_session(app, **current);
}

Result<std::string> auth_status_command(const ApplicationHandle& app) {
    auto status = resolve_auth_status(app);
    if (!status) return fail(std::move(status.error()));
    return auth_status_ipc_body(std::move(*status));
}

Result<std::string> register_command(const ApplicationHandle& app, std::string_view email, std::string_view password) {
    json::Object body;
    body.emplace("email", std::string(email));
    body.emplace("password", std::string(password));
    auto reply = post_auth_json(app, "register", json::Value(std::move(body)), deserialize_registration_reply);
    if (!reply) return fail(std::move(reply.error()));
    return registration_reply_ipc_body(std::move(*reply));
}

Result<std::string> login_command(const ApplicationHandle& app, std::string_view email, std::string_view password) {
    return sign_in(app, "login", "password", email, password);
}

Result<std::string> verify_email_command(const ApplicationHandle& app, std::string_view email, std::string_view code) {
    return sign_in(app, "verify-email", "code", email, code);
}

Result<std::string> forgot_password_command(const ApplicationHandle& app, std::string_view email) {
    json::Object body;
    body.emplace("email", std::string(email));
    auto reply = post_auth_json(app, "forgot-password", json::Value(std::move(body)), deserialize_generic_reply);
    if (!reply) return fail(std::move(reply.error()));
    return generic_reply_ipc_body(std::move(*reply));
}

Result<std::string> reset_password_command(const ApplicationHandle& app, std::string_view email,
                                           std::string_view code, std::string_view password) {
    json::Object body;
    body.emplace("code", std::string(code));
    body.emplace("email", std::string(email));
    body.emplace("password", std::string(password));
    auto reply = post_auth_json(app, "reset-password", json::Value(std::move(body)), read_any_value);
    if (!reply) return fail(std::move(reply.error()));
    return std::string("null");
}

Result<std::string> logout_command(const ApplicationHandle& app) {
    auto lock = lock_session(app, kSessionClearFailed);
    if (!lock) return fail(std::move(lock.error()));
    auto session = load_session(app);
    if (!session) return fail(std::move(session.error()));
    if (*session) {
        json::Object body;
        body.emplace("refreshToken", (*session)->refresh_token);
        (void)post_auth_json(app, "logout", json::Value(std::move(body)), read_any_value);  // best effort
    }
    if (auto cleared = clear_session(app); !cleared) return fail(std::move(cleared.error()));
    return std::string("null");
}

}  // namespace lanfan
