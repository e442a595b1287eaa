#include "devservice/routes.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <expected>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "devservice/crypto.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace lanfan::devservice {

namespace {

// --- Refusals ----------------------------------------------------------------------------------

struct Refusal {
    int status;
    std::string code;
    std::string message;
};

template <class T>
using Answer = std::expected<T, Refusal>;

std::unexpected<Refusal> refuse(int status, std::string code, std::string message) {
    return std::unexpected<Refusal>(Refusal{status, std::move(code), std::move(message)});
}

std::unexpected<Refusal> bad_request(std::string detail) {
    return refuse(400, "INVALID_REQUEST", "请求内容无效：" + detail);
}
std::unexpected<Refusal> invalid_code() { return refuse(400, "INVALID_CODE", "验证码无效或已过期。"); }
std::unexpected<Refusal> invalid_credentials() {
    return refuse(401, "INVALID_CREDENTIALS", "邮箱或密码错误。");
}
std::unexpected<Refusal> invalid_refresh() {
    return refuse(401, "INVALID_REFRESH_TOKEN", "登录状态已失效，请重新登录。");
}

std::string error_body(std::string_view code, std::string_view message) {
    json::Object detail{{"code", json::Value(code)}, {"message", json::Value(message)}};
    return json::to_compact(json::Value(json::Object{{"error", json::Value(std::move(detail))}}));
}

AccountService::Reply to_reply(const Answer<std::string>& answer) {
    if (answer) return {200, *answer};
    return {answer.error().status, error_body(answer.error().code, answer.error().message)};
}

// A database or random-source failure: logged (the texts hold no secrets) and answered as 500.
Refusal internal_failure(const std::string& what) {
    std::fprintf(stderr, "devservice: internal failure: %s\n", what.c_str());
    return Refusal{500, "INTERNAL_ERROR", "账号服务暂时不可用，请稍后重试。"};
}

// Flattens a transaction's outcome: its own failure is internal, its refusal passes through.
template <class T>
Answer<T> settle(Result<Answer<T>> outcome) {
    if (!outcome) return std::unexpected(internal_failure(outcome.error()));
    return std::move(*outcome);
}

template <class T>
Answer<T> lift(Result<T> r) {
    if (!r) return std::unexpected(internal_failure(r.error()));
    return std::move(*r);
}

// --- Reading request bodies --------------------------------------------------------------------

Answer<json::Object> object_body(const httplib::Request& req) {
    auto parsed = json::parse(req.body);
    if (!parsed) return bad_request(parsed.error().text());
    json::Object* object = parsed->as_object();
    if (!object) return bad_request("invalid type: " + json::describe_unexpected(*parsed) + ", expected a JSON object");
    return std::move(*object);
}

Answer<std::string> text_member(const json::Object& body, std::string_view key) {
    auto it = body.find(key);
    if (it == body.end()) return bad_request("missing field `" + std::string(key) + "`");
    const std::string* text = it->second.as_string();
    if (!text)
        return bad_request("invalid type: " + json::describe_unexpected(it->second) + ", expected a string for `" +
                           std::string(key) + "`");
    return *text;
}

// Reads the named text members in order; the first missing or mistyped one is the refusal.
template <std::size_t N>
Answer<std::array<std::string, N>> text_members(const json::Object& body, const std::array<std::string_view, N>& keys) {
    std::array<std::string, N> out;
    for (std::size_t i = 0; i < N; ++i) {
        auto value = text_member(body, keys[i]);
        if (!value) return std::unexpected(value.error());
        out[i] = std::move(*value);
    }
    return out;
}

// --- Checks of the service's own rules ---------------------------------------------------------

// Plain form check: one "@" with text on both sides, no white space or control characters.
bool plausible_email(std::string_view email) {
    if (email.empty() || email.size() > 254) return false;
    for (unsigned char c : email)
        if (c <= 0x20 || c == 0x7f) return false;
    std::size_t at = email.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
           email.find('@', at + 1) == std::string_view::npos;
}

// Addresses are matched without regard to ASCII letter case.
std::string email_key(std::string_view email) {
    std::string key(email);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::optional<Refusal> check_new_password(std::string_view password) {
    std::size_t length = count_code_points(password);
    if (length < 8 || length > 128) return Refusal{400, "INVALID_PASSWORD", "密码长度需为8到128个字符。"};
    return std::nullopt;
}

std::uint64_t add_secs(std::uint64_t now, std::uint64_t secs) {
    return secs > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                     : now + secs;
}

// Checks `code` against the user's pending code of `purpose`. A match uses the code up; a miss
// uses up one attempt; an expired or exhausted code is dropped.
Result<bool> take_code(Transaction& tx, std::string_view user_id, CodePurpose purpose, std::string_view code,
                       std::uint64_t now) {
    auto pending = tx.code(user_id, purpose);
    if (!pending) return fail(pending.error());
    if (!*pending) return false;
    const Code& c = **pending;
    if (c.expires_at <= now || c.attempts_left <= 0) {
        if (auto r = tx.delete_code(user_id, purpose); !r) return fail(r.error());
        return false;
    }
    if (constant_time_equal(sha256(code), c.digest)) {
        if (auto r = tx.delete_code(user_id, purpose); !r) return fail(r.error());
        return true;
    }
    auto r = c.attempts_left > 1 ? tx.set_code_attempts(user_id, purpose, c.attempts_left - 1)
                                 : tx.delete_code(user_id, purpose);
    if (!r) return fail(r.error());
    return false;
}

// --- Account records of the list resource ------------------------------------------------------

// Checks one record of an uploaded list and rewrites it with exactly the eleven keys of an
// account (unknown members dropped, absent optional ones null, an absent updatedAt 0).
Answer<StoredAccount> normalise_account(const json::Value& value, std::size_t index) {
    std::string where = "accounts[" + std::to_string(index) + "]";
    const json::Object* in = value.as_object();
    if (!in) return bad_request(where + ": invalid type: " + json::describe_unexpected(value) + ", expected struct Account");
    json::Object out;
    auto text = [&](std::string_view key, bool required) -> std::optional<Refusal> {
        auto it = in->find(key);
        if (it == in->end() || (!required && it->second.is_null())) {
            if (required) return bad_request(where + ": missing field `" + std::string(key) + "`").error();
            out.emplace(std::string(key), json::Value());
            return std::nullopt;
        }
        if (!it->second.is_string())
            return bad_request(where + ": invalid type: " + json::describe_unexpected(it->second) +
                               ", expected a string for `" + std::string(key) + "`")
                .error();
        out.emplace(std::string(key), it->second);
        return std::nullopt;
    };
    enum class Presence { required, zero, optional };
    auto time = [&](std::string_view key, Presence presence) -> std::optional<Refusal> {
        auto it = in->find(key);
        if (it == in->end() || (presence == Presence::optional && it->second.is_null())) {
            if (presence == Presence::required)
                return bad_request(where + ": missing field `" + std::string(key) + "`").error();
            out.emplace(std::string(key), presence == Presence::zero ? json::Value(std::uint64_t{0}) : json::Value());
            return std::nullopt;
        }
        if (it->second.as_uint()) {
            out.emplace(std::string(key), it->second);
            return std::nullopt;
        }
        std::string kind = it->second.as_int() ? "invalid value: " : "invalid type: ";
        return bad_request(where + ": " + kind + json::describe_unexpected(it->second) + ", expected u64 for `" +
                           std::string(key) + "`")
            .error();
    };
    // Declaration order, so the first bad member reported is the first in that order.
    for (auto refusal : {text("id", true), text("platform", true), text("label", true), text("browser", true),
                         text("customName", false), text("customLoginUrl", false), text("customWorkspaceUrl", false),
                         time("createdAt", Presence::required), time("updatedAt", Presence::zero),
                         time("deletedAt", Presence::optional), time("lastOpenedAt", Presence::optional)})
        if (refusal) return std::unexpected(std::move(*refusal));
    StoredAccount account;
    account.id = *out.at("id").as_string();
    account.updated_at = *out.at("updatedAt").as_uint();
    account.record = json::to_compact(json::Value(std::move(out)));
    return account;
}

std::string sync_reply(const std::vector<StoredAccount>& accounts) {
    std::string out = "{\"accounts\":[";
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (i) out += ',';
        out += accounts[i].record;
    }
    out += "]}";
    return out;
}

// The service's merge of an upload into its list: records are matched by id (the first
// record with that id, appended ones included); an uploaded record replaces the kept one unless
// the kept one has the larger updatedAt (on equal times the upload wins, as the client has
// already chosen between the two); unmatched uploads are appended in upload order.
std::vector<StoredAccount> merge_upload(std::vector<StoredAccount> kept, std::vector<StoredAccount> upload) {
    std::unordered_map<std::string, std::size_t> first_by_id;
    for (std::size_t i = 0; i < kept.size(); ++i) first_by_id.try_emplace(kept[i].id, i);
    for (StoredAccount& incoming : upload) {
        auto [it, added] = first_by_id.try_emplace(incoming.id, kept.size());
        if (added)
            kept.push_back(std::move(incoming));
        else if (incoming.updated_at >= kept[it->second].updated_at)
            kept[it->second] = std::move(incoming);
    }
    return kept;
}

// --- Sessions ----------------------------------------------------------------------------------

// The bearer token of the Authorization header, if one is given.
std::optional<std::string> bearer_token(const httplib::Request& req) {
    if (!req.has_header("Authorization")) return std::nullopt;
    std::string value = req.get_header_value("Authorization");
    constexpr std::string_view scheme = "bearer ";
    if (value.size() <= scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return std::nullopt;
    }
    std::string token = value.substr(scheme.size());
    while (!token.empty() && token.front() == ' ') token.erase(token.begin());
    while (!token.empty() && token.back() == ' ') token.pop_back();
    if (token.empty()) return std::nullopt;
    return token;
}

}  // namespace

