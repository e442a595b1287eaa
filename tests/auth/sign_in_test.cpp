// The sign-in state with token refresh and offline grace, and the sign-in commands, over a
// scripted transport: what each outcome answers and what it leaves in the stored session.

#include "auth/sign_in.hpp"

#include <gtest/gtest.h>

#include "auth/records.hpp"
#include "auth/session_store.hpp"
#include "testing/service_replies.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

using testing::kAuthReply;
using testing::make_session;
using testing::reply;
using testing::TestServices;

// Expiry and grace times below are offsets from this value, so kNow + 30 sits exactly on the
// refresh margin and kNow + 31 one second outside it.
constexpr std::uint64_t kNow = 1'700'000'000;  // TestServices' clock

// Exact answer of the login and verify commands once the reply session is stored. Key order and
// the null message are compared too, so any change in how the status is written out must be made
// here as well.
constexpr const char* kSignedInBody =
    R"({"authenticated":true,"offline":false,"user":{"id":"user-0123456789abcdef","email":"me@example.com",)"
    R"("plan":"pro"},"deviceName":"Service Name","offlineUntil":1700604800,"message":null})";

// Session that a successful kAuthReply turns into. Cases compare the answer and the stored entry
// with it to mean "the session was replaced". It dereferences without a check, so kAuthReply must
// always deserialise.
StoredSession replied_session() { return session_from_reply(*deserialize_auth_reply(kAuthReply)); }

// Raw text under the session's secret-store key; nullopt means no entry. Comparing text tells a
// kept, replaced or cleared session apart.
std::optional<std::string> stored_text(const TestServices& t) {
    return t.secrets.get(session_target().target_name());
}

// Expected status built from a session's user, device name and grace end, so the expectation
// follows whichever session a case says should be current.
AuthStatus signed_in(const StoredSession& s, bool offline = false, std::optional<std::string> message = {}) {
    return AuthStatus{true, offline, s.user, s.device_name, s.offline_until, std::move(message)};
}

// Expected status with every account field empty; only the message varies, as refused refreshes
// pass on the service's text.
AuthStatus signed_out(std::optional<std::string> message = {}) {
    return AuthStatus{false, false, std::nullopt, std::nullopt, std::nullopt, std::move(message)};
}

// With nothing stored, the resolver must make no request and must not create the device id file.
// The command form is also checked, to pin that empty fields are written as JSON null.
TEST(ResolveAuthStatus, NoStoredSessionIsSignedOutWithoutRequestOrDeviceId) {
    TestServices t;
    auto status = resolve_auth_status(t.auth());
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, signed_out());
    EXPECT_TRUE(t.scripted_http.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(t.dir / "data" / "device-id.txt"));
    EXPECT_EQ(*auth_status_command(t.auth()),
              R"({"authenticated":false,"offline":false,"user":null,"deviceName":null,"offlineUntil":null,"message":null})");
}

// The token is renewed once it expires within 30 seconds, never earlier.
TEST(ResolveAuthStatus, RefreshesOnlyWithinTheFreshnessMargin) {
    // The clock is signed so that a time before 1970 can be set; refreshes says whether exactly
    // one request is expected.
    struct Case {
        std::int64_t clock;
        std::uint64_t access_expires_at;
        bool refreshes;
    };
    // With the clock at kNow, an expiry 31 seconds ahead is kept, and one exactly 30 ahead, one in
    // the past or one of 0 is renewed. The two negative-clock cases repeat that same 31/30
    // boundary counted from 0.
    const std::vector<Case> cases = {
        {static_cast<std::int64_t>(kNow), kNow + 31, false},
        {static_cast<std::int64_t>(kNow), kNow + 30, true},
        {static_cast<std::int64_t>(kNow), kNow - 10, true},
        {static_cast<std::int64_t>(kNow), 0, true},
        {-100, 31, false},  // a clock before 1970 reads as 0
        {-100, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access_expires_at);
        TestServices t;
        t.clock.set_secs(c.clock);
        const StoredSession s = make_session(c.access_expires_at, 1'000'000);
        t.sign_in(s);
        // Every request succeeds, so a case differs only in whether a request is made. The
        // expected status follows the replied session when a refresh happens and the stored one
        // otherwise.
        t.scripted_http.set_script([](const HttpRequest&) { return reply(200, kAuthReply); });
        auto status = resolve_auth_status(t.auth());
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(t.scripted_http.requests().size(), c.refreshes ? 1u : 0u);
        EXPECT_EQ(*status, signed_in(c.refreshes ? replied_session() : s));
    }
}

