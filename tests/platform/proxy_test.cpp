#include "platform/proxy.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testing/no_proxy_cases.hpp"

namespace lanfan {
namespace {

TEST(NoProxy, ExemptsTheHostsLibcurlExempts) {
    for (const auto& c : testing::no_proxy_cases()) {
        EXPECT_EQ(no_proxy_exempts(c.no_proxy, c.url), c.exempt) << "NO_PROXY=\"" << c.no_proxy << "\" " << c.url;
    }
}

TEST(NoProxy, DecidesTheProxyOfARequest) {
    struct Case {
        std::map<std::string, std::string, std::less<>> environment;
        std::string url;
        std::optional<std::string> proxy;
    };
    const Case cases[] = {
        {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.test"}}, "https://api.example.test/x",
         std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "127.0.0.0/8"}}, "https://127.0.0.1/x",
         std::nullopt},
        {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "other.test"}}, "https://api.example.test/x",
         "http://p:1"},
        {{{"HTTP_PROXY", "http://p:1"}}, "https://api.example.test/x", std::nullopt},
        {{{"ALL_PROXY", "http://p:2"}, {"NO_PROXY", ""}}, "http://api.example.test/x", "http://p:2"},
    };
    for (const auto& c : cases) EXPECT_EQ(request_proxy(MapEnvironment(c.environment), c.url), c.proxy) << c.url;
}

TEST(NoProxy, ProxyAddressParts) {
    struct Case {
        std::string proxy;
        std::optional<ProxyAddress> address;
    };
    const Case cases[] = {
        {"http://127.0.0.1:3128", ProxyAddress{"127.0.0.1", 3128, "", ""}},
        {"http://127.0.0.1:3128/", ProxyAddress{"127.0.0.1", 3128, "", ""}},
        {"proxy.test", ProxyAddress{"proxy.test", 1080, "", ""}},
        {"http://user:pw@proxy.test:8080", ProxyAddress{"proxy.test", 8080, "user", "pw"}},
        {"http://us%40er:p%3Aw%25@proxy.test:8080", ProxyAddress{"proxy.test", 8080, "us@er", "p:w%"}},
        {"http://%E5%B2%9A:a:b@proxy.test:1", ProxyAddress{"proxy.test", 1, "岚", "a:b"}},
        {"http://user@proxy.test:1", ProxyAddress{"proxy.test", 1, "user", ""}},
        {"http://[::1]:8080", ProxyAddress{"[::1]", 8080, "", ""}},
        {"http://[::1]", ProxyAddress{"[::1]", 1080, "", ""}},
        {"http://proxy.test:port", std::nullopt},
        {"http://proxy.test:65536", std::nullopt},
        {"http://user:pw@", std::nullopt},
        {"http://a@b:c@proxy.test:1", std::nullopt},  // an "@" in the credentials must be encoded
    };
    for (const auto& c : cases) {
        const auto address = parse_proxy_address(c.proxy);
        ASSERT_EQ(address.has_value(), c.address.has_value()) << c.proxy;
        if (!address) continue;
        EXPECT_EQ(address->host, c.address->host) << c.proxy;
        EXPECT_EQ(address->port, c.address->port) << c.proxy;
        EXPECT_EQ(address->user, c.address->user) << c.proxy;
        EXPECT_EQ(address->password, c.address->password) << c.proxy;
    }
}

}  // namespace
}  // namespace lanfan
