// The sign-in commands, the token refresh and the list synchronisation over real HTTP on
// loopback, through the libcurl transport: against the development account service (a child
// process) and against small in-process servers that answer exactly what a case needs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "accounts/local_data.hpp"
#include "app/account_commands.hpp"
#include "auth/loopback_services.hpp"
#include "auth/service_client.hpp"
#include "auth/session_store.hpp"
#include "auth/sign_in.hpp"
#include "auth/sync.hpp"
#include "json/reader.hpp"
#include "testing/accounts.hpp"
#include "testing/http_handlers.hpp"
#include "testing/no_proxy_cases.hpp"
#include "testing/refusing_port.hpp"

namespace lanfan {
namespace {

using testing::acct;
using testing::CurlTestServices;
using testing::DevServiceProcess;
using testing::http_base;
using testing::ids;
using testing::LoopbackServer;
using testing::RefusingPort;

using Stats = std::pair<std::uint64_t, std::uint64_t>;

constexpr const char* kEmail = "pat@example.com";
constexpr const char* kPassword = "password-1";

std::optional<StoredSession> stored(const CurlTestServices& t) {
    auto text = t.secrets.get(session_target().target_name());
    if (!text) return std::nullopt;
    auto s = deserialize_stored_session(*text);
    return s ? std::optional<StoredSession>(*s) : std::nullopt;
}

std::string member_text(const std::string& json_text, std::string_view key) {
    auto value = json::parse(json_text);
    if (!value || !value->find(key) || !value->find(key)->as_string()) return "";
    return *value->find(key)->as_string();
}

std::string file_of(const CurlTestServices& t, const std::string& user_id) {
    return t.dir.read("data/accounts-" + user_id + ".json");
}

// Client services on real time (the service hands out real times) against `base_url`, with a
// stand-in Edge so accounts can be added.
struct Client : CurlTestServices {
    explicit Client(std::string base_url) : CurlTestServices(std::move(base_url)) {
        clock.set(std::chrono::system_clock::now());
        dir.write("edge", "#!/bin/sh\n");
    }
};

// Registers, verifies and signs in a user on the development service; gives the user id.
std::string sign_up(const Client& c) {
    auto reg = register_command(c.auth(), kEmail, kPassword);
    EXPECT_TRUE(reg) << reg.error();
    if (!reg) return "";
    const std::string code = member_text(*reg, "devCode");
    EXPECT_EQ(code.size(), 6u) << *reg;
    auto verified = verify_email_command(c.auth(), kEmail, code);
    EXPECT_TRUE(verified) << verified.error();
    auto session = stored(c);
    return session ? session->user.id : "";
}

// The list the service keeps for the access token.
std::string service_list(const DevServiceProcess& dev, const std::string& access_token) {
    httplib::Client http("127.0.0.1", dev.port());
    auto res = http.Get("/api/account/sync", {{"Authorization", "Bearer " + access_token}});
    if (!res || res->status != 200) return "<failed>";
    auto reply = deserialize_sync_reply(res->body);
    return reply ? ids(reply->accounts) : "<unreadable>";
}

TEST(ServiceHttp, WholeStoryAgainstTheDevelopmentService) {
    // An access token that lives 20 s is due for renewal at once (the margin is 30 s).
    DevServiceProcess dev({"--access-ttl", "20"});
    ASSERT_TRUE(dev.running()) << "LANFAN_DEVSERVICE must name the development service program";
    Client c(dev.base_url());

    auto reg = register_command(c.auth(), kEmail, kPassword);
    ASSERT_TRUE(reg) << reg.error();
    EXPECT_TRUE(reg->starts_with(R"({"verificationRequired":true,"devCode":")")) << *reg;
    auto wrong = login_command(c.auth(), kEmail, kPassword);
    EXPECT_EQ(wrong, Result<std::string>(fail("AUTH_REQUIRED:EMAIL_NOT_VERIFIED:邮箱尚未验证，请先完成邮箱验证。")));
    auto verified = verify_email_command(c.auth(), kEmail, member_text(*reg, "devCode"));
    ASSERT_TRUE(verified) << verified.error();

    auto login = login_command(c.auth(), kEmail, kPassword);
    ASSERT_TRUE(login) << login.error();
    const StoredSession first = *stored(c);
    EXPECT_EQ(*login, auth_status_ipc_body(status_from_session(first, false, std::nullopt)));
    EXPECT_EQ(first.user.email, kEmail);
    EXPECT_GT(first.offline_until, now_secs(c.clock) + 6 * 86400);

    auto added = add_account(c.app(), "douyin", " 主号 ", "edge", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(added) << added.error();
    auto synced = sync_accounts_command(c.auth());
    ASSERT_TRUE(synced) << synced.error();
    std::string expected;
    serialize_account_list(expected, {*added});
    EXPECT_EQ(*synced, expected);
    EXPECT_EQ(dev.refresh_stats(), Stats(1, 0)) << "the sync renewed the due token";
    const StoredSession second = *stored(c);
    EXPECT_NE(second.refresh_token, first.refresh_token);
    EXPECT_EQ(service_list(dev, second.access_token), ids({*added}));

    auto status = auth_status_command(c.auth());
    ASSERT_TRUE(status) << status.error();
    const StoredSession third = *stored(c);
    EXPECT_NE(third.refresh_token, second.refresh_token);
    EXPECT_EQ(*status, auth_status_ipc_body(status_from_session(third, false, std::nullopt)));
    EXPECT_EQ(dev.refresh_stats(), Stats(2, 0));

    EXPECT_EQ(logout_command(c.auth()), Result<std::string>("null"));
    EXPECT_FALSE(stored(c));
    // The service ended the session: its refresh token is refused from now on.
    c.sign_in(third);
    auto refused = resolve_auth_status(c.auth());
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_FALSE(refused->authenticated);
    EXPECT_EQ(refused->message, "登录状态已失效，请重新登录。");
    EXPECT_FALSE(stored(c)) << "a refused refresh removes the session";
    EXPECT_EQ(sync_accounts_command(c.auth()), Result<std::string>(fail("请先登录岚帆账号。")));
}

TEST(ServiceHttp, OfflineGraceWhileTheServiceIsDown) {
    DevServiceProcess dev({"--access-ttl", "20", "--offline-grace", "3600"});
    ASSERT_TRUE(dev.running());
    Client c(dev.base_url());
    const std::string user = sign_up(c);
    ASSERT_FALSE(user.empty());
    ASSERT_TRUE(save_accounts(c.services.data_dir, user, {acct("a-live", 1), acct("b-gone", 2, 2)}));
    const StoredSession session = *stored(c);
    dev.stop();

    auto status = resolve_auth_status(c.auth());
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, status_from_session(session, true, std::string(kOfflineMessage)));
    std::string local;
    serialize_account_list(local, {acct("a-live", 1)});
    EXPECT_EQ(sync_accounts_command(c.auth()), Result<std::string>(local));
    EXPECT_EQ(stored(c), session) << "the offline answer keeps the expired token";

    // At offlineUntil the grace is over: the failure without its head.
    c.clock.set(std::chrono::system_clock::time_point(std::chrono::seconds(session.offline_until)));
    const std::string refresh_url = dev.base_url() + "/api/account/auth/refresh";
    EXPECT_EQ(resolve_auth_status(c.auth()),
              Result<AuthStatus>(fail("无法连接岚帆账号服务：error sending request for url (" + refresh_url + ")")));
    EXPECT_EQ(stored(c), session);

    // Signing out needs no service.
    EXPECT_EQ(logout_command(c.auth()), Result<std::string>("null"));
    EXPECT_FALSE(stored(c));
}

TEST(ServiceHttp, SyncMergeAgainstTheDevelopmentService) {
    DevServiceProcess dev;
    ASSERT_TRUE(dev.running());
    Client c(dev.base_url());
    const std::string user = sign_up(c);
    ASSERT_FALSE(user.empty());
    const StoredSession session = *stored(c);

    // What the service holds before: put there by another device.
    {
        std::string body = R"({"accounts":)";
        serialize_account_list(body, {acct("tie", 100), acct("newer-deleted", 200, 200), acct("older", 5),
                                      acct("svc-1", 1), acct("svc-2", 2), acct("svc-3", 3)});
        body += "}";
        httplib::Client http("127.0.0.1", dev.port());
        auto res = http.Put("/api/account/sync", {{"Authorization", "Bearer " + session.access_token}}, body,
                            "application/json");
        ASSERT_TRUE(res && res->status == 200);
    }
    ASSERT_TRUE(save_accounts(c.services.data_dir, user,
                              {acct("local-only", 7), acct("tie", 100, 90), acct("newer-deleted", 150),
                               acct("older", 6)}));

    auto synced = sync_accounts_command(c.auth());
    ASSERT_TRUE(synced) << synced.error();
    // Kept: the local deleted record on a tie, the newer deleted service record, the local record
    // over an older one, the local-only record; the service's own records are added.
    auto file = parse_account_list_text(file_of(c, user));
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(ids(*file), "tie@100d,newer-deleted@200d,older@6,svc-1@1,svc-2@2,svc-3@3,local-only@7");
    std::string page;
    serialize_account_list(page, drop_deleted_accounts(*file));
    EXPECT_EQ(*synced, page);
    EXPECT_EQ(service_list(dev, session.access_token), ids(*file));
}

TEST(ServiceHttp, SyncFailuresKeepTheFileAndTheSession) {
    DevServiceProcess dev;
    ASSERT_TRUE(dev.running());
    Client c(dev.base_url());
    const std::string user = sign_up(c);
    ASSERT_FALSE(user.empty());
    ASSERT_TRUE(save_accounts(c.services.data_dir, user, {acct("a", 1)}));
    const std::string before = file_of(c, user);
    const StoredSession session = *stored(c);

    // A token the service does not know: 401 from the list resource, and the session stays.
    StoredSession forged = session;
    forged.access_token = "not-a-token";
    c.sign_in(forged);
    EXPECT_EQ(sync_accounts_command(c.auth()), Result<std::string>(fail("账号清单同步失败（401），本机数据不受影响。")));
    EXPECT_EQ(stored(c), forged);
    EXPECT_EQ(file_of(c, user), before);

    // The service gone while the access token is fresh: the GET itself fails.
    c.sign_in(session);
    dev.stop();
    EXPECT_EQ(sync_accounts_command(c.auth()),
              Result<std::string>(fail("账号清单暂未同步：error sending request for url (" + dev.base_url() +
                                       "/api/account/sync)")));
    EXPECT_EQ(file_of(c, user), before);

    // A success status whose body is not a list.
    LoopbackServer odd;
    odd.server().Get("/api/account/sync", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    ASSERT_GT(odd.start(), 0);
    c.services.service_base_url = http_base(odd.port());
    EXPECT_EQ(sync_accounts_command(c.auth()), Result<std::string>(fail("账号同步响应无效：error decoding response body")));
    EXPECT_EQ(file_of(c, user), before);
    EXPECT_EQ(stored(c), session);
}

// A scripted server that records each request and answers with the status and body of the path.
struct ScriptedServer {
    LoopbackServer loopback;
    std::mutex mutex;
    std::vector<httplib::Request> seen;
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    const RefusingPort gone;
    const int gone_port = gone.port();

    ScriptedServer() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seen.push_back(req);
            res.status = status;
            if (!body.empty()) res.set_content(body, content_type);
        };
        // A redirect that sends every request back to itself, for ever.
        loopback.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop", 307);
        });
        loopback.server().Post("/api/account/auth/redirected", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop", 303);
        });
        loopback.server().Post("/api/account/auth/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(http_base(gone_port) + "/gone", 307);
        });
        loopback.server().Post("/api/account/auth/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/api/account/auth/register", 307);
        });
        loopback.server().Post(R"(/api/account/auth/.*)", handler);
        loopback.server().Get("/api/account/sync", handler);
        loopback.server().Put("/api/account/sync", handler);
        loopback.start();
    }
    void answer(int s, std::string b, std::string type = "application/json") {
        std::lock_guard lock(mutex);
        status = s;
        body = std::move(b);
        content_type = std::move(type);
    }
};

