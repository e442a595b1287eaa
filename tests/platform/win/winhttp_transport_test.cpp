#include "platform/win/winhttp_transport.hpp"

#include <httplib.h>
#include <gtest/gtest.h>
// After httplib, which brings in winsock2.h before windows.h.
#include <winhttp.h>

#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/http_handlers.hpp"
#include "testing/no_proxy_cases.hpp"
#include "testing/refusing_port.hpp"

namespace lanfan {
namespace {

// A loopback server on a free port, answering on its own thread until the test ends.
class LoopbackServer {
public:
    LoopbackServer() {
        // One request per connection, so stopping never waits for an idle connection's time-out.
        server.set_keep_alive_max_count(1);
        port_ = server.bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0);
    }
    ~LoopbackServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void start() {
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // Stopping works only once the loop runs.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

    httplib::Server server;

private:
    int port_ = 0;
    std::thread thread_;
};

// Echoes the method, the request target, the Host, the X-Test header and the body.
void echo(const httplib::Request& request, httplib::Response& response) {
    response.status = request.path.ends_with("/missing") ? 404 : 200;
    response.set_content(request.method + " " + request.target + " " + request.get_header_value("Host") + " " +
                             request.get_header_value("X-Test") + " [" + request.body + "]",
                         "text/plain");
}

// Whether the echo shows a proxy request for the path on service.invalid (the whole address as
// target, with or without the default port).
bool proxied_to(const std::string& echoed, const std::string& path) {
    const std::string tail = path + " service.invalid  []";
    return echoed.ends_with(tail) && (echoed == "GET http://service.invalid" + tail ||
                                      echoed == "GET http://service.invalid:80" + tail);
}

class WinHttpTransportTest : public ::testing::Test {
protected:
    WinHttpTransportTest() {
        server.server.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/api/after-redirect?x=1", 302);
        });
        server.server.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/loop", 302);
        });
        server.server.Get(".*", echo);
        server.server.Post(".*", echo);
        server.server.Put(".*", echo);
        server.start();
    }
    LoopbackServer server;
    MapEnvironment environment;
};

TEST_F(WinHttpTransportTest, MethodsHeadersBodiesAndStatus) {
    WinHttpTransport transport(environment);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        HttpRequest request;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {{"GET", server.url("/api/me?a=b"), {{"X-Test", "1"}}, std::nullopt}, 200,
         "GET /api/me?a=b " + host + " 1 []"},
        {{"POST", server.url("/api/login"), {{"Content-Type", "application/json"}}, R"({"email":"岚帆@example.com"})"},
         200, "POST /api/login " + host + "  [{\"email\":\"岚帆@example.com\"}]"},
        {{"POST", server.url("/api/logout"), {}, std::nullopt}, 200, "POST /api/logout " + host + "  []"},
        {{"PUT", server.url("/api/account/sync"), {}, "[1,2]"}, 200, "PUT /api/account/sync " + host + "  [[1,2]]"},
        {{"GET", server.url("/missing"), {}, std::nullopt}, 404, "GET /missing " + host + "  []"},
        {{"GET", server.url("/moved"), {}, std::nullopt}, 200, "GET /api/after-redirect?x=1 " + host + "  []"},
    };
    for (const auto& c : cases) {
        const auto reply = transport.send(c.request);
        ASSERT_TRUE(reply.has_value()) << c.request.url << ": " << reply.error();
        EXPECT_EQ(reply->status, c.status) << c.request.url;
        ASSERT_TRUE(reply->body.has_value()) << c.request.url;
        EXPECT_EQ(*reply->body, c.body) << c.request.url;
    }
}

TEST_F(WinHttpTransportTest, NoServerIsASendingFailureNamingTheAddress) {
    const testing::RefusingPort refusing;
    ASSERT_GT(refusing.port(), 0);
    WinHttpTransport transport(environment);
    const std::string url = refusing.url() + "/api/auth/login";
    const auto reply = transport.send({"POST", url, {}, "{}"});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "error sending request for url (" + url + ")");
}

