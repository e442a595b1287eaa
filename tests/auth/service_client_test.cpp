// The account-service client over a scripted transport: the requests it sends (address, headers,
// body bytes) and how each kind of reply turns into a value or a failure text with its head.

#include "auth/service_client.hpp"

#include <gtest/gtest.h>

#include "auth/records.hpp"
#include "auth/sign_in.hpp"
#include "json/reader.hpp"
#include "testing/service_replies.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

using testing::kAuthReply;
using testing::reply;
using testing::TestServices;

// Any one JSON value, as reset-password and logout read their replies.
Result<json::Value> any_value(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return fail(v.error().text());
    return std::move(*v);
}

json::Value login_body() {
    json::Object body;
    body.emplace("password", "pw");
    body.emplace("email", "me@example.com");
    body.emplace("deviceName", "PC");
    body.emplace("deviceKey", "key-0123456789abcdef");
    return json::Value(std::move(body));
}

// Every command sends one POST to its endpoint with a compact body whose members come in
// ascending key order, whatever order they were added in; only Content-Type is set.
TEST(ServiceClientRequest, EachCommandPostsItsCompactBodyToItsEndpoint) {
    struct Case {
        const char* name;
        std::function<void(const AuthServices&)> run;
        const char* endpoint;
        const char* body;
    };
    const std::vector<Case> cases = {
        {"register", [](auto& app) { (void)register_command(app, " me@example.com ", "p\"w\\ 1"); }, "register",
         R"({"email":" me@example.com ","password":"p\"w\\ 1"})"},
        {"login", [](auto& app) { (void)login_command(app, "me@example.com", "secret"); }, "login",
         R"({"deviceKey":"key-0123456789abcdef","deviceName":"PC 名","email":"me@example.com","password":"secret"})"},
        {"verify_email", [](auto& app) { (void)verify_email_command(app, "me@example.com", "123456"); },
         "verify-email",
         R"({"code":"123456","deviceKey":"key-0123456789abcdef","deviceName":"PC 名","email":"me@example.com"})"},
        {"forgot_password", [](auto& app) { (void)forgot_password_command(app, ""); }, "forgot-password",
         R"({"email":""})"},
        {"reset_password", [](auto& app) { (void)reset_password_command(app, "me@example.com", "654321", "new pw"); },
         "reset-password", R"({"code":"654321","email":"me@example.com","password":"new pw"})"},
        {"logout", [](auto& app) { (void)logout_command(app); }, "logout", R"({"refreshToken":"refresh-1"})"},
        {"refresh", [](auto& app) { (void)resolve_auth_status(app); }, "refresh",
         R"({"deviceKey":"key-0123456789abcdef","refreshToken":"refresh-1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServices t;
        t.dir.write("data/device-id.txt", "key-0123456789abcdef");
        t.environment = MapEnvironment(std::map<std::string, std::string, std::less<>>{{"COMPUTERNAME", "PC 名"}});
        t.host = FixedHostName(std::string("PC 名"));  // the device name on either system
        t.sign_in(testing::make_session(t.now() + 30, t.now() + 86400));  // refresh due
        t.scripted_http.set_script([](const HttpRequest&) { return reply(500, ""); });
        c.run(t.auth());
        const auto requests = t.scripted_http.requests();
        ASSERT_EQ(requests.size(), 1u);
        const HttpRequest& r = requests[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.url, std::string("https://service.test/api/account/auth/") + c.endpoint);
        EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
        ASSERT_TRUE(r.body);
        EXPECT_EQ(*r.body, c.body);
    }
}

