#include "devservice/store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <limits>

namespace lanfan::devservice {

namespace {

constexpr const char* kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS users (
         id TEXT PRIMARY KEY,
         email TEXT NOT NULL,
         email_key TEXT NOT NULL UNIQUE,
         plan TEXT NOT NULL,
         password_hash TEXT NOT NULL,
         verified INTEGER NOT NULL DEFAULT 0,
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS codes (
         user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         purpose INTEGER NOT NULL,
         digest BLOB NOT NULL,
         expires_at INTEGER NOT NULL,
         attempts_left INTEGER NOT NULL,
         PRIMARY KEY (user_id, purpose)))",
    R"(CREATE TABLE IF NOT EXISTS devices (
         id TEXT PRIMARY KEY,
         user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         device_key TEXT NOT NULL,
         name TEXT NOT NULL,
         UNIQUE (user_id, device_key)))",
    R"(CREATE TABLE IF NOT EXISTS sessions (
         id INTEGER PRIMARY KEY,
         user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
         revoked INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS refresh_tokens (
         digest BLOB PRIMARY KEY,
         session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
         used INTEGER NOT NULL DEFAULT 0,
         expires_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS access_tokens (
         digest BLOB PRIMARY KEY,
         session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
         expires_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS accounts (
         user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         position INTEGER NOT NULL,
         account_id TEXT NOT NULL,
         updated_at INTEGER NOT NULL,
         record TEXT NOT NULL,
         PRIMARY KEY (user_id, position)))",
};

std::string db_error(sqlite3* db, std::string_view what) {
    return std::string(what) + ": " + sqlite3_errmsg(db);
}

// SQLite integers are signed 64-bit. Expiry times are clamped (a time past 2^63 never comes);
// account times keep their exact 64 bits through a bit cast.
std::int64_t clamp_time(std::uint64_t t) {
    return t > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(t);
}
std::uint64_t read_time(std::int64_t t) { return t < 0 ? 0 : static_cast<std::uint64_t>(t); }

int purpose_value(CodePurpose p) { return p == CodePurpose::VerifyEmail ? 1 : 2; }

// One prepared statement; values are bound by position (1-based).
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            error_ = db_error(db, "prepare");
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& text(int i, std::string_view v) {
        if (ok() && (v.size() > INT_MAX ||
                     sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK))
            error_ = db_error(db_, "bind");
        return *this;
    }
    Statement& blob(int i, std::string_view v) {
        if (ok() && (v.size() > INT_MAX ||
                     sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK))
            error_ = db_error(db_, "bind");
        return *this;
    }
    Statement& integer(int i, std::int64_t v) {
        if (ok() && sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK) error_ = db_error(db_, "bind");
        return *this;
    }

    // Steps once: true with a row, false when done.
    Result<bool> step() {
        if (!ok()) return fail(error_);
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        return fail(db_error(db_, "step"));
    }
    // Runs a statement that gives no rows.
    Result<void> run() {
        auto r = step();
        if (!r) return fail(r.error());
        return {};
    }

    std::string column_text(int i) const {
        const unsigned char* p = sqlite3_column_text(stmt_, i);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
                 : std::string();
    }
    std::string column_blob(int i) const {
        const void* p = sqlite3_column_blob(stmt_, i);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
                 : std::string();
    }
    std::int64_t column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

    // Makes the statement ready to run again with new values.
    void reset() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }

private:
    bool ok() const { return stmt_ != nullptr && error_.empty(); }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string error_;
};

Result<std::optional<User>> read_user(Statement& st) {
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<User>();
    return User{st.column_text(0), st.column_text(1), st.column_text(2), st.column_text(3), st.column_int(4) != 0};
}

}  // namespace

Result<std::unique_ptr<Store>> Store::open(const std::string& path) {
    // The database holds password hashes and tokens: a new file is readable by its owner alone
    // (SQLite gives its journal files the database file's permissions).
    if (path != ":memory:" && !path.starts_with("file:")) {
        if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? db_error(db, "cannot open " + path) : "cannot open " + path;
        sqlite3_close(db);
        return fail(message);
    }
    std::unique_ptr<Store> store(new Store(db));
    sqlite3_busy_timeout(db, 5000);
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
        Statement st(db, pragma);
        if (auto r = st.step(); !r) return fail(r.error());
    }
    for (const char* sql : kSchema)
        if (auto r = store->exec_plain(sql); !r) return fail(r.error());
    return store;
}

