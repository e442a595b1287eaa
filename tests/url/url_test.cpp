// URL parser behaviour beyond the conformance data: what callers read from a parsed URL,
// reparsing the serialisation, and hostile input.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "url/url.hpp"

namespace {

using lanfan::url::parse;

// What the custom-address check of the account commands reads: scheme, host presence,
// credentials, and the serialisation it stores.
TEST(Url, CustomAddressFacts) {
    struct Case {
        const char* input;
        const char* href;  // nullptr: does not parse
        bool https_with_host_no_credentials;
    };
    const Case cases[] = {
        {"HTTPS://Example.COM", "https://example.com/", true},
        {"https://example.com:443/a/./b/../c?x=1#f", "https://example.com/a/c?x=1#f", true},
        {"https://example.com:8443", "https://example.com:8443/", true},
        {"https://\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD/\xE8\xB7\xAF\xE5\xBE\x84",
         "https://xn--fsqu00a.xn--fiqs8s/%E8%B7%AF%E5%BE%84", true},
        {"https://user@example.com", "https://user@example.com/", false},
        {"https://:secret@example.com", "https://:secret@example.com/", false},
        {"http://example.com", "http://example.com/", false},
        {"https:example.com", "https://example.com/", true},
        {"https://", nullptr, false},
        {"https://exa mple.com", nullptr, false},
        {"https://example.com:65536", nullptr, false},
        {"not a url", nullptr, false},
        {"", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = parse(c.input);
        if (c.href == nullptr) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), c.href);
        bool accepted = url->scheme() == "https" && url->has_host() && url->username().empty() &&
                        url->password().empty();
        EXPECT_EQ(accepted, c.https_with_host_no_credentials);
    }
}

// Absent and empty query and fragment differ in the serialisation, not in the getters.
TEST(Url, AbsentAndEmptyParts) {
    auto bare = parse("https://h/p");
    auto empty = parse("https://h/p?#");
    ASSERT_TRUE(bare && empty);
    EXPECT_FALSE(bare->query().has_value());
    EXPECT_FALSE(bare->fragment().has_value());
    EXPECT_EQ(empty->query(), std::optional<std::string_view>(""));
    EXPECT_EQ(empty->fragment(), std::optional<std::string_view>(""));
    EXPECT_EQ(empty->search(), "");
    EXPECT_EQ(empty->hash(), "");
    EXPECT_EQ(empty->href(), "https://h/p?#");
    EXPECT_EQ(bare->port_number(), std::nullopt);
    EXPECT_EQ(parse("https://h:8080")->port_number(), std::optional<std::uint16_t>(8080));
    auto mail = parse("mailto:someone@example.com");
    ASSERT_TRUE(mail);
    EXPECT_TRUE(mail->has_opaque_path());
    EXPECT_FALSE(mail->has_host());
    EXPECT_EQ(mail->pathname(), "someone@example.com");
}

// Invalid UTF-8 is read as U+FFFD, as a browser reads it; in a host it is refused.
TEST(Url, InvalidUtf8) {
    auto url = parse("https://h/a\xFF" "b\xE4\xBD?\xC0\x80");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://h/a%EF%BF%BDb%EF%BF%BD?%EF%BF%BD%EF%BF%BD");
    EXPECT_FALSE(parse("https://ex\xFF" "ample.com/"));
    EXPECT_FALSE(parse("https://ex%FFample.com/"));
}

// Reparsing a serialisation gives the same serialisation, including the URLs whose
// serialisation needs care ("/." before a path that would read as a host, drive letters,
// IPv6 compression, opaque paths with spaces).
TEST(Url, SerialisationReparsesToItself) {
    const char* inputs[] = {
        "web+demo:/.//not-a-host/",
        "web+demo://h/..//x",
        "sc:/..//x",
        "file:///C|/a/../../b",
        "file://localhost/C:/x",
        "http://[0:0:0:0:0:ffff:1.2.3.4]:80/",
        "http://0x7f.1/",
        "http://%30%78%37%66.1/",
        "sc:a b ?c d#e f",
        "https://a@b@c:d@e/",
        "https://\xE2\x98\x83.net/",
        "https://-x.\xC3\x9F/",
        "foo://host/%2e%2E/x",
        "https://h/a%2e%2E/b",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        auto first = parse(input);
        ASSERT_TRUE(first.has_value());
        auto second = parse(first->href());
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->href(), first->href());
    }
}