AccountService::AccountService(Store& store, const Clock& clock, ServiceConfig config)
    : store_(store), clock_(clock), config_(config) {
    auto hash = hash_password("unknown address");
    dummy_hash_ = hash ? *hash : std::string();
}

ServiceStats AccountService::stats() const { return {refresh_calls_.load(), refresh_reuses_.load()}; }

namespace {

// Issues a fresh token pair for the session (a new one when `session_id` is empty) and writes
// the AuthReply.
Result<std::string> issue_tokens(Transaction& tx, const ServiceConfig& config, const User& user, const Device& device,
                                 std::optional<std::int64_t> session_id, std::uint64_t now) {
    auto access = random_token();
    if (!access) return fail(access.error());
    auto refresh = random_token();
    if (!refresh) return fail(refresh.error());
    if (!session_id) {
        auto made = tx.create_session(user.id, device.id);
        if (!made) return fail(made.error());
        session_id = *made;
    }
    const std::uint64_t access_expires = add_secs(now, config.access_ttl);
    const std::uint64_t refresh_expires = add_secs(now, config.refresh_ttl);
    if (auto r = tx.add_access_token(sha256(*access), *session_id, access_expires); !r) return fail(r.error());
    if (auto r = tx.add_refresh_token(sha256(*refresh), *session_id, refresh_expires); !r) return fail(r.error());
    json::Object reply{
        {"user", json::Value(json::Object{{"id", json::Value(user.id)},
                                          {"email", json::Value(user.email)},
                                          {"plan", json::Value(user.plan)}})},
        {"device", json::Value(json::Object{{"id", json::Value(device.id)}, {"name", json::Value(device.name)}})},
        {"accessToken", json::Value(*access)},
        {"refreshToken", json::Value(*refresh)},
        {"accessExpiresAt", json::Value(access_expires)},
        {"refreshExpiresAt", json::Value(refresh_expires)},
        {"offlineUntil", json::Value(add_secs(now, config.offline_grace))},
    };
    return json::to_compact(json::Value(std::move(reply)));
}

}  // namespace