TEST(ServiceHttp, RequestsOnTheWireAndFailureHeads) {
    ScriptedServer server;
    ASSERT_GT(server.loopback.port(), 0);
    Client c(http_base(server.loopback.port()));
    const std::string base = http_base(server.loopback.port());

    // The request exactly: compact body in key order, JSON content type, no authorisation.
    server.answer(400, R"({"error":{"code":"INVALID_EMAIL","message":"邮箱地址格式无效。"}})");
    EXPECT_EQ(register_command(c.auth(), "a b", "p\"w"), Result<std::string>(fail("SERVER:INVALID_EMAIL:邮箱地址格式无效。")));
    {
        std::lock_guard lock(server.mutex);
        ASSERT_EQ(server.seen.size(), 1u);
        const httplib::Request& r = server.seen[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/api/account/auth/register");
        EXPECT_EQ(r.body, R"({"email":"a b","password":"p\"w"})");
        EXPECT_EQ(r.get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(r.get_header_value("Accept"), "*/*");
        EXPECT_FALSE(r.has_header("Authorization"));
        EXPECT_FALSE(r.has_header("User-Agent"));
    }

    struct Case {
        int status;
        std::string body;
        std::string type;
        std::string failure;
    };
    const std::string err = R"({"error":{"code":"SOME_CODE","message":"说明: 细节"}})";
    const std::vector<Case> cases = {
        {200, "", "application/json", "SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body"},
        {200, R"({"message":null})", "application/json",
         "SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body"},
        {401, err, "application/json", "AUTH_REQUIRED:SOME_CODE:说明: 细节"},
        {403, err, "text/plain", "AUTH_REQUIRED:SOME_CODE:说明: 细节"},
        {401, "", "", "AUTH_REQUIRED:API_ERROR:账号服务返回错误（401）。"},
        {403, "", "", "AUTH_REQUIRED:API_ERROR:账号服务返回错误（403）。"},
        {400, err, "application/json", "SERVER:SOME_CODE:说明: 细节"},
        {500, err, "application/json", "SERVER:SOME_CODE:说明: 细节"},
        {502, "<html><head><title>502 Bad Gateway</title></head></html>", "text/html",
         "SERVER:API_ERROR:账号服务返回错误（502）。"},
        {500, "<html></html>", "text/html", "SERVER:API_ERROR:账号服务返回错误（500）。"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.status) + " " + k.body);
        server.answer(k.status, k.body, k.type);
        // login reads an AuthReply: none of these bodies is one.
        EXPECT_EQ(login_command(c.auth(), kEmail, kPassword), Result<std::string>(fail(k.failure)));
    }
    server.answer(204, "");
    EXPECT_EQ(reset_password_command(c.auth(), kEmail, "1", "p"),
              Result<std::string>(fail("SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body")));
    server.answer(200, "null");
    EXPECT_EQ(reset_password_command(c.auth(), kEmail, "1", "p"), Result<std::string>("null"));

    // The list resource: bearer token, and the PUT's body type.
    c.sign_in_fresh("user-0123456789abcdef");
    server.answer(200, R"({"accounts":[]})");
    {
        std::lock_guard lock(server.mutex);
        server.seen.clear();
    }
    EXPECT_EQ(sync_accounts_command(c.auth()), Result<std::string>("[]"));
    {
        std::lock_guard lock(server.mutex);
        ASSERT_EQ(server.seen.size(), 2u);
        EXPECT_EQ(server.seen[0].method, "GET");
        EXPECT_EQ(server.seen[0].get_header_value("Authorization"), "Bearer access-1");
        EXPECT_EQ(server.seen[0].body, "");
        EXPECT_EQ(server.seen[1].method, "PUT");
        EXPECT_EQ(server.seen[1].get_header_value("Authorization"), "Bearer access-1");
        EXPECT_EQ(server.seen[1].get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(server.seen[1].body, R"({"accounts":[]})");
    }

    // Redirects are followed as clients do (a 307 repeats the POST with its body; a 303 turns it
    // into a GET), but not for ever.
    server.answer(200, "null");
    {
        std::lock_guard lock(server.mutex);
        server.seen.clear();
    }
    auto moved = post_auth_request(c.auth(), "moved", json::Value(json::Object{{"email", json::Value("x")}}));
    ASSERT_TRUE(moved) << failure_text(moved.error());
    EXPECT_EQ(*moved, "null");
    {
        std::lock_guard lock(server.mutex);
        ASSERT_EQ(server.seen.size(), 1u);
        EXPECT_EQ(server.seen[0].method, "POST");
        EXPECT_EQ(server.seen[0].path, "/api/account/auth/register");
        EXPECT_EQ(server.seen[0].body, R"({"email":"x"})");
    }
    // A redirect to a peer that cannot be reached: no reply arrived.
    auto lost = post_auth_request(c.auth(), "elsewhere", json::Value(json::Object{}));
    ASSERT_FALSE(lost);
    EXPECT_EQ(failure_text(lost.error()),
              "NETWORK:无法连接岚帆账号服务：error sending request for url (" + http_base(server.gone_port) + "/gone)");
    auto looped = post_auth_request(c.auth(), "redirected", json::Value(json::Object{}));
    ASSERT_FALSE(looped);
    EXPECT_EQ(failure_text(looped.error()),
              "NETWORK:无法连接岚帆账号服务：error following redirect for url (" + base + "/loop)");
}

// A reply whose headers arrived but whose body broke off is a reply, though an unreadable one.
TEST(ServiceHttp, BodyThatBreaksOffIsAnUnreadableReply) {
    LoopbackServer cut;
    auto broken = [](int status) {
        return [status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content_provider(100, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                sink.write("{", 1);
                return false;  // drops the connection 99 bytes short
            });
        };
    };
    cut.server().Post("/api/account/auth/login", broken(200));
    cut.server().Post("/api/account/auth/register", broken(500));
    cut.server().Get("/api/account/sync", broken(200));
    const int port = cut.start();
    ASSERT_GT(port, 0);
    Client c(http_base(port));
    EXPECT_EQ(login_command(c.auth(), kEmail, kPassword),
              Result<std::string>(fail("SERVER:INVALID_RESPONSE:账号服务响应无效：request or response body error for url (" +
                                       http_base(port) + "/api/account/auth/login)")));
    EXPECT_EQ(register_command(c.auth(), kEmail, kPassword),
              Result<std::string>(fail("SERVER:API_ERROR:账号服务返回错误（500）。")));
    c.sign_in_fresh("user-0123456789abcdef");
    EXPECT_EQ(sync_accounts_command(c.auth()),
              Result<std::string>(fail("账号同步响应无效：request or response body error for url (" + http_base(port) +
                                       "/api/account/sync)")));
}