// Relative references resolve against a base; a base with an opaque path only takes a
// fragment.
TEST(Url, RelativeAgainstBase) {
    auto base = parse("https://u:p@example.com:8443/a/b/c?q#f");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"d", "https://u:p@example.com:8443/a/b/d"},
        {"../../../../d", "https://u:p@example.com:8443/d"},
        {"?x", "https://u:p@example.com:8443/a/b/c?x"},
        {"#g", "https://u:p@example.com:8443/a/b/c?q#g"},
        {"", "https://u:p@example.com:8443/a/b/c?q"},
        {"//other/x", "https://other/x"},
        {"\\\\other\\x", "https://other/x"},
        {"https:x", "https://u:p@example.com:8443/a/b/x"},
    };
    for (const auto& [input, href] : cases) {
        SCOPED_TRACE(input);
        auto url = parse(input, &*base);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->href(), href);
    }
    auto opaque = parse("mailto:x@y");
    EXPECT_FALSE(parse("z", &*opaque));
    EXPECT_EQ(parse("#z", &*opaque)->href(), "mailto:x@y#z");
}

// Hostile inputs finish, and the result grows only with the input.
TEST(Url, HostileInputs) {
    const std::size_t n = 200000;
    std::string deep = "https://h";
    for (std::size_t i = 0; i < n / 2; ++i) deep += "/a";
    auto url = parse(deep);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname().size(), n);

    std::string climbing = "https://h/";
    for (std::size_t i = 0; i < n / 3; ++i) climbing += "../";
    EXPECT_EQ(parse(climbing)->href(), "https://h/");

    std::string dots = "https://" + std::string(n, '.') + "/";
    auto many_dots = parse(dots);
    ASSERT_TRUE(many_dots);
    EXPECT_EQ(many_dots->hostname().size(), n);

    std::string encoded = "https://h/" + std::string(n, '\x7F');
    EXPECT_EQ(parse(encoded)->pathname().size(), 1 + 3 * n);

    std::string long_label = "https://" + std::string(n, 'a') + ".com/";
    EXPECT_TRUE(parse(long_label));

    // Long Unicode and Punycode labels are refused rather than handed on.
    std::string unicode_label = "https://";
    for (std::size_t i = 0; i < n / 3; ++i) unicode_label += "\xC3\xA9";
    EXPECT_FALSE(parse(unicode_label));
    EXPECT_FALSE(parse("https://xn--" + std::string(n, 'a') + "/"));

    EXPECT_FALSE(parse("http://1." + std::string(n, '9') + "/"));
    EXPECT_FALSE(parse("http://[" + std::string(n, ':') + "]/"));
    EXPECT_FALSE(parse("https://h:" + std::string(n, '9') + "/"));
    EXPECT_EQ(parse("https://h:" + std::string(n, '0') + "443/")->href(), "https://h/");
    EXPECT_FALSE(parse(std::string(n, '@')));
    EXPECT_TRUE(parse("https://" + std::string(n, '@') + "h/"));
}