AccountService::Reply AccountService::register_user(const httplib::Request& req) {
    auto answer = [&]() -> Answer<std::string> {
        auto body = object_body(req);
        if (!body) return std::unexpected(body.error());
        auto fields = text_members<2>(*body, {"email", "password"});
        if (!fields) return std::unexpected(fields.error());
        auto& [email, password] = *fields;
        if (!plausible_email(email)) return refuse(400, "INVALID_EMAIL", "邮箱地址格式无效。");
        if (auto weak = check_new_password(password)) return std::unexpected(*weak);
        auto hash = lift(hash_password(password));
        if (!hash) return std::unexpected(hash.error());
        auto code = lift(random_code());
        if (!code) return std::unexpected(code.error());
        auto new_id = lift(random_uuid());
        if (!new_id) return std::unexpected(new_id.error());
        const std::uint64_t now = now_secs(clock_);
        return settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::string>> {
            auto existing = tx.user_by_email_key(email_key(email));
            if (!existing) return fail(existing.error());
            std::string user_id;
            if (*existing) {
                if ((*existing)->verified)
                    return Answer<std::string>(refuse(409, "EMAIL_TAKEN", "该邮箱已注册，请直接登录。"));
                // Not verified yet: the new registration replaces the password and the code.
                user_id = (*existing)->id;
                if (auto r = tx.set_password(user_id, *hash); !r) return fail(r.error());
            } else {
                user_id = *new_id;
                User user{user_id, email, "free", *hash, false};
                if (auto r = tx.insert_user(user, email_key(email), now); !r) return fail(r.error());
            }
            Code pending{sha256(*code), add_secs(now, config_.code_ttl), config_.code_attempts};
            if (auto r = tx.put_code(user_id, CodePurpose::VerifyEmail, pending); !r) return fail(r.error());
            json::Object reply{{"verificationRequired", json::Value(true)}, {"devCode", json::Value(*code)}};
            return Answer<std::string>(json::to_compact(json::Value(std::move(reply))));
        }));
    }();
    return to_reply(answer);
}