Store::~Store() { sqlite3_close(db_); }

Result<void> Store::exec_plain(const char* sql) { return Statement(db_, sql).run(); }

Result<std::optional<User>> Transaction::user_by_email_key(std::string_view email_key) {
    Statement st(db_, "SELECT id, email, plan, password_hash, verified FROM users WHERE email_key = ?1");
    st.text(1, email_key);
    return read_user(st);
}

Result<std::optional<User>> Transaction::user_by_id(std::string_view id) {
    Statement st(db_, "SELECT id, email, plan, password_hash, verified FROM users WHERE id = ?1");
    st.text(1, id);
    return read_user(st);
}

Result<void> Transaction::insert_user(const User& user, std::string_view email_key, std::uint64_t created_at) {
    Statement st(db_,
                 "INSERT INTO users (id, email, email_key, plan, password_hash, verified, created_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    st.text(1, user.id).text(2, user.email).text(3, email_key).text(4, user.plan).text(5, user.password_hash);
    st.integer(6, user.verified ? 1 : 0).integer(7, clamp_time(created_at));
    return st.run();
}

Result<void> Transaction::set_password(std::string_view user_id, std::string_view password_hash) {
    Statement st(db_, "UPDATE users SET password_hash = ?2 WHERE id = ?1");
    st.text(1, user_id).text(2, password_hash);
    return st.run();
}

Result<void> Transaction::set_verified(std::string_view user_id) {
    Statement st(db_, "UPDATE users SET verified = 1 WHERE id = ?1");
    st.text(1, user_id);
    return st.run();
}

Result<void> Transaction::put_code(std::string_view user_id, CodePurpose purpose, const Code& code) {
    Statement st(db_,
                 "INSERT INTO codes (user_id, purpose, digest, expires_at, attempts_left) VALUES (?1, ?2, ?3, ?4, ?5) "
                 "ON CONFLICT (user_id, purpose) DO UPDATE SET digest = excluded.digest, "
                 "expires_at = excluded.expires_at, attempts_left = excluded.attempts_left");
    st.text(1, user_id).integer(2, purpose_value(purpose)).blob(3, code.digest);
    st.integer(4, clamp_time(code.expires_at)).integer(5, code.attempts_left);
    return st.run();
}

Result<std::optional<Code>> Transaction::code(std::string_view user_id, CodePurpose purpose) {
    Statement st(db_, "SELECT digest, expires_at, attempts_left FROM codes WHERE user_id = ?1 AND purpose = ?2");
    st.text(1, user_id).integer(2, purpose_value(purpose));
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<Code>();
    return Code{st.column_blob(0), read_time(st.column_int(1)), static_cast<int>(st.column_int(2))};
}

Result<void> Transaction::set_code_attempts(std::string_view user_id, CodePurpose purpose, int attempts_left) {
    Statement st(db_, "UPDATE codes SET attempts_left = ?3 WHERE user_id = ?1 AND purpose = ?2");
    st.text(1, user_id).integer(2, purpose_value(purpose)).integer(3, attempts_left);
    return st.run();
}

Result<void> Transaction::delete_code(std::string_view user_id, CodePurpose purpose) {
    Statement st(db_, "DELETE FROM codes WHERE user_id = ?1 AND purpose = ?2");
    st.text(1, user_id).integer(2, purpose_value(purpose));
    return st.run();
}

Result<Device> Transaction::upsert_device(std::string_view user_id, std::string_view device_key,
                                          std::string_view name, std::string_view new_id) {
    Statement up(db_,
                 "INSERT INTO devices (id, user_id, device_key, name) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT (user_id, device_key) DO UPDATE SET name = excluded.name");
    up.text(1, new_id).text(2, user_id).text(3, device_key).text(4, name);
    if (auto r = up.run(); !r) return fail(r.error());
    Statement st(db_, "SELECT id, name FROM devices WHERE user_id = ?1 AND device_key = ?2");
    st.text(1, user_id).text(2, device_key);
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return fail("device row vanished");
    return Device{st.column_text(0), st.column_text(1)};
}

Result<std::optional<Device>> Transaction::device_by_id(std::string_view device_id) {
    Statement st(db_, "SELECT id, name FROM devices WHERE id = ?1");
    st.text(1, device_id);
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<Device>();
    return Device{st.column_text(0), st.column_text(1)};
}

Result<std::int64_t> Transaction::create_session(std::string_view user_id, std::string_view device_id) {
    Statement st(db_, "INSERT INTO sessions (user_id, device_id) VALUES (?1, ?2)");
    st.text(1, user_id).text(2, device_id);
    if (auto r = st.run(); !r) return fail(r.error());
    return sqlite3_last_insert_rowid(db_);
}

Result<void> Transaction::add_refresh_token(std::string_view digest, std::int64_t session_id,
                                            std::uint64_t expires_at) {
    Statement st(db_, "INSERT INTO refresh_tokens (digest, session_id, expires_at) VALUES (?1, ?2, ?3)");
    st.blob(1, digest).integer(2, session_id).integer(3, clamp_time(expires_at));
    return st.run();
}

Result<void> Transaction::add_access_token(std::string_view digest, std::int64_t session_id,
                                           std::uint64_t expires_at) {
    Statement st(db_, "INSERT INTO access_tokens (digest, session_id, expires_at) VALUES (?1, ?2, ?3)");
    st.blob(1, digest).integer(2, session_id).integer(3, clamp_time(expires_at));
    return st.run();
}

Result<std::optional<RefreshToken>> Transaction::refresh_token(std::string_view digest) {
    Statement st(db_,
                 "SELECT r.session_id, r.used, s.revoked, r.expires_at, s.user_id, s.device_id, d.device_key "
                 "FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id JOIN devices d ON d.id = s.device_id "
                 "WHERE r.digest = ?1");
    st.blob(1, digest);
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<RefreshToken>();
    return RefreshToken{st.column_int(0),          st.column_int(1) != 0, st.column_int(2) != 0,
                        read_time(st.column_int(3)), st.column_text(4),     st.column_text(5),
                        st.column_text(6)};
}

Result<void> Transaction::mark_refresh_used(std::string_view digest) {
    Statement st(db_, "UPDATE refresh_tokens SET used = 1 WHERE digest = ?1");
    st.blob(1, digest);
    return st.run();
}

Result<void> Transaction::revoke_session(std::int64_t session_id) {
    Statement st(db_, "UPDATE sessions SET revoked = 1 WHERE id = ?1");
    st.integer(1, session_id);
    return st.run();
}

Result<void> Transaction::revoke_user_sessions(std::string_view user_id) {
    Statement st(db_, "UPDATE sessions SET revoked = 1 WHERE user_id = ?1");
    st.text(1, user_id);
    return st.run();
}

Result<std::optional<std::string>> Transaction::user_for_access_token(std::string_view digest, std::uint64_t now) {
    Statement st(db_,
                 "SELECT s.user_id FROM access_tokens a JOIN sessions s ON s.id = a.session_id "
                 "WHERE a.digest = ?1 AND a.expires_at > ?2 AND s.revoked = 0");
    st.blob(1, digest).integer(2, clamp_time(now));
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<std::string>();
    return std::optional<std::string>(st.column_text(0));
}

Result<std::vector<StoredAccount>> Transaction::accounts(std::string_view user_id) {
    Statement st(db_, "SELECT account_id, updated_at, record FROM accounts WHERE user_id = ?1 ORDER BY position");
    st.text(1, user_id);
    std::vector<StoredAccount> out;
    for (;;) {
        auto row = st.step();
        if (!row) return fail(row.error());
        if (!*row) break;
        out.push_back({st.column_text(0), std::bit_cast<std::uint64_t>(st.column_int(1)), st.column_text(2)});
    }
    return out;
}

Result<void> Transaction::replace_accounts(std::string_view user_id, const std::vector<StoredAccount>& accounts) {
    Statement clear(db_, "DELETE FROM accounts WHERE user_id = ?1");
    clear.text(1, user_id);
    if (auto r = clear.run(); !r) return fail(r.error());
    std::int64_t position = 0;
    Statement st(db_,
                 "INSERT INTO accounts (user_id, position, account_id, updated_at, record) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const StoredAccount& a : accounts) {
        st.reset();
        st.text(1, user_id).integer(2, position++).text(3, a.id);
        st.integer(4, std::bit_cast<std::int64_t>(a.updated_at)).text(5, a.record);
        if (auto r = st.run(); !r) return fail(r.error());
    }
    return {};
}

}  // namespace lanfan::devservice
