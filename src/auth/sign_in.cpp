#include "auth/sign_in.hpp"

#include <mutex>

#include "auth/records.hpp"
#include "auth/service_client.hpp"
#include "auth/session_store.hpp"
#include "base/clock.hpp"
#include "json/reader.hpp"
#include "platform/task_runtime.hpp"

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

// How many times the user has signed out so far.
std::uint64_t sign_outs(const ApplicationHandle& app) {
    SignOutCount* count = app.services().sign_outs;
    if (count == nullptr) return 0;
    std::lock_guard lock(count->mutex);
    return count->count;
}

// Stores the session unless the user has signed out since the count was `seen`. False: signed
// out meanwhile, nothing stored.
Result<bool> save_unless_signed_out(const ApplicationHandle& app, const StoredSession& session, std::uint64_t seen) {
    std::unique_lock<std::mutex> lock;
    if (SignOutCount* count = app.services().sign_outs) {
        lock = std::unique_lock(count->mutex);
        if (count->count != seen) return false;
    }
    if (auto saved = save_session(app, session); !saved) return fail(std::move(saved.error()));
    return true;
}

// Renews the stored session with the service. Runs under the session lock; `seen` is the
// sign-out count from before the session was read.
Result<AuthStatus> refresh_session(const ApplicationHandle& app, const StoredSession& session, std::uint64_t seen) {
    auto device_id = load_or_create_device_id(app);
    if (!device_id) return fail(std::move(device_id.error()));

    json::Object body;
    body.emplace("deviceKey", *device_id);
    body.emplace("refreshToken", session.refresh_token);
    auto reply = post_auth_json(app, "refresh", json::Value(std::move(body)), deserialize_auth_reply);
    if (reply) {
        StoredSession renewed = session_from_reply(std::move(*reply));
        auto saved = save_unless_signed_out(app, renewed, seen);
        if (!saved) return fail(std::move(saved.error()));
        if (!*saved) return signed_out();
        return status_from_session(renewed, false, std::nullopt);
    }

    const std::string& failure = reply.error();
    if (failure.starts_with(kNetworkHead)) {
        if (sign_outs(app) != seen) return signed_out();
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
    const std::uint64_t seen = sign_outs(app);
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
        std::lock_guard lock(*app.services().session_lock);
        auto saved = save_unless_signed_out(app, session, seen);
        if (!saved) return fail(std::move(saved.error()));
        // Signed out while the request was under way: the sign-out stands.
        if (!*saved) return auth_status_ipc_body(signed_out());
    }
    return auth_status_ipc_body(status_from_session(session, false, std::nullopt));
}

}  // namespace

Result<AuthStatus> resolve_auth_status(const ApplicationHandle& app) {
    auto session = load_session(app);
    if (!session) return fail(std::move(session.error()));
    if (!*session) return signed_out();
    if (fresh(**session, now_secs(*app.services().clock))) return status_from_session(**session, false, std::nullopt);

    // Only one task renews at a time; a waiter looks again once the holder is done, so the
    // same refresh token is never sent twice.
    std::lock_guard lock(*app.services().session_lock);
    const std::uint64_t seen = sign_outs(app);
    auto current = load_session(app);
    if (!current) return fail(std::move(current.error()));
    if (!*current) return signed_out();
    if (fresh(**current, now_secs(*app.services().clock))) return status_from_session(**current, false, std::nullopt);
    return refresh_session(app, **current, seen);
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
    // Signing out waits for no request: not for a renewal under way (which then stores nothing),
    // nor for the service's own sign-out, which goes on in the background.
    std::optional<StoredSession> session;
    Result<void> cleared;
    {
        std::unique_lock<std::mutex> lock;
        if (SignOutCount* count = app.services().sign_outs) lock = std::unique_lock(count->mutex);
        auto loaded = load_session(app);
        if (!loaded) return fail(std::move(loaded.error()));
        session = std::move(*loaded);
        if (SignOutCount* count = app.services().sign_outs) ++count->count;
        cleared = clear_session(app);
    }
    if (session) {
        auto tell_service = [app, token = std::move(session->refresh_token)] {
            json::Object body;
            body.emplace("refreshToken", token);
            (void)post_auth_json(app, "logout", json::Value(std::move(body)), read_any_value);  // best effort
        };
        if (TaskRuntime* tasks = app.services().tasks) {
            tasks->spawn(std::move(tell_service));
        } else {
            tell_service();
        }
    }
    if (!cleared) return fail(std::move(cleared.error()));
    return std::string("null");
}

}  // namespace lanfan