AccountService::Reply AccountService::verify_email(const httplib::Request& req) {
    auto answer = [&]() -> Answer<std::string> {
        auto body = object_body(req);
        if (!body) return std::unexpected(body.error());
        auto fields = text_members<4>(*body, {"code", "deviceKey", "deviceName", "email"});
        if (!fields) return std::unexpected(fields.error());
        auto& [code, device_key, device_name, email] = *fields;
        auto new_device_id = lift(random_uuid());
        if (!new_device_id) return std::unexpected(new_device_id.error());
        const std::uint64_t now = now_secs(clock_);
        return settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::string>> {
            auto user = tx.user_by_email_key(email_key(email));
            if (!user) return fail(user.error());
            if (!*user) return Answer<std::string>(invalid_code());
            auto taken = take_code(tx, (*user)->id, CodePurpose::VerifyEmail, code, now);
            if (!taken) return fail(taken.error());
            if (!*taken) return Answer<std::string>(invalid_code());
            if (auto r = tx.set_verified((*user)->id); !r) return fail(r.error());
            auto device = tx.upsert_device((*user)->id, device_key, device_name, *new_device_id);
            if (!device) return fail(device.error());
            auto reply = issue_tokens(tx, config_, **user, *device, std::nullopt, now);
            if (!reply) return fail(reply.error());
            return Answer<std::string>(std::move(*reply));
        }));
    }();
    return to_reply(answer);
}

AccountService::Reply AccountService::login(const httplib::Request& req) {
    auto answer = [&]() -> Answer<std::string> {
        auto body = object_body(req);
        if (!body) return std::unexpected(body.error());
        auto fields = text_members<4>(*body, {"deviceKey", "deviceName", "email", "password"});
        if (!fields) return std::unexpected(fields.error());
        auto& [device_key, device_name, email, password] = *fields;
        auto found = settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::optional<User>>> {
            auto user = tx.user_by_email_key(email_key(email));
            if (!user) return fail(user.error());
            return Answer<std::optional<User>>(std::move(*user));
        }));
        if (!found) return std::unexpected(found.error());
        // The password is checked outside the database lock: hashing is the slow part.
        if (!*found) {
            (void)verify_password(password, dummy_hash_);
            return invalid_credentials();
        }
        const User& user = **found;
        if (!verify_password(password, user.password_hash)) return invalid_credentials();
        if (!user.verified) return refuse(403, "EMAIL_NOT_VERIFIED", "邮箱尚未验证，请先完成邮箱验证。");
        auto new_device_id = lift(random_uuid());
        if (!new_device_id) return std::unexpected(new_device_id.error());
        const std::uint64_t now = now_secs(clock_);
        return settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::string>> {
            // The password may have been reset since it was checked.
            auto current = tx.user_by_id(user.id);
            if (!current) return fail(current.error());
            if (!*current || (*current)->password_hash != user.password_hash)
                return Answer<std::string>(invalid_credentials());
            auto device = tx.upsert_device(user.id, device_key, device_name, *new_device_id);
            if (!device) return fail(device.error());
            auto reply = issue_tokens(tx, config_, **current, *device, std::nullopt, now);
            if (!reply) return fail(reply.error());
            return Answer<std::string>(std::move(*reply));
        }));
    }();
    return to_reply(answer);
}

