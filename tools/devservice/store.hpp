#pragma once
// The development account service's database: users, verification codes, devices, sessions with
// their token digests, and each user's account list, in one SQLite file (or ":memory:").
//
// All access goes through Store::transaction, which serialises callers and runs the callback in
// one SQLite transaction: committed when the callback gives a value, rolled back when it gives a
// failure. Every statement is prepared and takes its values as bound parameters.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

struct sqlite3;

namespace lanfan::devservice {

struct User {
    std::string id;
    std::string email;          // as registered
    std::string plan;
    std::string password_hash;  // crypto.hpp's hash_password form
    bool verified = false;
};

struct Device {
    std::string id;    // the service's id, answered to the client
    std::string name;  // the name the client sent last
};

enum class CodePurpose { VerifyEmail, ResetPassword };

struct Code {
    std::string digest;  // SHA-256 of the code
    std::uint64_t expires_at = 0;
    int attempts_left = 0;
};

// A refresh token found by its digest, with what it belongs to.
struct RefreshToken {
    std::int64_t session_id = 0;
    bool used = false;             // already rotated away
    bool session_revoked = false;  // signed out, or revoked after a reuse
    std::uint64_t expires_at = 0;
    std::string user_id;
    std::string device_id;
    std::string device_key;  // the client's key of the device the session was opened on
};

// One record of a user's account list: its id, its updatedAt and its compact JSON text.
struct StoredAccount {
    std::string id;
    std::uint64_t updated_at = 0;
    std::string record;
};

class Store;

// The operations, available only inside Store::transaction.
class Transaction {
public:
    // Users are found by their e-mail key (see routes.cpp) or id.
    Result<std::optional<User>> user_by_email_key(std::string_view email_key);
    Result<std::optional<User>> user_by_id(std::string_view id);
    Result<void> insert_user(const User& user, std::string_view email_key, std::uint64_t created_at);
    Result<void> set_password(std::string_view user_id, std::string_view password_hash);
    Result<void> set_verified(std::string_view user_id);

    // One pending code per user and purpose; putting a new one replaces the old.
    Result<void> put_code(std::string_view user_id, CodePurpose purpose, const Code& code);
    Result<std::optional<Code>> code(std::string_view user_id, CodePurpose purpose);
    Result<void> set_code_attempts(std::string_view user_id, CodePurpose purpose, int attempts_left);
    Result<void> delete_code(std::string_view user_id, CodePurpose purpose);

    // The user's device with this key, made with `new_id` when it is new; its name becomes `name`.
    Result<Device> upsert_device(std::string_view user_id, std::string_view device_key, std::string_view name,
                                 std::string_view new_id);
    Result<std::optional<Device>> device_by_id(std::string_view device_id);

    Result<std::int64_t> create_session(std::string_view user_id, std::string_view device_id);
    Result<void> add_refresh_token(std::string_view digest, std::int64_t session_id, std::uint64_t expires_at);
    Result<void> add_access_token(std::string_view digest, std::int64_t session_id, std::uint64_t expires_at);
    Result<std::optional<RefreshToken>> refresh_token(std::string_view digest);
    Result<void> mark_refresh_used(std::string_view digest);
    Result<void> revoke_session(std::int64_t session_id);
    Result<void> revoke_user_sessions(std::string_view user_id);
    // The user id of a live access token (not expired at `now`, its session not revoked).
    Result<std::optional<std::string>> user_for_access_token(std::string_view digest, std::uint64_t now);

    // The user's list in the service's order; replacing writes the whole list in the given order.
    Result<std::vector<StoredAccount>> accounts(std::string_view user_id);
    Result<void> replace_accounts(std::string_view user_id, const std::vector<StoredAccount>& accounts);

private:
    friend class Store;
    explicit Transaction(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

class Store {
public:
    // Opens (creating when needed) the database at `path`; ":memory:" keeps it in memory.
    static Result<std::unique_ptr<Store>> open(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Runs `body(Transaction&)`, which gives a Result<T>, as one transaction.
    template <class F>
    auto transaction(F&& body) -> decltype(body(std::declval<Transaction&>())) {
        std::lock_guard guard(mutex_);
        if (auto begun = exec_plain("BEGIN IMMEDIATE"); !begun) return fail(begun.error());
        Transaction tx(db_);
        auto result = body(tx);
        if (result) {
            if (auto done = exec_plain("COMMIT"); !done) {
                (void)exec_plain("ROLLBACK");
                return fail(done.error());
            }
        } else {
            (void)exec_plain("ROLLBACK");
        }
        return result;
    }

private:
    explicit Store(sqlite3* db) : db_(db) {}
    // Runs one constant statement without parameters (transaction control, schema).
    Result<void> exec_plain(const char* sql);

    std::mutex mutex_;
    sqlite3* db_;
};

}  // namespace lanfan::devservice
