#include <gtest/gtest.h>

#include <string>

#include "json/record.hpp"

// Records shaped like the service records that use the machinery: nested records in both forms,
// optional fields that the array form still requires, optional nested records, booleans, lists.
namespace lanfan::json::testing {

struct User {
    std::string id;
    std::string email;
    std::string plan;
    friend bool operator==(const User&, const User&) = default;
};

struct Device {
    std::string id;
    std::string name;
    friend bool operator==(const Device&, const Device&) = default;
};

struct Reply {
    User user;
    Device device;
    std::string access_token;
    std::uint64_t expires_at = 0;
    friend bool operator==(const Reply&, const Reply&) = default;
};

struct Generic {
    std::optional<std::string> message;
    std::optional<std::string> dev_code;
};

struct Registration {
    bool verification_required = false;
    std::optional<std::string> dev_code;
};

struct ErrorDetail {
    std::string code;
    std::string message;
};

struct ErrorBody {
    std::optional<ErrorDetail> error;
};

struct Listing {
    std::vector<User> users;
    std::optional<std::uint64_t> total;
    Value extra;
};

}  // namespace lanfan::json::testing

namespace T = lanfan::json::testing;

template <>
struct lanfan::json::Record<T::User> {
    static constexpr std::string_view name = "User";
    static constexpr std::array fields = {field<&T::User::id>("id"), field<&T::User::email>("email"),
                                          field<&T::User::plan>("plan")};
};
template <>
struct lanfan::json::Record<T::Device> {
    static constexpr std::string_view name = "Device";
    static constexpr std::array fields = {field<&T::Device::id>("id"), field<&T::Device::name>("name")};
};
template <>
struct lanfan::json::Record<T::Reply> {
    static constexpr std::string_view name = "Reply";
    static constexpr std::array fields = {field<&T::Reply::user>("user"), field<&T::Reply::device>("device"),
                                          field<&T::Reply::access_token>("accessToken"),
                                          field<&T::Reply::expires_at>("expiresAt")};
};
template <>
struct lanfan::json::Record<T::Generic> {
    static constexpr std::string_view name = "Generic";
    static constexpr std::array fields = {field<&T::Generic::message>("message", Presence::optional),
                                          field<&T::Generic::dev_code>("devCode", Presence::optional)};
};
template <>
struct lanfan::json::Record<T::Registration> {
    static constexpr std::string_view name = "Registration";
    static constexpr std::array fields = {
        field<&T::Registration::verification_required>("verificationRequired"),
        field<&T::Registration::dev_code>("devCode", Presence::optional)};
};
template <>
struct lanfan::json::Record<T::ErrorDetail> {
    static constexpr std::string_view name = "ErrorDetail";
    static constexpr std::array fields = {field<&T::ErrorDetail::code>("code"),
                                          field<&T::ErrorDetail::message>("message")};
};
template <>
struct lanfan::json::Record<T::ErrorBody> {
    static constexpr std::string_view name = "ErrorBody";
    static constexpr std::array fields = {field<&T::ErrorBody::error>("error", Presence::optional)};
};
template <>
struct lanfan::json::Record<T::Listing> {
    static constexpr std::string_view name = "Listing";
    static constexpr std::array fields = {field<&T::Listing::users>("users"),
                                          field<&T::Listing::total>("total", Presence::optional),
                                          field<&T::Listing::extra>("extra", Presence::defaulted)};
};

namespace lanfan::json {
namespace {

using testing::Device;
using testing::ErrorBody;
using testing::Generic;
using testing::Listing;
using testing::Registration;
using testing::Reply;
using testing::User;

template <class R>
std::string outcome(std::string_view text) {
    auto r = decode_text<R>(text);
    return r ? "ok" : r.error().text();
}

TEST(JsonRecord, NestedRecordsInObjectAndArrayForms) {
    const Reply expected{{"u1", "a@b.c", "free"}, {"d1", "desk"}, "tok", 18446744073709551615ULL};
    const std::string_view texts[] = {
        R"({"expiresAt":18446744073709551615,"device":{"name":"desk","id":"d1"},"accessToken":"tok",
            "user":{"id":"u1","email":"a@b.c","plan":"free","extra":[{"x":1}]}})",
        R"([["u1","a@b.c","free"],["d1","desk"],"tok",18446744073709551615])",
        " \r\n\t[ [\"u1\" , \"a@b.c\",\"free\"] ,{\"id\":\"d1\",\"name\":\"desk\"},\"tok\",18446744073709551615 ]\n",
    };
    for (std::string_view text : texts) {
        auto reply = decode_text<Reply>(text);
        ASSERT_TRUE(reply) << text << ": " << reply.error().text();
        EXPECT_EQ(*reply, expected);
    }
    auto empty_texts = decode_text<Reply>(R"({"user":["","",""],"device":["",""],"accessToken":"","expiresAt":0})");
    ASSERT_TRUE(empty_texts) << empty_texts.error().text();
    EXPECT_EQ(empty_texts->access_token, "");
}

