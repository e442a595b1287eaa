#pragma once
// This machine's sign-in identity: the device id in "device-id.txt" of the local data directory,
// the signed-in session in the platform's secure storage, and the session gate that the local
// account commands pass. Nothing here talks to the network; every call opens and closes its own
// handles and caches nothing.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_services.hpp"
#include "auth/records.hpp"
#include "auth/replies.hpp"
#include "base/result.hpp"
#include "platform/file_lock.hpp"
#include "platform/host_name.hpp"
#include "platform/secret_store.hpp"

namespace lanfan {

// Messages.
inline constexpr std::string_view kDeviceIdReadFailed = "无法读取设备标识：";
inline constexpr std::string_view kDeviceIdSaveFailed = "无法保存设备标识：";
// The system's secure storage by its name on this system: "无法访问系统密钥环：" on Linux,
// "无法访问 Windows 凭据管理器：" on Windows (session_system.cpp, win/session_system_win.cpp).
extern const std::string_view kSecretStoreOpenFailed;
inline constexpr std::string_view kSessionReadFailed = "无法读取本机登录凭据：";
inline constexpr std::string_view kSessionCorrupt = "本机登录凭据格式损坏，请重新登录。";
// "无法写入系统密钥环：" on Linux, "无法写入 Windows 凭据管理器：" on Windows.
extern const std::string_view kSessionWriteFailed;
inline constexpr std::string_view kSessionClearFailed = "无法清除本机登录凭据：";
inline constexpr std::string_view kSignInRequired = "请先登录岚帆账号。";
inline constexpr std::string_view kOfflineGraceEnded = "岚帆账号离线使用期限已结束，请联网重新登录。";

// The device name used when the system gives none: on Windows when COMPUTERNAME is unusable, on
// Linux when the host name is.
inline constexpr std::string_view kWindowsDefaultDeviceName = "Windows 电脑";
inline constexpr std::string_view kLinuxDefaultDeviceName = "Linux 电脑";

// The file name of the device id inside the local data directory.
inline constexpr std::string_view kDeviceIdFileName = "device-id.txt";

// Lock files in the local data directory: the device id's creation, and rewrites of the stored
// session. Every process on the same data directory takes them.
inline constexpr std::string_view kDeviceIdLockFileName = "device-id.lock";
inline constexpr std::string_view kSessionLockFileName = "session.lock";
inline constexpr std::string_view kSessionWriteLockFileName = "session-write.lock";
// Rewritten with a new random text at every sign-out, under "session-write.lock": a sign-in in any
// process that finds it changed since its start stores nothing.
inline constexpr std::string_view kSignOutMarkFileName = "sign-out.mark";

// The secure-storage entry of the session: service "com.lanfan.steward", user "current-session".
SecretTarget session_target();

// The device id: the trimmed content of "device-id.txt" when it has at least 16 characters, all
// ASCII letters, digits or "-"; otherwise a new random id, which replaces the file (36 bytes, no
// line end; a new private file, written through "device-id.txt.tmp", never through a link) and is
// returned. A file that exists but cannot be read stops here. Read or created while
// holding the lock file "device-id.lock", so that every caller on the machine gets the same id.
Result<std::string> load_or_create_device_id(const AuthServices& services);

// The right to renew the stored session, held from the read that decides a renewal to its end
// (across the request): the session lock of this process (AuthServices::session_lock), then the lock
// file "session.lock" of the local data directory, so one renewal at a time runs on the machine.
// Only tasks take it; the session gate and sign-out never do.
struct SessionLock {
    std::unique_lock<std::mutex> in_process;
    FileLock across_processes;  // released first (members go in reverse order)
};

// Waits for the session lock. Failure: the message of local_data_dir, or `head` and the system's
// description when the lock file cannot be opened or locked.
Result<SessionLock> lock_session(const AuthServices& services, std::string_view head);

// The right to write the stored session, held only around local work (the read that decides a
// write, and the write): the sign-out count's mutex of this process,
// then the lock file "session-write.lock". Every save or clear of the stored session holds it,
// a renewal's included, so a sign-out in any process is never undone by a renewal that ends after it.
struct SessionWriteLock {
    std::unique_lock<std::mutex> in_process;
    FileLock across_processes;  // released first (members go in reverse order)
};

// Waits for the write lock. Failure: as lock_session.
Result<SessionWriteLock> lock_session_write(const AuthServices& services, std::string_view head);

// The last sign-out on this data directory, by any process: the content of "sign-out.mark", none
// before the first. Read while holding the write lock; failure: `head` and the system's description.
Result<std::optional<std::string>> read_sign_out_mark(const AuthServices& services, std::string_view head);

// Records a sign-out for every process on the data directory: a new random mark. Written while
// holding the write lock; the file is replaced whole, so a reader sees the old mark or the new one.
Result<void> write_sign_out_mark(const AuthServices& services);

// The name this machine is known by in the user's device list on the service; this system's rule
// of the two below (session_system.cpp: the host name; win/session_system_win.cpp: COMPUTERNAME).
std::string device_name(const AuthServices& services);

// The Windows rule: COMPUTERNAME exactly as set (not trimmed) when it is valid UTF-8 and not
// blank; else "Windows 电脑".
std::string device_name_from_computer_name(const Environment& environment);

// The Linux rule: the host name, trimmed, when it is valid UTF-8 and not blank; else "Linux 电脑".
std::string device_name_from_host_name(const HostNameSource& host);

// The stored session, or none when there is no entry. An entry that does not read as a session
// is left in place and reported as corrupt.
Result<std::optional<StoredSession>> load_session(const AuthServices& services);

// Creates or replaces the entry with the session's compact text.
Result<void> save_session(const AuthServices& services, const StoredSession& session);

// Deletes the entry; no entry is success.
Result<void> clear_session(const AuthServices& services);

// The gate of the local account commands: the stored session while the current time lies before
// its offlineUntil. Reads nothing but the stored session and the clock.
Result<StoredSession> require_active_session(const AuthServices& services);

// The session, or "请先登录岚帆账号。" for none.
Result<StoredSession> require_session(std::optional<StoredSession> session);

// The signed-in state of the session.
AuthStatus status_from_session(const StoredSession& session, bool offline, std::optional<std::string> message);

}  // namespace lanfan