AccountService::Reply AccountService::refresh(const httplib::Request& req) {
    refresh_calls_.fetch_add(1);
    auto answer = [&]() -> Answer<std::string> {
        auto body = object_body(req);
        if (!body) return std::unexpected(body.error());
        auto fields = text_members<2>(*body, {"deviceKey", "refreshToken"});
        if (!fields) return std::unexpected(fields.error());
        auto& [device_key, refresh_token] = *fields;
        const std::uint64_t now = now_secs(clock_);
        return settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::string>> {
            const std::string digest = sha256(refresh_token);
            auto token = tx.refresh_token(digest);
            if (!token) return fail(token.error());
            if (!*token) return Answer<std::string>(invalid_refresh());
            const RefreshToken& t = **token;
            if (t.used) {
                // A rotated token came back: whoever holds the session's tokens, it is no longer
                // trusted. The refusal is committed with the revocation.
                refresh_reuses_.fetch_add(1);
                if (auto r = tx.revoke_session(t.session_id); !r) return fail(r.error());
                return Answer<std::string>(invalid_refresh());
            }
            if (t.session_revoked || t.expires_at <= now || !constant_time_equal(t.device_key, device_key))
                return Answer<std::string>(invalid_refresh());
            if (auto r = tx.mark_refresh_used(digest); !r) return fail(r.error());
            auto user = tx.user_by_id(t.user_id);
            if (!user) return fail(user.error());
            auto device = tx.device_by_id(t.device_id);
            if (!device) return fail(device.error());
            if (!*user || !*device) return Answer<std::string>(invalid_refresh());
            auto reply = issue_tokens(tx, config_, **user, **device, t.session_id, now);
            if (!reply) return fail(reply.error());
            return Answer<std::string>(std::move(*reply));
        }));
    }();
    return to_reply(answer);
}

AccountService::Reply AccountService::logout(const httplib::Request& req) {
    auto answer = [&]() -> Answer<std::string> {
        auto body = object_body(req);
        if (!body) return std::unexpected(body.error());
        auto token = text_member(*body, "refreshToken");
        if (!token) return std::unexpected(token.error());
        // An unknown token gets the same answer: the caller learns nothing about tokens.
        return settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::string>> {
            auto found = tx.refresh_token(sha256(*token));
            if (!found) return fail(found.error());
            if (*found)
                if (auto r = tx.revoke_session((*found)->session_id); !r) return fail(r.error());
            return Answer<std::string>(std::string("null"));
        }));
    }();
    return to_reply(answer);
}

AccountService::Reply AccountService::forgot_password(const httplib::Request& req) {
    auto answer = [&]() -> Answer<std::string> {
        auto body = object_body(req);
        if (!body) return std::unexpected(body.error());
        auto email = text_member(*body, "email");
        if (!email) return std::unexpected(email.error());
        auto code = lift(random_code());
        if (!code) return std::unexpected(code.error());
        const std::uint64_t now = now_secs(clock_);
        return settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::string>> {
            // Known or not, the message is the same; only a known address gets a code.
            json::Object reply{{"message", json::Value("如果该邮箱已注册，重置验证码已发送。")}};
            auto user = tx.user_by_email_key(email_key(*email));
            if (!user) return fail(user.error());
            if (*user) {
                Code pending{sha256(*code), add_secs(now, config_.code_ttl), config_.code_attempts};
                if (auto r = tx.put_code((*user)->id, CodePurpose::ResetPassword, pending); !r)
                    return fail(r.error());
                reply.emplace("devCode", json::Value(*code));
            }
            return Answer<std::string>(json::to_compact(json::Value(std::move(reply))));
        }));
    }();
    return to_reply(answer);
}