// Every outcome of a due refresh: the answer, and what the stored session holds afterwards.
TEST(ResolveAuthStatus, RefreshOutcomes) {
    // The three ends the stored entry can reach: replaced by the reply's session, left
    // text-for-text as before, or removed.
    enum class After { Replaced, Kept, Cleared };
    struct Case {
        const char* name;
        std::uint64_t offline_until;
        Result<HttpResponse> response;
        Result<AuthStatus> answer;  // nullopt user in a placeholder: filled from the old session
        After after;
    };
    // Access expires at kNow + 30, so every case is due for renewal; only offline_until differs,
    // set through with_grace.
    const StoredSession old = make_session(kNow + 30, 0);
    auto with_grace = [&](std::uint64_t until) {
        StoredSession s = old;
        s.offline_until = until;
        return s;
    };
    const std::string no_reply = "error sending request for url (https://service.test/api/account/auth/refresh)";
    // At offline_until kNow + 1 the grace still runs, so a network failure answers signed in and
    // offline from the old session. At offline_until kNow the same failure becomes an error with a
    // prefix. 401 and 403 sign out and delete the entry, using the service's message or a
    // status-code text. 5xx and undecodable 200 replies fail and keep the entry.
    const std::vector<Case> cases = {
        {"success", kNow + 100, reply(200, kAuthReply), signed_in(replied_session()), After::Replaced},
        {"unreachable within the grace", kNow + 1, fail(no_reply),
         signed_in(with_grace(kNow + 1), true, std::string(kOfflineMessage)), After::Kept},
        {"unreachable once the grace ended", kNow, fail(no_reply), fail("无法连接岚帆账号服务：" + no_reply),
         After::Kept},
        {"refused with 401 and an error body", kNow + 100,
         reply(401, R"({"error":{"code":"INVALID_REFRESH_TOKEN","message":"登录状态已失效，请重新登录。"}})"),
         signed_out("登录状态已失效，请重新登录。"), After::Cleared},
        {"refused with 403 and an empty body", kNow + 100, reply(403, ""), signed_out("账号服务返回错误（403）。"),
         After::Cleared},
        {"500 with an error body", kNow + 100,
         reply(500, R"({"error":{"code":"INTERNAL_ERROR","message":"账号服务暂时不可用，请稍后重试。"}})"),
         fail("账号服务暂时不可用，请稍后重试。"), After::Kept},
        {"502 with an HTML page", kNow + 100, reply(502, "<html></html>"), fail("账号服务返回错误（502）。"),
         After::Kept},
        {"200 with an empty body", kNow + 100, reply(200, ""), fail("账号服务响应无效：error decoding response body"),
         After::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServices t;
        const StoredSession s = with_grace(c.offline_until);
        t.sign_in(s);
        // The lambda holds a reference to c, which stays valid because the request is made within
        // the same loop pass.
        t.scripted_http.set_script([&](const HttpRequest&) { return c.response; });
        auto status = resolve_auth_status(t.auth());
        // The whole Result is compared, so on failure the error text must match exactly, not just
        // the failing state.
        EXPECT_EQ(status, c.answer);
        switch (c.after) {
            case After::Replaced: EXPECT_EQ(stored_text(t), serialize_stored_session(replied_session())); break;
            case After::Kept: EXPECT_EQ(stored_text(t), serialize_stored_session(s)); break;
            case After::Cleared: EXPECT_EQ(stored_text(t), std::nullopt); break;
        }
        // The device id went out with the request and stays for the next one.
        EXPECT_EQ(t.dir.read("data/device-id.txt").size(), 36u);
    }
}

// Local failures end the refresh with their own messages and keep what was stored.
TEST(ResolveAuthStatus, LocalFailuresAreAnsweredUnchanged) {
    {
        // "{}" is JSON but not a session, so loading fails before any request, and the unreadable
        // entry is left rather than removed.
        SCOPED_TRACE("corrupt entry");
        TestServices t;
        t.secrets.put(session_target().target_name(), "{}");
        EXPECT_EQ(resolve_auth_status(t.auth()), Result<AuthStatus>(fail(std::string(kSessionCorrupt))));
        EXPECT_TRUE(t.scripted_http.requests().empty());
        EXPECT_EQ(stored_text(t), "{}");
    }
    {
        SCOPED_TRACE("device id unreadable");
        TestServices t;
        t.sign_in(make_session(kNow, kNow + 100));
        // A directory at the id file's path makes the read fail. Only the prefix is checked, since
        // the system's detail follows it.
        std::filesystem::create_directories(t.dir / "data" / "device-id.txt");
        auto status = resolve_auth_status(t.auth());
        ASSERT_FALSE(status);
        EXPECT_TRUE(status.error().starts_with(kDeviceIdReadFailed)) << status.error();
        EXPECT_TRUE(t.scripted_http.requests().empty());
    }
    {
        SCOPED_TRACE("renewed session cannot be stored");
        TestServices t;
        const StoredSession s = make_session(kNow, kNow + 100);
        t.sign_in(s);
        // The refresh succeeds but storing its session fails. The answer is kSessionWriteFailed
        // followed by the store's text, and the old session stays.
        t.secrets.set_failure(MemorySecretStore::Operation::Write, "Platform secure storage failure: boom");
        t.scripted_http.set_script([](const HttpRequest&) { return reply(200, kAuthReply); });
        EXPECT_EQ(resolve_auth_status(t.auth()),
                  Result<AuthStatus>(fail(std::string(kSessionWriteFailed) + "Platform secure storage failure: boom")));
        EXPECT_EQ(stored_text(t), serialize_stored_session(s));
    }
    {
        SCOPED_TRACE("refused session cannot be deleted");
        TestServices t;
        const StoredSession s = make_session(kNow, kNow + 100);
        t.sign_in(s);
        // A 401 would sign out, but deleting the entry fails. That deletion error is the answer
        // instead of a signed-out status, and the entry survives.
        t.secrets.set_failure(MemorySecretStore::Operation::Remove, "Platform secure storage failure: boom");
        t.scripted_http.set_script([](const HttpRequest&) { return reply(401, ""); });
        EXPECT_EQ(resolve_auth_status(t.auth()),
                  Result<AuthStatus>(fail("无法清除本机登录凭据：Platform secure storage failure: boom")));
        EXPECT_EQ(stored_text(t), serialize_stored_session(s));
    }
}

TEST(SignInCommands, LoginStoresTheServicesSessionAndAnswersItsStatus) {
    TestServices t;
    t.environment = MapEnvironment(std::map<std::string, std::string, std::less<>>{{"COMPUTERNAME", "My Computer"}});
    t.host = FixedHostName(std::string("My Computer"));  // the device name on either system
    t.scripted_http.set_script([](const HttpRequest&) { return reply(200, kAuthReply); });
    // The host name and environment are set so the sent device name is the same on any system.
    // Login stores the replied session and then answers its status.
    auto body = login_command(t.auth(), "me@example.com", "pw");
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, kSignedInBody);
    // The service's name and id for the device, not the computer name sent.
    EXPECT_EQ(stored_text(t), serialize_stored_session(replied_session()));

    // verify_email with the same reply yields the same body and stored session as login.
    auto again = verify_email_command(t.auth(), "me@example.com", "123456");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, kSignedInBody);
}

