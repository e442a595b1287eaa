#include "auth/session_store.hpp"

#include "accounts/local_data.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "platform/data_dir.hpp"
#include "platform/files.hpp"

namespace lanfan {
namespace {

constexpr std::size_t kMinDeviceIdLength = 16;

// The description of file content that is not UTF-8 text.
constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";

bool is_acceptable_device_id(std::string_view text) {
    return text.size() >= kMinDeviceIdLength && is_ascii_id_text(text);
}

std::string with_head(std::string_view head, std::string_view description) {
    std::string out(head);
    out += description;
    return out;
}

Result<std::unique_ptr<SecretEntry>> open_session_entry(const AuthServices& services) {
    auto entry = services.secrets.open(session_target());
    if (!entry) return fail(with_head(kSecretStoreOpenFailed, entry.error()));
    return entry;
}

}  // namespace

SecretTarget session_target() { return SecretTarget{kApplicationIdentifier, "current-session"}; }

Result<std::string> load_or_create_device_id(const AuthServices& services) {
    auto dir = local_data_dir(services.data_dir);
    if (!dir) return fail(std::move(dir.error()));
    const std::filesystem::path path = *dir / kDeviceIdFileName;
    // Two first sign-ins at once must not each make an id of their own.
    auto lock = lock_file(*dir / kDeviceIdLockFileName);
    if (!lock) return fail(with_head(kDeviceIdReadFailed, lock.error().description));

    if (path_exists(path)) {
        auto bytes = read_file(path);
        if (!bytes) return fail(with_head(kDeviceIdReadFailed, bytes.error()));
        if (!is_valid_utf8(*bytes)) return fail(with_head(kDeviceIdReadFailed, kNotUtf8Text));
        std::string id = trim_text(*bytes);
        if (is_acceptable_device_id(id)) return id;
    }

    // Replaced whole, never written through a link; the lock keeps the temporary file to one writer.
    std::string id = uuid_text(new_uuid_v4());
    if (auto written = replace_file(path, temporary_path(path), id); !written) {
        return fail(with_head(kDeviceIdSaveFailed, written.error().description));
    }
    return id;
}

Result<SessionLock> lock_session(const AuthServices& services, std::string_view head) {
    auto dir = local_data_dir(services.data_dir);
    if (!dir) return fail(std::move(dir.error()));
    SessionLock lock;
    lock.in_process = std::unique_lock(services.session_lock);
    auto held = lock_file(*dir / kSessionLockFileName);
    if (!held) return fail(with_head(head, held.error().description));
    lock.across_processes = std::move(*held);
    return lock;
}

Result<SessionWriteLock> lock_session_write(const AuthServices& services, std::string_view head) {
    auto dir = local_data_dir(services.data_dir);
    if (!dir) return fail(std::move(dir.error()));
    SessionWriteLock lock;
    lock.in_process = std::unique_lock(services.sign_outs.mutex);
    auto held = lock_file(*dir / kSessionWriteLockFileName);
    if (!held) return fail(with_head(head, held.error().description));
    lock.across_processes = std::move(*held);
    return lock;
}

Result<std::optional<std::string>> read_sign_out_mark(const AuthServices& services, std::string_view head) {
    auto dir = local_data_dir(services.data_dir);
    if (!dir) return fail(std::move(dir.error()));
    const std::filesystem::path path = *dir / kSignOutMarkFileName;
    if (!path_exists(path)) return std::optional<std::string>();
    auto bytes = read_file(path);
    if (!bytes) return fail(with_head(head, bytes.error()));
    return std::optional<std::string>(std::move(*bytes));
}

Result<void> write_sign_out_mark(const AuthServices& services) {
    auto dir = local_data_dir(services.data_dir);
    if (!dir) return fail(std::move(dir.error()));
    // Replaced whole, never written through a link; the write lock keeps the temporary file to
    // one writer.
    const std::filesystem::path path = *dir / kSignOutMarkFileName;
    if (auto written = replace_file(path, temporary_path(path), uuid_text(new_uuid_v4())); !written) {
        return fail(std::move(written.error().description));
    }
    return {};
}

std::string device_name_from_computer_name(const Environment& environment) {
    auto name = environment.get("COMPUTERNAME");
    if (name && is_valid_utf8(*name) && !trim_text(*name).empty()) return *name;
    return std::string(kWindowsDefaultDeviceName);
}

std::string device_name_from_host_name(const HostNameSource& host) {
    auto name = host.host_name();
    if (name && is_valid_utf8(*name)) {
        std::string trimmed = trim_text(*name);
        if (!trimmed.empty()) return trimmed;
    }
    return std::string(kLinuxDefaultDeviceName);
}

Result<std::optional<StoredSession>> load_session(const AuthServices& services) {
    auto entry = open_session_entry(services);
    if (!entry) return fail(std::move(entry.error()));
    auto text = (*entry)->read();
    if (!text) return fail(with_head(kSessionReadFailed, text.error()));
    if (!*text) return std::optional<StoredSession>();
    auto session = deserialize_stored_session(**text);
    if (!session) return fail(std::string(kSessionCorrupt));
    return std::optional<StoredSession>(std::move(*session));
}

Result<void> save_session(const AuthServices& services, const StoredSession& session) {
    const std::string text = serialize_stored_session(session);
    auto entry = open_session_entry(services);
    if (!entry) return fail(std::move(entry.error()));
    if (auto written = (*entry)->write(text); !written) return fail(with_head(kSessionWriteFailed, written.error()));
    return {};
}

Result<void> clear_session(const AuthServices& services) {
    auto entry = open_session_entry(services);
    if (!entry) return fail(std::move(entry.error()));
    if (auto removed = (*entry)->remove(); !removed) return fail(with_head(kSessionClearFailed, removed.error()));
    return {};
}

Result<StoredSession> require_active_session(const AuthServices& services) {
    auto session = load_session(services);
    if (!session) return fail(std::move(session.error()));
    if (!*session) return fail(std::string(kSignInRequired));
    const std::uint64_t now = now_secs(services.clock);
    if ((*session)->offline_until > now) return std::move(**session);
    return fail(std::string(kOfflineGraceEnded));
}

Result<StoredSession> require_session(std::optional<StoredSession> session) {
    if (!session) return fail(std::string(kSignInRequired));
    return std::move(*session);
}

AuthStatus status_from_session(const StoredSession& session, bool offline, std::optional<std::string> message) {
    AuthStatus status;
    status.authenticated = true;
    status.offline = offline;
    status.user = session.user;
    status.device_name = session.device_name;
    status.offline_until = session.offline_until;
    status.message = std::move(message);
    return status;
}

}  // namespace lanfan