// How every kind of reply comes out of post_auth_json: the value, or the exact failure text.
TEST(ServiceClientReply, StatusAndBodyGiveTheFailureHeads) {
    struct Case {
        const char* name;
        Result<HttpResponse> response;
        const char* failure;  // nullptr: success
    };
    const std::string err401 = R"({"error":{"code":"INVALID_CREDENTIALS","message":"邮箱或密码错误。"}})";
    const std::string err = R"({"error":{"code":"BAD_THING","message":"出错了：原因: 细节"}})";
    const std::vector<Case> cases = {
        {"401 with an error body", reply(401, err401), "AUTH_REQUIRED:INVALID_CREDENTIALS:邮箱或密码错误。"},
        {"403 with an error body", reply(403, err), "AUTH_REQUIRED:BAD_THING:出错了：原因: 细节"},
        {"400 with an error body", reply(400, err), "SERVER:BAD_THING:出错了：原因: 细节"},
        {"404 with an error body", reply(404, err), "SERVER:BAD_THING:出错了：原因: 细节"},
        {"429 with an error body", reply(429, err), "SERVER:BAD_THING:出错了：原因: 细节"},
        {"500 with an error body", reply(500, err), "SERVER:BAD_THING:出错了：原因: 细节"},
        {"302 that was not followed", reply(302, ""), "SERVER:API_ERROR:账号服务返回错误（302）。"},
        {"502 with an HTML page", reply(502, "<html><body>Bad Gateway</body></html>"),
         "SERVER:API_ERROR:账号服务返回错误（502）。"},
        {"401 with an empty body", reply(401, ""), "AUTH_REQUIRED:API_ERROR:账号服务返回错误（401）。"},
        {"400 whose error is null", reply(400, R"({"error":null})"), "SERVER:API_ERROR:账号服务返回错误（400）。"},
        {"400 whose error lacks message", reply(400, R"({"error":{"code":"X"}})"),
         "SERVER:API_ERROR:账号服务返回错误（400）。"},
        {"400 whose error is a string", reply(400, R"({"error":"nope"})"),
         "SERVER:API_ERROR:账号服务返回错误（400）。"},
        {"400 with an empty object", reply(400, "{}"), "SERVER:API_ERROR:账号服务返回错误（400）。"},
        {"400 with two error keys", reply(400, R"({"error":null,"error":{"code":"X","message":"m"}})"),
         "SERVER:API_ERROR:账号服务返回错误（400）。"},
        {"400 in the array form", reply(400, R"([["X","数组形式"]])"), "SERVER:X:数组形式"},
        {"409 with an empty message", reply(409, R"({"error":{"code":"EMAIL_TAKEN","message":""}})"),
         "SERVER:EMAIL_TAKEN:"},
        {"500 whose body could not be read",
         HttpResponse{500, fail("request or response body error for url (https://service.test/x)")},
         "SERVER:API_ERROR:账号服务返回错误（500）。"},
        {"200 with an empty body", reply(200, ""),
         "SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body"},
        {"200 lacking a member", reply(200, R"({"user":{"id":"u","email":"e","plan":"p"}})"),
         "SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body"},
        {"200 with trailing text", reply(200, std::string(kAuthReply) + "x"),
         "SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body"},
        {"200 whose body broke off",
         HttpResponse{200, fail("request or response body error for url (https://service.test/x)")},
         "SERVER:INVALID_RESPONSE:账号服务响应无效：request or response body error for url (https://service.test/x)"},
        {"no reply", fail("error sending request for url (https://service.test/api/account/auth/login)"),
         "NETWORK:无法连接岚帆账号服务：error sending request for url (https://service.test/api/account/auth/login)"},
        {"200 with white space around the reply", reply(200, std::string(" \r\n\t") + kAuthReply + "\n"), nullptr},
        {"201 with the reply", reply(201, kAuthReply), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServices t;
        t.scripted_http.set_script([&](const HttpRequest&) { return c.response; });
        auto result = post_auth_json(t.auth(), "login", login_body(), deserialize_auth_reply);
        if (c.failure) {
            ASSERT_FALSE(result);
            EXPECT_EQ(failure_text(result.error()), c.failure);
        } else {
            ASSERT_TRUE(result) << failure_text(result.error());
            EXPECT_EQ(result->device.name, "Service Name");
        }
        EXPECT_EQ(t.scripted_http.requests().size(), 1u) << "never retried";
    }
}

// Endpoints whose reply is any one JSON value: null is a success, an empty body is not.
TEST(ServiceClientReply, AnyValueRepliesNeedExactlyOneJsonValue) {
    const std::vector<std::pair<Result<HttpResponse>, bool>> cases = {
        {reply(200, "null"), true},  {reply(200, R"({"message":"密码已重置。"})"), true},
        {reply(200, " 0 "), true},   {reply(204, ""), false},
        {reply(200, ""), false},     {reply(200, "null null"), false},
    };
    for (const auto& [response, ok] : cases) {
        TestServices t;
        t.scripted_http.set_script([&](const HttpRequest&) { return response; });
        auto result = post_auth_json(t.auth(), "reset-password", json::Value(json::Object{}), any_value);
        SCOPED_TRACE(*response->body);
        EXPECT_EQ(result.has_value(), ok);
        if (!ok) {
            EXPECT_EQ(result.error(), (ServiceFailure{ServiceFailureKind::Server, "INVALID_RESPONSE",
                                                      "账号服务响应无效：error decoding response body"}));
        }
    }
}

// The one place where a head is written: every kind, with and without a code, and messages with
// colons of both widths, which stay as they are behind the head.
TEST(ServiceFailureText, WritesTheHeadOfEachKind) {
    using enum ServiceFailureKind;
    const std::vector<std::pair<ServiceFailure, std::string>> cases = {
        {{Network, "", "无法连接岚帆账号服务：error sending request for url (http://127.0.0.1:1/a)"},
         "NETWORK:无法连接岚帆账号服务：error sending request for url (http://127.0.0.1:1/a)"},
        {{Network, "", ""}, "NETWORK:"},
        {{Server, "INVALID_RESPONSE", "账号服务响应无效：error decoding response body"},
         "SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body"},
        {{AuthRequired, "INVALID_REFRESH_TOKEN", "登录状态已失效，请重新登录。"},
         "AUTH_REQUIRED:INVALID_REFRESH_TOKEN:登录状态已失效，请重新登录。"},
        {{AuthRequired, "API_ERROR", "账号服务返回错误（403）。"}, "AUTH_REQUIRED:API_ERROR:账号服务返回错误（403）。"},
        {{Server, "CODE", "message: with: colons"}, "SERVER:CODE:message: with: colons"},
        {{Server, "EMAIL_TAKEN", ""}, "SERVER:EMAIL_TAKEN:"},
        {{Server, "代码：全角", "消息"}, "SERVER:代码：全角:消息"},
        {{Local, "", "账号清单暂未同步：error"}, "账号清单暂未同步：error"},  // no head
        {{Local, "", "NETWORK:not a head of ours"}, "NETWORK:not a head of ours"},
    };
    for (const auto& [failure, text] : cases) EXPECT_EQ(failure_text(failure), text) << text;
}

}  // namespace
}  // namespace lanfan