AccountService::Reply AccountService::reset_password(const httplib::Request& req) {
    auto answer = [&]() -> Answer<std::string> {
        auto body = object_body(req);
        if (!body) return std::unexpected(body.error());
        auto fields = text_members<3>(*body, {"code", "email", "password"});
        if (!fields) return std::unexpected(fields.error());
        auto& [code, email, password] = *fields;
        if (auto weak = check_new_password(password)) return std::unexpected(*weak);
        auto hash = lift(hash_password(password));
        if (!hash) return std::unexpected(hash.error());
        const std::uint64_t now = now_secs(clock_);
        return settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::string>> {
            auto user = tx.user_by_email_key(email_key(email));
            if (!user) return fail(user.error());
            if (!*user) return Answer<std::string>(invalid_code());
            auto taken = take_code(tx, (*user)->id, CodePurpose::ResetPassword, code, now);
            if (!taken) return fail(taken.error());
            if (!*taken) return Answer<std::string>(invalid_code());
            const std::string& id = (*user)->id;
            // The code proves the address, so it counts as verified; every open session ends.
            if (auto r = tx.set_password(id, *hash); !r) return fail(r.error());
            if (auto r = tx.set_verified(id); !r) return fail(r.error());
            if (auto r = tx.delete_code(id, CodePurpose::VerifyEmail); !r) return fail(r.error());
            if (auto r = tx.revoke_user_sessions(id); !r) return fail(r.error());
            json::Object reply{{"message", json::Value("密码已重置。")}};
            return Answer<std::string>(json::to_compact(json::Value(std::move(reply))));
        }));
    }();
    return to_reply(answer);
}

namespace {

// The user whose live access token the request carries.
Answer<std::string> authenticate(Store& store, const httplib::Request& req, std::uint64_t now) {
    auto unauthorized = [] { return refuse(401, "UNAUTHORIZED", "访问令牌无效或已过期，请重新登录。"); };
    auto token = bearer_token(req);
    if (!token) return unauthorized();
    auto user = settle(store.transaction([&](Transaction& tx) -> Result<Answer<std::optional<std::string>>> {
        auto found = tx.user_for_access_token(sha256(*token), now);
        if (!found) return fail(found.error());
        return Answer<std::optional<std::string>>(std::move(*found));
    }));
    if (!user) return std::unexpected(user.error());
    if (!*user) return unauthorized();
    return std::move(**user);
}

}  // namespace

AccountService::Reply AccountService::get_accounts(const httplib::Request& req) {
    auto answer = [&]() -> Answer<std::string> {
        auto user_id = authenticate(store_, req, now_secs(clock_));
        if (!user_id) return std::unexpected(user_id.error());
        return settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::string>> {
            auto accounts = tx.accounts(*user_id);
            if (!accounts) return fail(accounts.error());
            return Answer<std::string>(sync_reply(*accounts));
        }));
    }();
    return to_reply(answer);
}

AccountService::Reply AccountService::put_accounts(const httplib::Request& req) {
    auto answer = [&]() -> Answer<std::string> {
        auto user_id = authenticate(store_, req, now_secs(clock_));
        if (!user_id) return std::unexpected(user_id.error());
        auto body = object_body(req);
        if (!body) return std::unexpected(body.error());
        auto member = body->find("accounts");
        if (member == body->end()) return bad_request("missing field `accounts`");
        const json::Array* list = member->second.as_array();
        if (!list)
            return bad_request("invalid type: " + json::describe_unexpected(member->second) +
                               ", expected a sequence for `accounts`");
        std::vector<StoredAccount> upload;
        upload.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto account = normalise_account((*list)[i], i);
            if (!account) return std::unexpected(account.error());
            upload.push_back(std::move(*account));
        }
        return settle(store_.transaction([&](Transaction& tx) -> Result<Answer<std::string>> {
            auto kept = tx.accounts(*user_id);
            if (!kept) return fail(kept.error());
            std::vector<StoredAccount> merged = merge_upload(std::move(*kept), std::move(upload));
            if (auto r = tx.replace_accounts(*user_id, merged); !r) return fail(r.error());
            return Answer<std::string>(sync_reply(merged));
        }));
    }();
    return to_reply(answer);
}

AccountService::Reply AccountService::dev_stats() const {
    json::Object reply{{"refreshCalls", json::Value(refresh_calls_.load())},
                       {"refreshReuses", json::Value(refresh_reuses_.load())}};
    return {200, json::to_compact(json::Value(std::move(reply)))};
}

