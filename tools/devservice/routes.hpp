#pragma once
// The HTTP face of the development account service: the sign-in endpoints under
// "/api/account/auth/", the account-list resource "/api/account/sync" and "/dev/stats".
//
// Every failure reply carries {"error": {"code": ..., "message": ...}}: 400 for a malformed or
// oversize request (INVALID_REQUEST), an unacceptable address or password (INVALID_EMAIL,
// INVALID_PASSWORD) or a wrong, used or expired code (INVALID_CODE); 401 for a wrong password
// (INVALID_CREDENTIALS), a refresh token that is unknown, used, expired, signed out or of another
// device (INVALID_REFRESH_TOKEN) or a missing or dead bearer token (UNAUTHORIZED); 403 for a
// sign-in before the address is verified (EMAIL_NOT_VERIFIED); 404 for an unknown path
// (NOT_FOUND); 409 for a registration of a verified address (EMAIL_TAKEN); 500 when the database
// or the random source fails (INTERNAL_ERROR).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <httplib.h>

#include "base/clock.hpp"
#include "devservice/store.hpp"

namespace lanfan::devservice {

struct ServiceConfig {
    std::uint64_t access_ttl = 900;                 // seconds an access token lives
    std::uint64_t refresh_ttl = 30ull * 24 * 3600;  // seconds a refresh token lives
    std::uint64_t offline_grace = 7ull * 24 * 3600; // offlineUntil = now + this
    std::uint64_t code_ttl = 15 * 60;               // seconds a verification code lives
    int code_attempts = 5;                          // wrong entries before a code is void
    std::size_t max_body_bytes = 8u << 20;          // larger request bodies are refused
};

struct ServiceStats {
    std::uint64_t refresh_calls = 0;   // refresh requests received
    std::uint64_t refresh_reuses = 0;  // refresh tokens presented again after their rotation
};

class AccountService {
public:
    AccountService(Store& store, const Clock& clock, ServiceConfig config);

    // Adds the routes, the body limit, and the error and exception handlers to `server`.
    void install(httplib::Server& server);

    ServiceStats stats() const;

    // The status and body of an answer: the requested record, or an error body.
    struct Reply {
        int status = 200;
        std::string body;  // compact JSON
    };

private:
    Reply register_user(const httplib::Request& req);
    Reply verify_email(const httplib::Request& req);
    Reply login(const httplib::Request& req);
    Reply refresh(const httplib::Request& req);
    Reply logout(const httplib::Request& req);
    Reply forgot_password(const httplib::Request& req);
    Reply reset_password(const httplib::Request& req);
    Reply get_accounts(const httplib::Request& req);
    Reply put_accounts(const httplib::Request& req);
    Reply dev_stats() const;

    Store& store_;
    const Clock& clock_;
    ServiceConfig config_;
    std::string dummy_hash_;  // verified against when the e-mail is unknown, so timing tells nothing
    std::atomic<std::uint64_t> refresh_calls_{0};
    std::atomic<std::uint64_t> refresh_reuses_{0};
};

}  // namespace lanfan::devservice
