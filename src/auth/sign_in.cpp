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

// The command's reply as the page receives it: the value written by `write`, or the failure as
// its text. The one place where a failure of the service gets its head written.
template <class T, class Write>
Result<std::string> page_reply(ServiceResult<T> reply, Write write) {
    if (!reply) return fail(failure_text(reply.error()));
    return write(std::move(*reply));
}

Result<std::string> page_reply(ServiceResult<std::string> reply) {
    return page_reply(std::move(reply), [](std::string body) { return body; });
}

// How many times the user has signed out so far.
std::uint64_t sign_outs(const AuthServices& services) {
    std::lock_guard lock(services.sign_outs.mutex);
    return services.sign_outs.count;
}

// What a writer of the session saw of sign-outs before its request: the count of this process and,
// for a sign-in, the mark that a sign-out in any process leaves in the data directory.
struct SignOutsSeen {
    std::uint64_t count = 0;
    bool with_mark = false;
    std::optional<std::string> mark;
};

// The sign-outs so far, the mark included, read under the write lock.
Result<SignOutsSeen> sign_outs_with_mark(const AuthServices& services) {
    auto lock = lock_session_write(services, kSessionWriteFailed);
    if (!lock) return fail(std::move(lock.error()));
    auto mark = read_sign_out_mark(services, kSessionWriteFailed);
    if (!mark) return fail(std::move(mark.error()));
    return SignOutsSeen{services.sign_outs.count, true, std::move(*mark)};
}

// Stores the session unless the user has signed out since `seen` (in this process, or, when `seen`
// holds the mark, in any process), and, for a renewal of the session whose refresh token was
// `renewed_from`, unless the stored session is no longer that one (signed out or replaced, by any
// process, while the request was under way). False: nothing stored.
Result<bool> save_unless_signed_out(const AuthServices& services, const StoredSession& session,
                                    const SignOutsSeen& seen, const std::string* renewed_from) {
    auto lock = lock_session_write(services, kSessionWriteFailed);
    if (!lock) return fail(std::move(lock.error()));
    if (services.sign_outs.count != seen.count) return false;
    if (seen.with_mark) {
        auto mark = read_sign_out_mark(services, kSessionWriteFailed);
        if (!mark) return fail(std::move(mark.error()));
        if (*mark != seen.mark) return false;
    }
    if (renewed_from != nullptr) {
        auto current = load_session(services);
        if (!current) return fail(std::move(current.error()));
        if (!*current || (*current)->refresh_token != *renewed_from) return false;
    }
    if (auto saved = save_session(services, session); !saved) return fail(std::move(saved.error()));
    return true;
}

// Renews the stored session with the service. Runs under the session lock; `seen` is the
// sign-out count from before the session was read.
Result<AuthStatus> refresh_session(const AuthServices& services, const StoredSession& session, std::uint64_t seen) {
    auto device_id = load_or_create_device_id(services);
    if (!device_id) return fail(std::move(device_id.error()));

    json::Object body;
    body.emplace("deviceKey", *device_id);
    body.emplace("refreshToken", session.refresh_token);
    auto reply = post_auth_json(services, "refresh", json::Value(std::move(body)), deserialize_auth_reply);
    if (reply) {
        StoredSession renewed = session_from_reply(std::move(*reply));
        const SignOutsSeen seen_here{.count = seen, .with_mark = false, .mark = std::nullopt};
        auto saved = save_unless_signed_out(services, renewed, seen_here, &session.refresh_token);
        if (!saved) return fail(std::move(saved.error()));
        if (!*saved) return signed_out();
        return status_from_session(renewed, false, std::nullopt);
    }

    ServiceFailure& failure = reply.error();
    if (failure.kind == ServiceFailureKind::Network) {
        if (sign_outs(services) != seen) return signed_out();
        if (session.offline_until > now_secs(services.clock)) {
            return status_from_session(session, true, std::string(kOfflineMessage));
        }
        return fail(std::move(failure.message));
    }
    if (failure.kind == ServiceFailureKind::AuthRequired) {
        auto lock = lock_session_write(services, kSessionClearFailed);
        if (!lock) return fail(std::move(lock.error()));
        // A session that another process has put in place meanwhile is not the refused one.
        auto current = load_session(services);
        const bool replaced = current && *current && (*current)->refresh_token != session.refresh_token;
        if (!replaced) {
            if (auto cleared = clear_session(services); !cleared) return fail(std::move(cleared.error()));
        }
        return signed_out(std::move(failure.message));
    }
    return fail(std::move(failure.message));
}