TEST(Url, DomainToAscii) {
    const std::pair<const char*, const char*> cases[] = {
        {"EXAMPLE.com", "example.com"},
        {"B\xC3\xBC" "cher.de", "xn--bcher-kva.de"},
        {"\xF0\x9F\x92\xA9.la", "xn--ls8h.la"},                 // emoji: UTS #46 allows it
        {"faß.de", "xn--fa-hia.de"},                            // non-transitional
        {"\xE4\xBE\x8B\xE5\xAD\x90\xE3\x80\x82\xE4\xB8\xAD\xE5\x9B\xBD", "xn--fsqu00a.xn--fiqs8s"},  // ideographic stop
        {"xn--zca", "xn--zca"},
    };
    for (const auto& [input, want] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(lanfan::url::domain_to_ascii(input), std::optional<std::string>(want));
    }
    for (const char* bad : {"", "a%b", "xn--", "xn--a", "xn--abc-", "a\xE2\x80\x8D" "b", "\xEF\xBF\xBD"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(lanfan::url::domain_to_ascii(bad), std::nullopt);
    }
}

// Labels are checked in the form the mapping gives them: an ignored code point can turn a
// label into an "xn--" label, which must then be valid Punycode of a non-ASCII label. Label
// length is not limited (no DNS length check), and the address keeps parsing to itself.
TEST(Url, IdnaLabelsAfterMapping) {
    const std::string e63 = [] {
        std::string s;
        for (int i = 0; i < 63; ++i) s += "\xC3\xA9";
        return s;
    }();
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"xn-\xC2\xAD-", std::nullopt},                          // soft hyphen leaves "xn--"
        {"xn-\xCD\x8F-", std::nullopt},                          // combining grapheme joiner
        {"\xC2\xAD" "xn--", std::nullopt},
        {"a.xn-\xC2\xAD-.b", std::nullopt},
        {"xn-\xC2\xAD-a", std::nullopt},                         // decodes to ASCII only
        {"x\xC2\xADn--ls8h", "xn--ls8h"},                        // becomes a valid A-label
        {"XN\xC2\xAD--ZCA", "xn--zca"},
        {"xn\xEF\xBC\x8D-zca", "xn--zca"},                       // full-width hyphen
        {e63 + ".com", "xn--9c" + std::string(63, 'a') + ".com"},  // 69-byte label
        {std::string(70, 'a') + "\xC3\xA9.com", "xn--" + std::string(70, 'a') + "-9eg.com"},
    };
    for (const auto& [host, want] : cases) {
        SCOPED_TRACE(host);
        auto url = parse("https://" + host + "/");
        if (!want) {
            EXPECT_FALSE(url) << url->href();
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(url->hostname(), *want);
        auto again = parse(url->href());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->href(), url->href());
    }
}

// In a domain with a right-to-left label, letter-digit-hyphen labels need not obey the Bidi
// rule, except one that starts with a digit right after a right-to-left label; other labels
// obey it.
TEST(Url, BidiDomainNames) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"1.\xD9\x8A", "1.xn--mhb"},
        {"a-.\xD9\x8A.b1", "a-.xn--mhb.b1"},
        {"\xD9\x8A.1x", std::nullopt},               // digit first, right after the RTL label
        {"\xD9\x8A.a.1x", "xn--mhb.a.1x"},
        {"a!.\xD9\x8A", std::nullopt},               // not LDH: ends with an ON character
        {"a!.b", "a!.b"},                            // no Bidi domain name
        {"1\xC3\xA9.\xD9\x8A", std::nullopt},        // non-ASCII label starting with a digit
        {"\xD9\x8A" "a", std::nullopt},              // RTL label holding an L character
        {"xn--mhb.1x", std::nullopt},                // the same through Punycode
    };
    for (const auto& [host, want] : cases) {
        SCOPED_TRACE(host);
        EXPECT_EQ(lanfan::url::domain_to_ascii(host), want);
    }
}

// Punycode longer than 1,024 characters is refused, by the same bound whether the label is
// written or read, so whatever an address's host becomes parses again.
TEST(Url, PunycodeBoundHoldsBothWays) {
    const std::pair<std::size_t, bool> cases[] = {{1000, true}, {1019, true}, {1020, false}, {1023, false}};
    for (const auto& [letters, accepted] : cases) {
        SCOPED_TRACE(letters);
        auto url = parse("https://" + std::string(letters, 'a') + "\xC3\xA9.com/");
        ASSERT_EQ(url.has_value(), accepted);
        if (!accepted) continue;
        auto again = parse(url->href());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->href(), url->href());
        EXPECT_EQ(url->hostname().size(), 4 + letters + 5 + 4);  // "xn--", "-" and 4 digits, ".com"
    }
}

}  // namespace