TEST_F(WinHttpTransportTest, ARedirectLoopIsARedirectFailure) {
    WinHttpTransport transport(environment);
    const auto reply = transport.send({"GET", server.url("/loop"), {}, std::nullopt});
    ASSERT_FALSE(reply.has_value()) << reply->status;
    EXPECT_EQ(reply.error(), "error following redirect for url (" + server.url("/loop") + ")");
}

TEST_F(WinHttpTransportTest, ProxiesFromTheEnvironment) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
    // The proxy receives the whole address of a plain HTTP request.
    MapEnvironment with_proxy({{"HTTP_PROXY", proxy}});
    const auto proxied = WinHttpTransport(with_proxy).send({"GET", "http://service.invalid/api/me", {}, std::nullopt});
    ASSERT_TRUE(proxied.has_value()) << proxied.error();
    EXPECT_TRUE(proxied_to(proxied->body.value(), "/api/me")) << proxied->body.value();

    // A host in NO_PROXY is asked directly (and here cannot be found).
    MapEnvironment bypassed({{"http_proxy", proxy}, {"NO_PROXY", "other.test, service.invalid"}});
    const auto direct = WinHttpTransport(bypassed).send({"GET", "http://service.invalid/api/me", {}, std::nullopt});
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error(), "error sending request for url (http://service.invalid/api/me)");

    // HTTPS_PROXY does not serve plain HTTP; ALL_PROXY serves both.
    MapEnvironment https_only({{"HTTPS_PROXY", proxy}});
    EXPECT_FALSE(WinHttpTransport(https_only).send({"GET", "http://service.invalid/x", {}, std::nullopt}).has_value());
    MapEnvironment all({{"ALL_PROXY", proxy}});
    const auto via_all = WinHttpTransport(all).send({"GET", "http://service.invalid/x", {}, std::nullopt});
    ASSERT_TRUE(via_all.has_value()) << via_all.error();
    EXPECT_TRUE(proxied_to(via_all->body.value(), "/x")) << via_all->body.value();
}

// The headers that libcurl sends on Linux: "Accept: */*" and no User-Agent.
TEST_F(WinHttpTransportTest, SendsTheSameHeadersAsLinux) {
    LoopbackServer recorder;
    std::mutex mutex;
    std::vector<httplib::Headers> seen;
    auto record = [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        seen.push_back(request.headers);
        response.set_content("null", "application/json");
    };
    recorder.server.Post(".*", record);
    recorder.server.Get(".*", record);
    recorder.start();
    WinHttpTransport transport(environment);
    ASSERT_TRUE(transport.send({"POST", recorder.url("/api/account/auth/login"), {{"Content-Type", "application/json"}},
                                "{}"}));
    ASSERT_TRUE(transport.send({"GET", recorder.url("/api/account/sync"), {{"Authorization", "Bearer t"}},
                                std::nullopt}));
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& headers : seen) {
        const auto accept = headers.equal_range("Accept");
        ASSERT_EQ(std::distance(accept.first, accept.second), 1);
        EXPECT_EQ(accept.first->second, "*/*");
        EXPECT_EQ(headers.count("User-Agent"), 0u);
    }
}

// No time-out of WinHTTP's own is left on a request (Wine does not enforce them: the values
// set are what can be shown).
TEST_F(WinHttpTransportTest, RequestsHaveNoTimeOuts) {
    std::vector<std::pair<DWORD, DWORD>> values;
    WinHttpTransport transport(environment, kMaxReplyBodyBytes, [&](void* handle) {
        for (const DWORD option : {WINHTTP_OPTION_RESOLVE_TIMEOUT, WINHTTP_OPTION_CONNECT_TIMEOUT,
                                   WINHTTP_OPTION_SEND_TIMEOUT, WINHTTP_OPTION_RECEIVE_TIMEOUT,
                                   WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT}) {
            DWORD value = 0;
            DWORD size = sizeof value;
            EXPECT_TRUE(::WinHttpQueryOption(handle, option, &value, &size)) << option;
            values.emplace_back(option, value);
        }
    });
    ASSERT_TRUE(transport.send({"GET", server.url("/api/me"), {}, std::nullopt}));
    ASSERT_EQ(values.size(), 5u);
    // WinHTTP reads both 0 and INFINITE as "wait as long as it takes" (Wine keeps some as 0).
    for (const auto& [option, value] : values) EXPECT_TRUE(value == 0 || value == INFINITE) << option << ": " << value;
}