namespace {

// Marks a request whose chunked body the routes decode themselves (see the pre-routing handler).
constexpr const char* kChunkedBodyMark = "X-Devservice-Chunked-Body";

// A Content-Length value: decimal digits only.
std::optional<std::uint64_t> content_length(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// A body sent in chunks, decoded as it arrives. Every byte read counts against the limit, the
// size lines and line ends included, so that no choice of chunk sizes brings more than `limit`
// bytes in; a size line that announces more than is left ends the read before the chunk's first
// byte.
class ChunkedBody {
public:
    enum class State { reading, done, too_large, malformed };

    explicit ChunkedBody(std::size_t limit) : limit_(limit) {}

    State feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size() && state_ == State::reading) {
            if (part_ == Part::data) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size() - i));
                body_.append(bytes.substr(i, n));
                i += n;
                read_ += n;
                left_ -= n;
                if (left_ == 0) part_ = Part::data_end;
                continue;
            }
            const char c = bytes[i++];
            if (++read_ > limit_) {
                state_ = State::too_large;
                break;
            }
            if (c != '\n') {
                line_.push_back(c);
                if (line_.size() > kMaxLine) state_ = State::malformed;
                continue;
            }
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            end_of_line();
            line_.clear();
        }
        return state_;
    }

    State state() const { return state_; }
    std::string take() { return std::move(body_); }

private:
    enum class Part { size_line, data, data_end, trailer };
    static constexpr std::size_t kMaxLine = 1024;

    void end_of_line() {
        switch (part_) {
            case Part::size_line: {
                // Hexadecimal digits, then nothing or chunk extensions (";name=value").
                std::uint64_t size = 0;
                std::size_t digits = 0;
                bool over = false;
                while (digits < line_.size() && std::isxdigit(static_cast<unsigned char>(line_[digits]))) {
                    const char d = line_[digits++];
                    const unsigned value = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
                    if (size > (std::numeric_limits<std::uint64_t>::max() >> 4)) over = true;
                    size = (size << 4) | value;
                }
                std::size_t rest = digits;
                while (rest < line_.size() && (line_[rest] == ' ' || line_[rest] == '\t')) ++rest;
                if (digits == 0 || (rest < line_.size() && line_[rest] != ';')) {
                    state_ = State::malformed;
                } else if (over || size > limit_ - read_) {
                    state_ = State::too_large;
                } else if (size == 0) {
                    part_ = Part::trailer;
                } else {
                    left_ = size;
                    part_ = Part::data;
                }
                return;
            }
            case Part::data_end:
                if (!line_.empty()) state_ = State::malformed;
                part_ = Part::size_line;
                return;
            case Part::trailer:
                if (line_.empty()) state_ = State::done;  // trailer fields are read past
                return;
            case Part::data:
                return;
        }
    }

    std::size_t limit_;
    std::size_t read_ = 0;
    Part part_ = Part::size_line;
    std::string line_;
    std::uint64_t left_ = 0;
    std::string body_;
    State state_ = State::reading;
};