TEST(ServiceHttp, UnreachableServiceIsANetworkFailure) {
    const RefusingPort refusing;
    const int port = refusing.port();
    ASSERT_GT(port, 0);
    Client c(http_base(port));
    EXPECT_EQ(login_command(c.auth(), kEmail, kPassword),
              Result<std::string>(fail("NETWORK:无法连接岚帆账号服务：error sending request for url (" + http_base(port) +
                                       "/api/account/auth/login)")));
    EXPECT_FALSE(stored(c));
}

// A peer whose certificate no trusted authority signed is never talked to.
TEST(ServiceHttp, SelfSignedCertificateIsRefused) {
    testing::SelfSignedCertificate cert;
    ASSERT_TRUE(cert.ok());
    LoopbackServer tls(cert);
    std::atomic<int> handled{0};
    tls.server().Post(R"(/api/account/auth/.*)", [&](const httplib::Request&, httplib::Response& res) {
        ++handled;
        res.set_content("null", "application/json");
    });
    tls.server().Get("/api/account/sync", [&](const httplib::Request&, httplib::Response& res) {
        ++handled;
        res.set_content(R"({"accounts":[]})", "application/json");
    });
    const int port = tls.start();
    ASSERT_GT(port, 0);
    const std::string base = "https://127.0.0.1:" + std::to_string(port);

    // The server itself answers a client that skips verification.
    {
        httplib::SSLClient probe("127.0.0.1", port);
        probe.enable_server_certificate_verification(false);
        auto res = probe.Post("/api/account/auth/logout", "{}", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, "null");
    }
    handled = 0;

    Client c(base);
    EXPECT_EQ(login_command(c.auth(), kEmail, kPassword),
              Result<std::string>(
                  fail("NETWORK:无法连接岚帆账号服务：error sending request for url (" + base + "/api/account/auth/login)")));
    c.sign_in_fresh("user-0123456789abcdef");
    EXPECT_EQ(sync_accounts_command(c.auth()),
              Result<std::string>(fail("账号清单暂未同步：error sending request for url (" + base + "/api/account/sync)")));
    EXPECT_EQ(handled.load(), 0);
}