// Credentials in the proxy address, percent-decoded, answer a proxy that asks for them.
TEST_F(WinHttpTransportTest, ProxyCredentialsFromTheAddress) {
    testing::BasicAuthProxy auth("us@er", "p:w");
    LoopbackServer proxy;
    proxy.server.Get(".*", auth.handler());
    proxy.server.Post(".*", auth.handler());
    proxy.start();
    MapEnvironment with_user({{"HTTP_PROXY", "http://us%40er:p%3Aw@127.0.0.1:" + std::to_string(proxy.port())}});
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        const std::optional<std::string> body =
            std::string(method) == "POST" ? std::optional<std::string>("{}") : std::nullopt;
        const auto reply = WinHttpTransport(with_user).send({method, "http://service.invalid/api/x", {}, body});
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(reply->status, 200);
        ASSERT_FALSE(auth.requests().empty());
        EXPECT_EQ(auth.requests().back(), auth.expected);
    }
    // Wrong credentials: the proxy's refusal is the reply.
    MapEnvironment wrong({{"HTTP_PROXY", "http://us%40er:nope@127.0.0.1:" + std::to_string(proxy.port())}});
    const auto refused = WinHttpTransport(wrong).send({"GET", "http://service.invalid/api/x", {}, std::nullopt});
    ASSERT_TRUE(refused.has_value()) << refused.error();
    EXPECT_EQ(refused->status, 407);
}

// The shared NO_PROXY rules decide: a request that is not exempt reaches the proxy, an exempt
// one goes directly to an address where nothing answers.
TEST_F(WinHttpTransportTest, NoProxyDecisionsOnTheWire) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
    for (const auto& c : testing::no_proxy_cases()) {
        if (!c.on_wire) continue;
        MapEnvironment with_proxy({{"HTTP_PROXY", proxy}, {"NO_PROXY", c.no_proxy}});
        const auto reply = WinHttpTransport(with_proxy).send({"GET", c.url, {}, std::nullopt});
        EXPECT_EQ(reply.has_value(), !c.exempt) << "NO_PROXY=\"" << c.no_proxy << "\" " << c.url;
    }
}

// A reply body longer than the limit is not read to the end: it is a body error, with or
// without a Content-Length; the default limit is 64 MiB.
TEST_F(WinHttpTransportTest, ReplyBodyOverTheLimitIsUnreadable) {
    constexpr std::size_t mib64 = std::size_t{64} << 20;
    struct Case {
        std::optional<std::size_t> limit;  // none: the transport's default
        std::size_t size;
        bool chunked;
    };
    const Case cases[] = {
        {100'000, 0, false},     {100'000, 100'000, false}, {100'000, 100'001, false}, {100'000, 300'000, false},
        {100'000, 0, true},      {100'000, 100'000, true},  {100'000, 100'001, true},  {100'000, 300'000, true},
        {std::nullopt, mib64, true}, {std::nullopt, mib64 + 1, false},
    };
    for (const Case& c : cases) {
        LoopbackServer body_server;
        body_server.server.Get("/body", testing::sized_body(c.size, c.chunked));
        body_server.start();
        const std::string url = body_server.url("/body");
        SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : ""));
        const auto reply = (c.limit ? WinHttpTransport(environment, *c.limit) : WinHttpTransport(environment))
                               .send({"GET", url, {}, std::nullopt});
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(reply->status, 200);
        if (c.size <= c.limit.value_or(mib64)) {
            ASSERT_TRUE(reply->body.has_value()) << reply->body.error();
            EXPECT_EQ(reply->body->size(), c.size);
        } else {
            EXPECT_EQ(reply->body, Result<std::string>(fail("request or response body error for url (" + url + ")")));
        }
    }
}

}  // namespace
}  // namespace lanfan