// Reads the body within `limit` bytes, and stops as soon as it would grow past it. None: too
// large or unreadable; `res` then holds the status for the error handler, and the rest of the
// request stays unread (the connection ends with the reply).
std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& content, std::size_t limit) {
    if (req.has_header(kChunkedBodyMark)) {
        ChunkedBody chunked(limit);
        content([&](const char* data, std::size_t length) {
            return chunked.feed(std::string_view(data, length)) == ChunkedBody::State::reading;
        });
        if (chunked.state() == ChunkedBody::State::done) return chunked.take();
        res.status = chunked.state() == ChunkedBody::State::too_large ? 413 : 400;
        return std::nullopt;
    }
    std::string body;
    bool too_large = false;
    const bool read = content([&](const char* data, std::size_t length) {
        if (length > limit - body.size()) {
            too_large = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (read && !too_large) return body;
    res.status = too_large || res.status == 413 ? 413 : 400;
    return std::nullopt;
}

// Decides, from the head alone, about a request's body before anything of it is read: the status
// of a refusal (413: over the limit), or none to go on. A chunked body is marked for read_body,
// which decodes it itself within the limit; the server's own decoding reads a chunk whole.
std::optional<int> check_body_framing(httplib::Request& req, std::size_t limit) {
    req.headers.erase(kChunkedBodyMark);
    const bool chunked = req.has_header("Transfer-Encoding");
    const bool sized = req.has_header("Content-Length");
    std::optional<std::uint64_t> length;
    if (sized) {
        length = content_length(req.get_header_value("Content-Length"));
        if (!length || req.get_header_value_count("Content-Length") > 1) return 400;
    }
    if (req.method != "POST" && req.method != "PUT") {
        // No route of these methods takes a body.
        if (chunked || (length && *length > 0)) return 400;
        return std::nullopt;
    }
    if (req.has_header("Content-Encoding") && !equal_ignoring_ascii_case(req.get_header_value("Content-Encoding"), "identity"))
        return 400;
    if (chunked) {
        if (sized || req.get_header_value_count("Transfer-Encoding") > 1 ||
            !equal_ignoring_ascii_case(req.get_header_value("Transfer-Encoding"), "chunked"))
            return 400;
        // Without the header the server hands the raw stream to read_body.
        req.headers.erase("Transfer-Encoding");
        req.headers.emplace(kChunkedBodyMark, "1");
        return std::nullopt;
    }
    if (length && *length > limit) return 413;
    return std::nullopt;
}

}  // namespace

void AccountService::install(httplib::Server& server) {
    using Member = Reply (AccountService::*)(const httplib::Request&);
    auto answer = [](const Reply& reply, httplib::Response& res) {
        res.status = reply.status;
        res.set_content(reply.body, "application/json; charset=utf-8");
    };
    auto route = [this, answer](Member member) {
        return [this, member, answer](const httplib::Request& req, httplib::Response& res) {
            answer((this->*member)(req), res);
        };
    };
    // Routes with a body read it themselves, within the limit.
    auto body_route = [this, answer](Member member) {
        return [this, member, answer](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& content) {
            auto body = read_body(req, res, content, config_.max_body_bytes);
            if (!body) return;
            httplib::Request with_body = req;
            with_body.body = std::move(*body);
            answer((this->*member)(with_body), res);
        };
    };
    auto no_route = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
        if (read_body(req, res, content, config_.max_body_bytes)) res.status = 404;
    };
    server.set_payload_max_length(config_.max_body_bytes);
    // One request per connection: a request refused before its body is read leaves the rest of
    // the body unread, and the connection ends with the reply instead of reading it as the next
    // request.
    server.set_keep_alive_max_count(1);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // The server's own request, handed over as read-only; only its head is changed here.
        if (auto refused = check_body_framing(const_cast<httplib::Request&>(req), config_.max_body_bytes)) {
            res.status = *refused;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post("/api/account/auth/register", body_route(&AccountService::register_user));
    server.Post("/api/account/auth/verify-email", body_route(&AccountService::verify_email));
    server.Post("/api/account/auth/login", body_route(&AccountService::login));
    server.Post("/api/account/auth/refresh", body_route(&AccountService::refresh));
    server.Post("/api/account/auth/logout", body_route(&AccountService::logout));
    server.Post("/api/account/auth/forgot-password", body_route(&AccountService::forgot_password));
    server.Post("/api/account/auth/reset-password", body_route(&AccountService::reset_password));
    server.Post(".*", no_route);
    server.Get("/api/account/sync", route(&AccountService::get_accounts));
    server.Put("/api/account/sync", body_route(&AccountService::put_accounts));
    server.Put(".*", no_route);
    server.Get("/dev/stats", [this](const httplib::Request&, httplib::Response& res) {
        Reply reply = dev_stats();
        res.status = reply.status;
        res.set_content(reply.body, "application/json; charset=utf-8");
    });

    // Failures that no route answered: unknown paths, bodies over the limit, unreadable requests.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string body;
        if (res.status == 404) {
            body = error_body("NOT_FOUND", "接口不存在。");
        } else if (res.status == 413) {
            res.status = 400;
            body = error_body("INVALID_REQUEST", "请求内容无效：请求体过大。");
        } else if (res.status >= 500) {
            body = error_body("INTERNAL_ERROR", "账号服务暂时不可用，请稍后重试。");
        } else {
            body = error_body("INVALID_REQUEST", "请求内容无效。");
        }
        res.set_content(body, "application/json; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(error_body("INTERNAL_ERROR", "账号服务暂时不可用，请稍后重试。"),
                        "application/json; charset=utf-8");
    });
}

}  // namespace lanfan::devservice