// A proxy on loopback that answers every request itself.
struct AnsweringProxy {
    LoopbackServer loopback;
    AnsweringProxy() {
        loopback.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("proxied " + req.target, "text/plain");
        });
        loopback.start();
    }
    std::string address() const { return http_base(loopback.port()); }
};

// The transport follows the shared NO_PROXY rules: a request that is not exempt reaches the
// proxy, an exempt one goes directly to an address where nothing answers.
TEST(ServiceHttp, NoProxyDecisionsOnTheWire) {
    AnsweringProxy proxy;
    ASSERT_GT(proxy.loopback.port(), 0);
    for (const auto& c : testing::no_proxy_cases()) {
        if (!c.on_wire) continue;
        MapEnvironment environment({{"HTTP_PROXY", proxy.address()}, {"NO_PROXY", c.no_proxy}});
        const auto reply = CurlTransport(environment).send({"GET", c.url, {}, std::nullopt});
        EXPECT_EQ(reply.has_value(), !c.exempt) << "NO_PROXY=\"" << c.no_proxy << "\" " << c.url;
    }
}

// Credentials in the proxy address, percent-decoded, answer a proxy that asks for them.
TEST(ServiceHttp, ProxyCredentialsFromTheAddress) {
    testing::BasicAuthProxy auth("us@er", "p:w");
    LoopbackServer proxy;
    proxy.server().Get(".*", auth.handler());
    ASSERT_GT(proxy.start(), 0);
    MapEnvironment environment({{"HTTP_PROXY", "http://us%40er:p%3Aw@127.0.0.1:" + std::to_string(proxy.port())}});
    const auto reply = CurlTransport(environment).send({"GET", "http://service.invalid/api/x", {}, std::nullopt});
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, 200);
    ASSERT_FALSE(auth.requests().empty());
    EXPECT_EQ(auth.requests().back(), auth.expected);
}

