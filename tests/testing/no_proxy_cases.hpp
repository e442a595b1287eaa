#pragma once
// Which NO_PROXY lists exempt which request addresses from the proxy, as libcurl decides it: the
// table that both transports and the shared rule are held to. Every address has port 9, where
// nothing listens on loopback, and no name here resolves, so a request that is not proxied fails
// at once; rows whose direct route would leave the machine are for the rule alone.

#include <string>
#include <vector>

namespace lanfan::testing {

struct NoProxyCase {
    std::string no_proxy;
    std::string url;
    bool exempt;
    bool on_wire = true;  // whether a transport may try the request
};

inline std::vector<NoProxyCase> no_proxy_cases() {
    return {
        // Names: the name itself or a parent domain, with or without the leading dot.
        {"api.example.test", "http://api.example.test:9/", true},
        {"example.test", "http://api.example.test:9/", true},
        {".example.test", "http://api.example.test:9/", true},
        {".example.test", "http://example.test:9/", true},
        {"example.test", "http://notexample.test:9/", false},
        {"test", "http://example.test:9/", true},
        {"api.example.test", "http://example.test:9/", false},
        {"..example.test", "http://api.example.test:9/", false},
        {"example.test.", "http://api.example.test:9/", true},
        {"example.test..", "http://example.test:9/", false},
        {"example.test", "http://api.example.test.:9/", true},
        // Letter case does not count.
        {"EXAMPLE.Test", "http://api.example.test:9/", true},
        {"example.test", "http://API.Example.TEST:9/", true},
        // Separators: commas, spaces and tabs, in any number; nothing else.
        {"other.test, example.test", "http://api.example.test:9/", true},
        {"other.test,,\texample.test ", "http://api.example.test:9/", true},
        {"other.test example.test", "http://api.example.test:9/", true},
        {"other.test;example.test", "http://api.example.test:9/", false},
        {",", "http://example.test:9/", false},
        // "*" only as the whole list; no other wildcard.
        {"*", "http://api.example.test:9/", true},
        {"*", "http://127.0.0.1:9/", true},
        {" *", "http://example.test:9/", false},
        {"*,other.test", "http://example.test:9/", false},
        {"*.example.test", "http://api.example.test:9/", false},
        // An entry with a port matches nothing.
        {"api.example.test:9", "http://api.example.test:9/", false},
        {"127.0.0.1:9", "http://127.0.0.1:9/", false},
        // IPv4 addresses and ranges.
        {"127.0.0.1", "http://127.0.0.1:9/", true},
        {"127.0.0.0/8", "http://127.0.0.1:9/", true},
        {"127.0.0.0/8", "http://127.200.3.4:9/", true},
        {"127.0.0.0/8", "http://128.0.0.1:9/", false},
        {"127.0.0.0/16", "http://127.0.3.4:9/", true},
        {"127.0.0.0/16", "http://127.1.3.4:9/", false},
        {"127.0.0.0/8x", "http://127.1.2.3:9/", true},  // the length as C's atoi reads it
        {"127.0.0.0/-8", "http://127.1.2.3:9/", false},
        {"127.0.0.1/32", "http://127.0.0.1:9/", true},
        {"127.0.0.0/33", "http://127.0.0.1:9/", false},
        {"127.0.0.0/0", "http://127.0.0.1:9/", false},  // no length: the whole address
        {"127.0.0.0", "http://127.0.0.1:9/", false},
        {"0127.0.0.1", "http://127.0.0.1:9/", false},
        {"0.1", "http://127.0.0.1:9/", false},  // no suffix matching for addresses
        {"localhost", "http://127.0.0.1:9/", false},
        {"127.0.0.1", "http://localhost:9/", false},
        {"127.0.0.1", "http://127.1:9/", true},  // the address as the URL parser writes it
        // IPv6 addresses and ranges, compared as addresses.
        {"::1", "http://[::1]:9/", true},
        {"0:0::1", "http://[::1]:9/", true},
        {"[::1]", "http://[::1]:9/", false},
        {"::/0", "http://[::1]:9/", false},  // no length: the whole address, here ::
        {"::1/128", "http://[::1]:9/", true},
        {"::/127", "http://[::1]:9/", true},
        {"::/127", "http://[::2]:9/", false},
        {"fe80::/10", "http://[fe80::1]:9/", true, false},
        {"fe80::/10", "http://[febf::1]:9/", true, false},
        {"fe80::/10", "http://[fec0::1]:9/", false},
        {"FE80::1", "http://[fe80::1]:9/", true, false},
        {"::1/129", "http://[::1]:9/", false},
        {"::ffff:127.0.0.1", "http://[::ffff:127.0.0.1]:9/", true},
        {"127.0.0.1", "http://[::ffff:127.0.0.1]:9/", false},
        {"::ffff:127.0.0.1", "http://127.0.0.1:9/", false},
    };
}

}  // namespace lanfan::testing