TEST(SignInCommands, FailuresKeepTheEarlierSession) {
    struct Case {
        const char* name;
        std::function<void(TestServices&)> setup;
        std::string answer;
        // Whether the failure happens after a request is made; the device id failure stops before
        // sending.
        bool sends;
    };
    const std::vector<Case> cases = {
        {"refused by the service",
         [](TestServices& t) {
             t.scripted_http.set_script([](const HttpRequest&) {
                 return reply(401, R"({"error":{"code":"INVALID_CREDENTIALS","message":"邮箱或密码错误。"}})");
             });
         },
         "AUTH_REQUIRED:INVALID_CREDENTIALS:邮箱或密码错误。", true},
        {"service unreachable", [](TestServices&) {},
         "NETWORK:无法连接岚帆账号服务：error sending request for url (https://service.test/api/account/auth/login)",
         true},
        {"session cannot be stored",
         [](TestServices& t) {
             t.scripted_http.set_script([](const HttpRequest&) { return reply(200, kAuthReply); });
             t.secrets.set_failure(MemorySecretStore::Operation::Write, "Platform secure storage failure: boom");
         },
         std::string(kSessionWriteFailed) + "Platform secure storage failure: boom", true},
        {"device id unreadable",
         [](TestServices& t) { std::filesystem::create_directories(t.dir / "data" / "device-id.txt"); },
         std::string(kDeviceIdReadFailed), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServices t;
        // The earlier session has its own user id, so a kept entry cannot be mistaken for the
        // reply's session.
        const StoredSession before = t.sign_in_fresh("user-earlier-000000001");
        c.setup(t);
        auto body = login_command(t.auth(), "me@example.com", "pw");
        ASSERT_FALSE(body);
        // The device id error ends with system detail, so it is checked by prefix. Every case that
        // sends a request must match its text exactly.
        EXPECT_TRUE(body.error().starts_with(c.answer)) << body.error();
        if (c.sends) {
            EXPECT_EQ(body.error(), c.answer);
        }
        EXPECT_EQ(t.scripted_http.requests().size(), c.sends ? 1u : 0u);
        EXPECT_EQ(stored_text(t), serialize_stored_session(before));
    }
}

TEST(SignInCommands, RepliesThatArePassedOnOrDropped) {
    TestServices t;
    std::string next = R"({"verificationRequired":false})";
    int status = 200;
    // status and next are captured by reference, so each command below reads the values set just
    // before it.
    t.scripted_http.set_script([&](const HttpRequest&) { return reply(status, next); });
    // register_command adds devCode as null when the reply lacks it. forgot_password keeps message
    // and devCode in its own order and drops unknown members such as extra. reset_password answers
    // null whatever message comes back.
    EXPECT_EQ(register_command(t.auth(), "me@example.com", "pw"),
              Result<std::string>(R"({"verificationRequired":false,"devCode":null})"));
    next = R"({"devCode":"123456","message":"已发送。","extra":[1]})";
    EXPECT_EQ(forgot_password_command(t.auth(), "me@example.com"),
              Result<std::string>(R"({"message":"已发送。","devCode":"123456"})"));
    next = R"({"message":"密码已重置。"})";
    EXPECT_EQ(reset_password_command(t.auth(), "me@example.com", "1", "pw"), Result<std::string>("null"));
    status = 204;
    next = "";
    // A 204 with an empty body cannot be decoded, so it is reported as a SERVER INVALID_RESPONSE
    // failure.
    EXPECT_EQ(reset_password_command(t.auth(), "me@example.com", "1", "pw"),
              Result<std::string>(fail("SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body")));
    status = 400;
    next = R"({"error":{"code":"INVALID_CODE","message":"验证码无效或已过期。"}})";
    // A 400 with an error body becomes SERVER, then the service's code, then its message.
    EXPECT_EQ(verify_email_command(t.auth(), "me@example.com", "000000"),
              Result<std::string>(fail("SERVER:INVALID_CODE:验证码无效或已过期。")));
    EXPECT_EQ(t.secrets.stored_count(), 0u) << "none of these stores a session";
}

TEST(SignInCommands, LogoutClearsTheSessionWhateverTheServiceSays) {
    struct Case {
        const char* name;
        bool signed_in;
        std::function<Result<HttpResponse>()> service;  // empty: unreachable
        std::size_t requests;
    };
    // Logout answers null and removes the entry whatever the reply, including a refusal, an
    // undecodable reply or no reply. With nothing stored it sends no request at all.
    const std::vector<Case> cases = {
        {"no stored session", false, [] { return reply(200, "null"); }, 0},
        {"accepted", true, [] { return reply(200, "null"); }, 1},
        {"refused", true, [] { return reply(401, ""); }, 1},
        {"unreadable reply", true, [] { return reply(204, ""); }, 1},
        {"unreachable", true, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServices t;
        if (c.signed_in) t.sign_in_fresh();
        // Without a service function no script is installed, so the transport fails as
        // unreachable.
        if (c.service) t.scripted_http.set_script([&](const HttpRequest&) { return c.service(); });
        EXPECT_EQ(logout_command(t.auth()), Result<std::string>("null"));
        EXPECT_EQ(t.scripted_http.requests().size(), c.requests);
        EXPECT_EQ(stored_text(t), std::nullopt);
    }
    {
        SCOPED_TRACE("entry cannot be deleted");
        TestServices t;
        const StoredSession s = t.sign_in_fresh();
        // When the entry cannot be deleted, logout fails with that error and the session stays
        // stored.
        t.secrets.set_failure(MemorySecretStore::Operation::Remove, "Platform secure storage failure: boom");
        t.scripted_http.set_script([](const HttpRequest&) { return reply(200, "null"); });
        EXPECT_EQ(logout_command(t.auth()),
                  Result<std::string>(fail("无法清除本机登录凭据：Platform secure storage failure: boom")));
        EXPECT_EQ(stored_text(t), serialize_stored_session(s));
    }
    {
        SCOPED_TRACE("corrupt entry");
        TestServices t;
        // Text that is not JSON fails loading before any request and is left in place.
        t.secrets.put(session_target().target_name(), "not json");
        EXPECT_EQ(logout_command(t.auth()), Result<std::string>(fail(std::string(kSessionCorrupt))));
        EXPECT_TRUE(t.scripted_http.requests().empty());
        EXPECT_EQ(stored_text(t), "not json");
    }
}

}  // namespace
}  // namespace lanfan