// A reply body longer than the transport's limit is not read to the end: it is a body error,
// with or without a Content-Length.
TEST(ServiceHttp, ReplyBodyOverTheLimitIsUnreadable) {
    constexpr std::size_t limit = 100'000;
    struct Case {
        std::size_t size;
        bool chunked;
    };
    const Case cases[] = {{0, false}, {limit, false}, {limit + 1, false}, {3 * limit, false},
                          {0, true},  {limit, true},  {limit + 1, true},  {3 * limit, true}};
    MapEnvironment environment;
    CurlTransport transport(environment, limit);
    for (const Case& c : cases) {
        LoopbackServer server;
        server.server().Get("/body", testing::sized_body(c.size, c.chunked));
        ASSERT_GT(server.start(), 0);
        const std::string url = http_base(server.port()) + "/body";
        SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : ""));
        const auto reply = transport.send({"GET", url, {}, std::nullopt});
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(reply->status, 200);
        if (c.size <= limit) {
            ASSERT_TRUE(reply->body.has_value()) << reply->body.error();
            EXPECT_EQ(reply->body->size(), c.size);
        } else {
            EXPECT_EQ(reply->body, Result<std::string>(fail("request or response body error for url (" + url + ")")));
        }
    }
}

// The system's transport reads bodies up to 64 MiB and no further; the commands then give the
// texts of an unreadable reply.
TEST(ServiceHttp, RepliesOver64MiBAreUnreadable) {
    constexpr std::size_t mib64 = std::size_t{64} << 20;
    LoopbackServer server;
    server.server().Post("/api/account/auth/login", testing::sized_body(mib64 + 1, false));
    server.server().Post("/api/account/auth/verify-email", testing::sized_body(mib64, true));
    server.server().Get("/api/account/sync", testing::sized_body(mib64 + 1, true));
    const int port = server.start();
    ASSERT_GT(port, 0);
    Client c(http_base(port));
    EXPECT_EQ(login_command(c.auth(), kEmail, kPassword),
              Result<std::string>(fail("SERVER:INVALID_RESPONSE:账号服务响应无效：request or response body error for url (" +
                                       http_base(port) + "/api/account/auth/login)")));
    // Exactly 64 MiB is read whole (and is no JSON).
    EXPECT_EQ(verify_email_command(c.auth(), kEmail, "123456"),
              Result<std::string>(fail("SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body")));
    c.sign_in_fresh("user-0123456789abcdef");
    EXPECT_EQ(sync_accounts_command(c.auth()),
              Result<std::string>(fail("账号同步响应无效：request or response body error for url (" + http_base(port) +
                                       "/api/account/sync)")));
}

}  // namespace
}  // namespace lanfan