// Shared by login and verify_email: the device identity, the request, then the stored session.
ServiceResult<std::string> sign_in(const AuthServices& services, std::string_view endpoint, std::string_view secret_key,
                                   std::string_view email, std::string_view secret) {
    json::Object body;
    body.emplace("email", std::string(email));
    body.emplace(std::string(secret_key), std::string(secret));
    auto device_id = load_or_create_device_id(services);
    if (!device_id) return fail_local(std::move(device_id.error()));
    // A sign-out in any process from here on wins over this sign-in.
    auto seen = sign_outs_with_mark(services);
    if (!seen) return fail_local(std::move(seen.error()));
    body.emplace("deviceKey", std::move(*device_id));
    body.emplace("deviceName", device_name(services));

    auto reply = post_auth_json(services, endpoint, json::Value(std::move(body)), deserialize_auth_reply);
    if (!reply) return std::unexpected(std::move(reply.error()));
    StoredSession session = session_from_reply(std::move(*reply));
    auto saved = save_unless_signed_out(services, session, *seen, nullptr);
    if (!saved) return fail_local(std::move(saved.error()));
    // Signed out while the request was under way: the sign-out stands.
    if (!*saved) return auth_status_ipc_body(signed_out());
    return auth_status_ipc_body(status_from_session(session, false, std::nullopt));
}

}  // namespace

Result<AuthStatus> resolve_auth_status(const AuthServices& services) {
    auto session = load_session(services);
    if (!session) return fail(std::move(session.error()));
    if (!*session) return signed_out();
    if (fresh(**session, now_secs(services.clock))) return status_from_session(**session, false, std::nullopt);

    // Only one task on the machine renews at a time; a waiter looks again once the holder is
    // done, so the same refresh token is never sent twice, not even by another process.
    auto lock = lock_session(services, kSessionReadFailed);
    if (!lock) return fail(std::move(lock.error()));
    const std::uint64_t seen = sign_outs(services);
    auto current = load_session(services);
    if (!current) return fail(std::move(current.error()));
    if (!*current) return signed_out();
    if (fresh(**current, now_secs(services.clock))) return status_from_session(**current, false, std::nullopt);
    return refresh_session(services, **current, seen);
}

Result<std::string> auth_status_command(const AuthServices& services) {
    auto status = resolve_auth_status(services);
    if (!status) return fail(std::move(status.error()));
    return auth_status_ipc_body(std::move(*status));
}

Result<std::string> register_command(const AuthServices& services, std::string_view email, std::string_view password) {
    json::Object body;
    body.emplace("email", std::string(email));
    body.emplace("password", std::string(password));
    return page_reply(post_auth_json(services, "register", json::Value(std::move(body)), deserialize_registration_reply),
                      registration_reply_ipc_body);
}

Result<std::string> login_command(const AuthServices& services, std::string_view email, std::string_view password) {
    return page_reply(sign_in(services, "login", "password", email, password));
}

Result<std::string> verify_email_command(const AuthServices& services, std::string_view email, std::string_view code) {
    return page_reply(sign_in(services, "verify-email", "code", email, code));
}

Result<std::string> forgot_password_command(const AuthServices& services, std::string_view email) {
    json::Object body;
    body.emplace("email", std::string(email));
    return page_reply(post_auth_json(services, "forgot-password", json::Value(std::move(body)), deserialize_generic_reply),
                      generic_reply_ipc_body);
}

Result<std::string> reset_password_command(const AuthServices& services, std::string_view email,
                                           std::string_view code, std::string_view password) {
    json::Object body;
    body.emplace("code", std::string(code));
    body.emplace("email", std::string(email));
    body.emplace("password", std::string(password));
    return page_reply(post_auth_json(services, "reset-password", json::Value(std::move(body)), read_any_value),
                      [](const json::Value&) { return std::string("null"); });
}

Result<std::string> logout_command(const AuthServices& services) {
    // Signing out waits for no request: not for a renewal under way (which then stores nothing),
    // nor for the service's own sign-out, which goes on in the background.
    std::optional<StoredSession> session;
    Result<void> cleared;
    {
        auto lock = lock_session_write(services, kSessionClearFailed);
        if (!lock) return fail(std::move(lock.error()));
        auto loaded = load_session(services);
        if (!loaded) return fail(std::move(loaded.error()));
        session = std::move(*loaded);
        ++services.sign_outs.count;
        cleared = clear_session(services);
        // Other processes learn of the sign-out from the mark. A mark that cannot be written
        // leaves only this process knowing, which signing out here does not depend on.
        (void)write_sign_out_mark(services);
    }
    if (session) {
        // Counted before it starts, so that an exit right after this answer waits for it.
        {
            std::lock_guard lock(services.sign_outs.requests_mutex);
            ++services.sign_outs.requests;
        }
        // The services live as long as the task runtime that runs this.
        services.tasks.spawn([&services, token = std::move(session->refresh_token)] {
            struct Ended {
                SignOutCount& sign_outs;
                ~Ended() {
                    std::lock_guard lock(sign_outs.requests_mutex);
                    --sign_outs.requests;
                    sign_outs.request_ended.notify_all();
                }
            } ended{services.sign_outs};
            json::Object body;
            body.emplace("refreshToken", token);
            (void)post_auth_json(services, "logout", json::Value(std::move(body)), read_any_value);  // best effort
        });
    }
    if (!cleared) return fail(std::move(cleared.error()));
    return std::string("null");
}

bool wait_for_sign_out_requests(const AuthServices& services, std::chrono::steady_clock::duration bound) {
    SignOutCount& sign_outs = services.sign_outs;
    std::unique_lock lock(sign_outs.requests_mutex);
    return sign_outs.request_ended.wait_for(lock, bound, [&sign_outs] { return sign_outs.requests == 0; });
}

}  // namespace lanfan
