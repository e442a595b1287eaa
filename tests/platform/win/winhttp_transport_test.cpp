#include "platform/win/winhttp_transport.hpp"

#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    int closed_port = 0;
    {
        LoopbackServer gone;  // started and stopped: its port is closed again
        gone.start();
        closed_port = gone.port();
    }
    WinHttpTransport transport(environment);
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/api/auth/login";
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

}  // namespace
}  // namespace lanfan