TEST(JsonRecord, ReadingFailures) {
    const std::pair<std::string, std::string> reply_cases[] = {
        {R"([["u","e","p"],["d","n"],"t"])", "invalid length 3, expected struct Reply with 4 elements at line 1 column 29"},
        {R"([["u","e","p"],["d","n"],"t",1,2])", "trailing characters at line 1 column 32"},
        {R"([["u","e"],["d","n"],"t",1])", "invalid length 2, expected struct User with 3 elements at line 1 column 10"},
        {R"({"device":["d","n"],"accessToken":"t"})", "missing field `user` at line 1 column 38"},
        {R"({"user":["u","e","p"],"device":["d","n"],"AccessToken":"t","access_token":"t","expiresAt":1})",
         "missing field `accessToken` at line 1 column 92"},
        {R"({"user":"u"})", "invalid type: string \"u\", expected struct User at line 1 column 11"},
        {R"({"user":{"id":"u","email":"e","plan":"p","id":"x"}})", "duplicate field `id` at line 1 column 45"},
        {R"({"expiresAt":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 16"},
        {R"({"expiresAt":1.2e1})", "invalid type: floating point `12.0`, expected u64 at line 1 column 18"},
        {R"({"expiresAt":"12"})", "invalid type: string \"12\", expected u64 at line 1 column 17"},
        {R"({"expiresAt":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 15"},
        {R"({"expiresAt":true})", "invalid type: boolean `true`, expected u64 at line 1 column 17"},
        {R"({"expiresAt":})", "expected value at line 1 column 14"},
        {"5", "invalid type: integer `5`, expected struct Reply at line 1 column 1"},
        {"{} {}", "missing field `user` at line 1 column 2"},
        {"[]x", "invalid length 0, expected struct Reply with 4 elements at line 1 column 2"},
    };
    for (const auto& [text, expected] : reply_cases) EXPECT_EQ(outcome<Reply>(text), expected) << text;

    const std::pair<std::string, std::string> other_cases[] = {
        {R"(["m"])", "invalid length 1, expected struct Generic with 2 elements at line 1 column 5"},
        {R"({"message":5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
        {R"([])", "invalid length 0, expected struct ErrorBody with 1 element at line 1 column 2"},
        {R"({"error":"x"})", "invalid type: string \"x\", expected struct ErrorDetail at line 1 column 12"},
        {R"({"error":{"code":"c"}})", "missing field `message` at line 1 column 21"},
        {R"({"error":null,"error":{"code":"c","message":"m"}})", "duplicate field `error` at line 1 column 21"},
        {R"({})", "missing field `verificationRequired` at line 1 column 2"},
        {R"({"verificationRequired":"yes"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 29"},
        {R"({"users":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
        {R"({"users":[{"id":"a"}]})", "missing field `email` at line 1 column 20"},
        {R"({"users":[],"extra":[1,)", "EOF while parsing a value at line 1 column 23"},
    };
    EXPECT_EQ(outcome<Generic>(other_cases[0].first), other_cases[0].second);
    EXPECT_EQ(outcome<Generic>(other_cases[1].first), other_cases[1].second);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(outcome<ErrorBody>(other_cases[i].first), other_cases[i].second);
    for (int i = 6; i < 8; ++i) EXPECT_EQ(outcome<Registration>(other_cases[i].first), other_cases[i].second);
    for (int i = 8; i < 11; ++i) EXPECT_EQ(outcome<Listing>(other_cases[i].first), other_cases[i].second);
}

// Unknown members are read over for their syntax only, as a skipped value: any depth, no UTF-8
// check of skipped strings, but escapes, numbers and brackets must be well-formed.
TEST(JsonRecord, UnknownMembersAreReadOver) {
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const std::string ok_cases[] = {
        R"({"skip":{"a":[1,-2.5e-3,true,false,null,"\u12ab\n"]},"verificationRequired":false})",
        R"({"skip":"\uDC00 lone surrogate","verificationRequired":false})",
        "{\"skip\":\"\xff\xfe\",\"verificationRequired\":false}",
        R"({"skip":)" + deep + R"(,"verificationRequired":false})",
    };
    for (const std::string& text : ok_cases) EXPECT_EQ(outcome<Registration>(text), "ok") << text.substr(0, 80);

    const std::pair<std::string, std::string> failures[] = {
        {R"({"skip":"\q"})", "invalid escape at line 1 column 11"},
        {R"({"skip":01})", "invalid number at line 1 column 10"},
        {R"({"skip":1.})", "invalid number at line 1 column 11"},
        {R"({"skip":[1 2]})", "expected `,` or `]` at line 1 column 12"},
        {R"({"skip":{"a" 1}})", "expected `:` at line 1 column 14"},
        {R"({"skip":{1:1}})", "key must be a string at line 1 column 10"},
        {R"({"skip":[}})", "expected value at line 1 column 10"},
        {"{\"skip\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
        {"{\"\xff\":1}", "invalid unicode code point at line 1 column 4"},
    };
    for (const auto& [text, expected] : failures) EXPECT_EQ(outcome<Registration>(text), expected) << text;
}

TEST(JsonRecord, NestingLimitCountsRecordsAndValues) {
    // The record takes one level, so its value member may nest 126 more.
    const std::string head = R"({"users":[],"extra":)";
    EXPECT_EQ(outcome<Listing>(head + std::string(126, '[') + std::string(126, ']') + "}"), "ok");
    EXPECT_EQ(outcome<Listing>(head + std::string(100000, '[')),
              "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 127));
}

TEST(JsonRecord, OptionalAndDefaultedFields) {
    auto generic = decode_text<Generic>("{}");
    ASSERT_TRUE(generic);
    EXPECT_FALSE(generic->message);
    EXPECT_FALSE(generic->dev_code);
    auto both_null = decode_text<Generic>("[null,\"123456\"]");
    ASSERT_TRUE(both_null);
    EXPECT_FALSE(both_null->message);
    EXPECT_EQ(both_null->dev_code, "123456");

    for (std::string_view text : {"{}", "{\"error\":null}", "[null]"}) {
        auto body = decode_text<ErrorBody>(text);
        ASSERT_TRUE(body) << text;
        EXPECT_FALSE(body->error) << text;
    }
    auto detail = decode_text<ErrorBody>(R"({"error":["CODE","msg"]})");
    ASSERT_TRUE(detail && detail->error);
    EXPECT_EQ(detail->error->code, "CODE");

    auto registration = decode_text<Registration>(R"({"verificationRequired":true})");
    ASSERT_TRUE(registration);
    EXPECT_TRUE(registration->verification_required);
    EXPECT_FALSE(registration->dev_code);

    auto listing = decode_text<Listing>(R"({"users":[["a","b","c"],{"id":"d","email":"e","plan":"f"}],"total":null})");
    ASSERT_TRUE(listing) << listing.error().text();
    ASSERT_EQ(listing->users.size(), 2u);
    EXPECT_EQ(listing->users[1].plan, "f");
    EXPECT_FALSE(listing->total);
    EXPECT_TRUE(listing->extra.is_null());
    auto short_listing = decode_text<Listing>(R"([[],7])");
    ASSERT_TRUE(short_listing) << short_listing.error().text();
    EXPECT_EQ(short_listing->total, 7u);
}

TEST(JsonRecord, WrittenForms) {
    Listing listing;
    listing.users = {{"a", "b\"c", "d"}, {"e", "f", "g"}};
    listing.extra = Value(Object{{"z", Value(1)}, {"a", Value(Array{Value(true), Value()})}});

    std::string compact;
    encode(compact, listing);
    EXPECT_EQ(compact,
              R"({"users":[{"id":"a","email":"b\"c","plan":"d"},{"id":"e","email":"f","plan":"g"}],"total":null,)"
              R"("extra":{"a":[true,null],"z":1}})");

    std::string pretty;
    encode_pretty(pretty, listing);
    EXPECT_EQ(pretty,
              "{\n"
              "  \"users\": [\n"
              "    {\n"
              "      \"id\": \"a\",\n"
              "      \"email\": \"b\\\"c\",\n"
              "      \"plan\": \"d\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"e\",\n"
              "      \"email\": \"f\",\n"
              "      \"plan\": \"g\"\n"
              "    }\n"
              "  ],\n"
              "  \"total\": null,\n"
              "  \"extra\": {\n"
              "    \"a\": [\n"
              "      true,\n"
              "      null\n"
              "    ],\n"
              "    \"z\": 1\n"
              "  }\n"
              "}");

    EXPECT_EQ(to_compact(to_value(listing)),
              R"({"extra":{"a":[true,null],"z":1},"total":null,"users":[{"email":"b\"c","id":"a","plan":"d"},)"
              R"({"email":"f","id":"e","plan":"g"}]})");

    for (const std::string& text : {compact, pretty}) {
        auto back = decode_text<Listing>(text);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(back->users, listing.users);
        EXPECT_EQ(back->extra, listing.extra);
    }

    Registration registration{true, std::nullopt};
    std::string out;
    encode(out, registration);
    EXPECT_EQ(out, R"({"verificationRequired":true,"devCode":null})");
}

}  // namespace
}  // namespace lanfan::json
