// Reading and writing the session and service records, and the reply bodies for the page.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "auth/records.hpp"
#include "auth/replies.hpp"
#include "json/reader.hpp"

namespace lanfan {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

StoredSession sample_session() {
    StoredSession s;
    s.user = {"user-0001", "a@example.com", "pro"};
    s.device_id = "dev-9";
    s.device_name = "书房电脑";
    s.access_token = "at";
    s.refresh_token = "rt";
    s.access_expires_at = 100;
    s.refresh_expires_at = 200;
    s.offline_until = 300;
    return s;
}

constexpr std::string_view kSampleText =
    R"({"user":{"id":"user-0001","email":"a@example.com","plan":"pro"},"deviceId":"dev-9",)"
    R"("deviceName":"书房电脑","accessToken":"at","refreshToken":"rt","accessExpiresAt":100,)"
    R"("refreshExpiresAt":200,"offlineUntil":300})";

// The sample text with the member `key` given a different raw value.
std::string sample_with(std::string_view key, std::string_view raw_value) {
    std::string text(kSampleText);
    const std::string quoted = "\"" + std::string(key) + "\":";
    const std::size_t start = text.find(quoted) + quoted.size();
    std::size_t end = start;
    int depth = 0;
    bool in_string = false;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (in_string) {
            if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) break;
    }
    text.replace(start, end - start, raw_value);
    return text;
}

std::string description_of(const json::Expected<StoredSession>& r) {
    return r ? std::string("(read)") : r.error().description;
}

TEST(StoredSessionText, WritesEightKeysInOrderAndReadsBackEqual) {
    const StoredSession session = sample_session();
    EXPECT_EQ(serialize_stored_session(session), kSampleText);

    auto back = deserialize_stored_session(kSampleText);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, session);
}

TEST(StoredSessionText, EscapesOnlyWhatJsonRequiresAndRoundTripsAnyText) {
    StoredSession session = sample_session();
    session.user.email = "q\"b\\s\nl\x01/é😀";
    session.access_token = "";  // empty texts are texts like any other
    session.refresh_token = "  kept as is  ";
    session.offline_until = kMax;
    session.access_expires_at = 0;
    const std::string text = serialize_stored_session(session);
    EXPECT_NE(text.find(R"("email":"q\"b\\s\nl\u0001/é😀")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("offlineUntil":18446744073709551615})"), std::string::npos) << text;

    auto back = deserialize_stored_session(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, session);
}

TEST(StoredSessionText, UnknownMembersAreSkippedAndNotWrittenBack) {
    std::string text(kSampleText);
    text.insert(1, R"("extra":[{"a":[1,{"b":null}],"c":"d"}],"plan":7,)");
    text.insert(text.size() - 1, R"(,"z":{"nested":{"deep":[true,false]}})");
    auto read = deserialize_stored_session("  \n" + text + "\t\r\n");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, sample_session());
    EXPECT_EQ(serialize_stored_session(*read), kSampleText);
}

TEST(StoredSessionText, MembersInAnyOrder) {
    const std::string text =
        R"({"offlineUntil":300,"refreshExpiresAt":200,"accessExpiresAt":100,"refreshToken":"rt","accessToken":"at",)"
        R"("deviceName":"书房电脑","deviceId":"dev-9","user":{"plan":"pro","email":"a@example.com","id":"user-0001"}})";
    auto read = deserialize_stored_session(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, sample_session());
}

TEST(StoredSessionText, KeyMatchingIsExact) {
    for (std::string_view spelling : {"AccessToken", "access_token", "accesstoken", "accessToken "}) {
        std::string text(kSampleText);
        text.replace(text.find("accessToken"), 11, spelling);
        EXPECT_EQ(description_of(deserialize_stored_session(text)), "missing field `accessToken`") << spelling;
    }
    // An escaped key is compared after decoding.
    std::string escaped(kSampleText);
    escaped.replace(escaped.find("accessToken"), 11, R"(access\u0054oken)");
    EXPECT_TRUE(deserialize_stored_session(escaped));
}

TEST(StoredSessionText, FirstMissingFieldInDeclarationOrder) {
    EXPECT_EQ(description_of(deserialize_stored_session(
                  R"({"deviceId":"d","deviceName":"n","accessToken":"a","refreshToken":"r",)"
                  R"("accessExpiresAt":1,"refreshExpiresAt":2})")),
              "missing field `user`");
    EXPECT_EQ(description_of(deserialize_stored_session("{}")), "missing field `user`");
    EXPECT_EQ(description_of(deserialize_stored_session(sample_with("user", R"({"id":"i","plan":"p"})"))),
              "missing field `email`");
}

TEST(StoredSessionText, DuplicateKeysFailEvenAfterNull) {
    std::string twice(kSampleText);
    twice.insert(1, R"("accessToken":"first",)");
    EXPECT_EQ(description_of(deserialize_stored_session(twice)), "duplicate field `accessToken`");

    // An optional member given as null counts as given.
    auto after_null = deserialize_generic_reply(R"({"message":null,"devCode":"1","message":"m"})");
    ASSERT_FALSE(after_null);
    EXPECT_EQ(after_null.error().description, "duplicate field `message`");

    // Unknown keys may repeat: they are skipped.
    std::string unknown(kSampleText);
    unknown.insert(1, R"("x":1,"x":2,)");
    EXPECT_TRUE(deserialize_stored_session(unknown));
}

TEST(StoredSessionText, TimeValues) {
    struct Case {
        std::string_view raw;
        std::optional<std::uint64_t> value;  // none: must fail
        std::string_view description;
    };
    const Case cases[] = {
        {"0", 0, ""},
        {"18446744073709551615", kMax, ""},
        {"18446744073709551616", std::nullopt, "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {"\"12\"", std::nullopt, "invalid type: string \"12\", expected u64"},
        {"12.0", std::nullopt, "invalid type: floating point `12.0`, expected u64"},
        {"1.2e1", std::nullopt, "invalid type: floating point `12.0`, expected u64"},
        {"1e2", std::nullopt, "invalid type: floating point `100.0`, expected u64"},
        {"-1", std::nullopt, "invalid value: integer `-1`, expected u64"},
        {"-0", 0, ""},
        {"null", std::nullopt, "invalid type: null, expected u64"},
        {"true", std::nullopt, "invalid type: boolean `true`, expected u64"},
        {"[1]", std::nullopt, "invalid type: sequence, expected u64"},
    };
    for (const Case& c : cases) {
        auto read = deserialize_stored_session(sample_with("offlineUntil", c.raw));
        if (c.value) {
            ASSERT_TRUE(read) << c.raw << ": " << read.error().text();
            EXPECT_EQ(read->offline_until, *c.value) << c.raw;
        } else {
            EXPECT_EQ(description_of(read), c.description) << c.raw;
        }
    }
}

TEST(StoredSessionText, WrongKindsOfValues) {
    struct Case {
        std::string_view key;
        std::string_view raw;
        std::string_view description;
    };
    const Case cases[] = {
        {"accessToken", "null", "invalid type: null, expected a string"},
        {"accessToken", "5", "invalid type: integer `5`, expected a string"},
        {"deviceId", "{}", "invalid type: map, expected a string"},
        {"user", "\"u\"", "invalid type: string \"u\", expected struct AuthUser"},
        {"user", "null", "invalid type: null, expected struct AuthUser"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(description_of(deserialize_stored_session(sample_with(c.key, c.raw))), c.description)
            << c.key << "=" << c.raw;
    }
    EXPECT_EQ(description_of(deserialize_stored_session("\"session\"")),
              "invalid type: string \"session\", expected struct StoredSession");
    EXPECT_EQ(description_of(deserialize_stored_session("true")),
              "invalid type: boolean `true`, expected struct StoredSession");
}

TEST(StoredSessionText, MalformedOrTrailingTextFails) {
    for (std::string_view text : {std::string_view(""), std::string_view("{"), std::string_view(kSampleText.substr(0, 40)),
                                  std::string_view("{\"user\":}")}) {
        EXPECT_FALSE(deserialize_stored_session(text)) << text;
    }
    auto trailing = deserialize_stored_session(std::string(kSampleText) + " {}");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().description, "trailing characters");
    // An unknown member's value must still be well-formed.
    std::string bad_unknown(kSampleText);
    bad_unknown.insert(1, R"("x":[1,],)");
    EXPECT_FALSE(deserialize_stored_session(bad_unknown));
}

TEST(StoredSessionText, ArrayForm) {
    const std::string eight =
        R"([["user-0001","a@example.com","pro"],"dev-9","书房电脑","at","rt",100,200,300])";
    auto read = deserialize_stored_session(eight);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, sample_session());

    EXPECT_EQ(description_of(deserialize_stored_session(R"([["u","e","p"],"d","n","a","r",1,2])")),
              "invalid length 7, expected struct StoredSession with 8 elements");
    EXPECT_EQ(description_of(deserialize_stored_session(R"([["u","e"],"d","n","a","r",1,2,3])")),
              "invalid length 2, expected struct AuthUser with 3 elements");
    EXPECT_EQ(description_of(deserialize_stored_session("[]")),
              "invalid length 0, expected struct StoredSession with 8 elements");
    EXPECT_FALSE(deserialize_stored_session(R"([["u","e","p"],"d","n","a","r",1,2,3,4])"));
}

std::string auth_reply_object() {
    return R"({"user":{"id":"u","email":"e","plan":"p"},"device":{"id":"srv-dev","name":"kept name"},)"
           R"("accessToken":"A","refreshToken":"R","accessExpiresAt":11,"refreshExpiresAt":22,"offlineUntil":33,)"
           R"("issuedAt":99,"device2":{"id":1}})";
}

TEST(AuthReplyText, ObjectAndArrayFormsReadAlike) {
    auto object = deserialize_auth_reply(auth_reply_object());
    ASSERT_TRUE(object) << object.error().text();
    EXPECT_EQ(object->device, (DeviceReply{"srv-dev", "kept name"}));
    EXPECT_EQ(object->offline_until, 33u);

    auto array = deserialize_auth_reply(R"([["u","e","p"],["srv-dev","kept name"],"A","R",11,22,33])");
    ASSERT_TRUE(array) << array.error().text();
    EXPECT_EQ(*array, *object);

    auto mixed = deserialize_auth_reply(R"([{"plan":"p","id":"u","email":"e"},{"name":"kept name","id":"srv-dev"},)"
                                        R"("A","R",11,22,33])");
    ASSERT_TRUE(mixed) << mixed.error().text();
    EXPECT_EQ(*mixed, *object);
}

TEST(AuthReplyText, ArrayLengthAndTypeFailures) {
    auto six = deserialize_auth_reply(R"([["u","e","p"],["d","n"],"A","R",11,22])");
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error().description, "invalid length 6, expected struct AuthReply with 7 elements");

    auto eight = deserialize_auth_reply(R"([["u","e","p"],["d","n"],"A","R",11,22,33,44])");
    ASSERT_FALSE(eight);
    EXPECT_EQ(eight.error().description, "trailing characters");

    auto device = deserialize_auth_reply(R"([["u","e","p"],["d"],"A","R",11,22,33])");
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().description, "invalid length 1, expected struct DeviceReply with 2 elements");

    auto number = deserialize_auth_reply("5");
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error().description, "invalid type: integer `5`, expected struct AuthReply");
}

TEST(AuthReplyText, SessionTakesEveryMemberFromTheReply) {
    auto reply = deserialize_auth_reply(auth_reply_object());
    ASSERT_TRUE(reply);
    const StoredSession s = session_from_reply(std::move(*reply));
    EXPECT_EQ(s.user, (AuthUser{"u", "e", "p"}));
    EXPECT_EQ(s.device_id, "srv-dev");
    EXPECT_EQ(s.device_name, "kept name");
    EXPECT_EQ(s.access_token, "A");
    EXPECT_EQ(s.refresh_token, "R");
    EXPECT_EQ(s.access_expires_at, 11u);
    EXPECT_EQ(s.refresh_expires_at, 22u);
    EXPECT_EQ(s.offline_until, 33u);
}

TEST(ServiceReplies, RegistrationAndGenericReplies) {
    auto only_flag = deserialize_registration_reply(R"({"verificationRequired":true})");
    ASSERT_TRUE(only_flag);
    EXPECT_EQ(*only_flag, (RegistrationReply{true, std::nullopt}));

    auto with_code = deserialize_registration_reply(R"({"devCode":"123456","verificationRequired":false,"x":[]})");
    ASSERT_TRUE(with_code);
    EXPECT_EQ(*with_code, (RegistrationReply{false, "123456"}));

    auto null_code = deserialize_registration_reply(R"({"verificationRequired":true,"devCode":null})");
    ASSERT_TRUE(null_code);
    EXPECT_EQ(null_code->dev_code, std::nullopt);

    auto missing = deserialize_registration_reply(R"({"devCode":"1"})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description, "missing field `verificationRequired`");

    auto text_flag = deserialize_registration_reply(R"({"verificationRequired":"true"})");
    ASSERT_FALSE(text_flag);
    EXPECT_EQ(text_flag.error().description, "invalid type: string \"true\", expected a boolean");

    auto code_number = deserialize_registration_reply(R"({"verificationRequired":true,"devCode":1})");
    ASSERT_FALSE(code_number);
    EXPECT_EQ(code_number.error().description, "invalid type: integer `1`, expected a string");

    auto empty = deserialize_generic_reply("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (GenericReply{std::nullopt, std::nullopt}));

    auto array = deserialize_generic_reply(R"([null,"42"])");
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, (GenericReply{std::nullopt, "42"}));

    // Optional in the object form, but the array form needs both values.
    auto short_array = deserialize_generic_reply(R"(["m"])");
    ASSERT_FALSE(short_array);
    EXPECT_EQ(short_array.error().description, "invalid length 1, expected struct GenericReply with 2 elements");
}

TEST(ServiceReplies, ErrorBodies) {
    struct Case {
        std::string_view text;
        bool readable;
        std::optional<ApiErrorDetail> detail;
        std::string_view description;  // when not readable
    };
    const Case cases[] = {
        {"{}", true, std::nullopt, ""},
        {R"({"error":null})", true, std::nullopt, ""},
        {R"({"error":{"code":"BAD","message":"坏了","hint":1}})", true, ApiErrorDetail{"BAD", "坏了"}, ""},
        {R"({"error":["BAD","坏了"]})", true, ApiErrorDetail{"BAD", "坏了"}, ""},
        {R"([null])", true, std::nullopt, ""},
        {"[]", false, std::nullopt, "invalid length 0, expected struct ApiErrorBody with 1 element"},
        {R"({"error":"BAD"})", false, std::nullopt, "invalid type: string \"BAD\", expected struct ApiErrorDetail"},
        {R"({"error":{"code":"BAD"}})", false, std::nullopt, "missing field `message`"},
        {R"({"error":null,"error":{"code":"C","message":"M"}})", false, std::nullopt, "duplicate field `error`"},
        {"<html>502</html>", false, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto body = deserialize_api_error_body(c.text);
        ASSERT_EQ(body.has_value(), c.readable) << c.text;
        if (c.readable) {
            EXPECT_EQ(body->error, c.detail) << c.text;
        } else if (!c.description.empty()) {
            EXPECT_EQ(body.error().description, c.description) << c.text;
        }
    }
}

TEST(NestedReaders, ReadOneValueWhereTheReaderStands) {
    json::Reader user_reader(R"( ["i","e","p"])");
    auto user = deserialize_auth_user(user_reader);
    ASSERT_TRUE(user) << user.error().text();
    EXPECT_EQ(*user, (AuthUser{"i", "e", "p"}));

    json::Reader device_reader(R"({"id":"d","name":"n"})");
    auto device = deserialize_device_reply(device_reader);
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, (DeviceReply{"d", "n"}));

    json::Reader null_reader("null");
    auto none = deserialize_optional_error_detail(null_reader);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);

    json::Reader detail_reader(R"({"code":"c","message":"m"})");
    auto detail = deserialize_optional_error_detail(detail_reader);
    ASSERT_TRUE(detail);
    EXPECT_EQ(*detail, (ApiErrorDetail{"c", "m"}));

    json::Reader string_reader("\"c\"");
    EXPECT_FALSE(deserialize_api_error_detail(string_reader));
}

TEST(PageReplies, AuthStatusAlwaysHasSixKeys) {
    EXPECT_EQ(auth_status_ipc_body(AuthStatus{}),
              R"({"authenticated":false,"offline":false,"user":null,"deviceName":null,"offlineUntil":null,"message":null})");

    AuthStatus signed_out;
    signed_out.message = "登录已失效";
    EXPECT_EQ(auth_status_ipc_body(signed_out),
              R"({"authenticated":false,"offline":false,"user":null,"deviceName":null,"offlineUntil":null,)"
              R"("message":"登录已失效"})");

    AuthStatus signed_in;
    signed_in.authenticated = true;
    signed_in.offline = true;
    signed_in.user = AuthUser{"u1", "a@b.c", "free"};
    signed_in.device_name = "PC";
    signed_in.offline_until = 0;
    EXPECT_EQ(auth_status_ipc_body(signed_in),
              R"({"authenticated":true,"offline":true,"user":{"id":"u1","email":"a@b.c","plan":"free"},)"
              R"("deviceName":"PC","offlineUntil":0,"message":null})");
}

TEST(PageReplies, TextsAreEscapedAndReachThePageUnchanged) {
    const std::string email = "x\"y\\z\nw\t\x1f";
    const std::string message = "第一行\n\"引用\"\\";
    AuthStatus status;
    status.authenticated = true;
    status.user = AuthUser{"id", email, "plan"};
    status.device_name = "dn";
    status.offline_until = kMax;
    status.message = message;
    auto parsed = json::parse(auth_status_ipc_body(status));
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(*parsed->find("user")->find("email"), json::Value(email));
    EXPECT_EQ(*parsed->find("message"), json::Value(message));
    EXPECT_EQ(*parsed->find("offlineUntil"), json::Value(kMax));
}

TEST(PageReplies, ServiceRepliesPassOnTheirTwoMembersOnly) {
    auto registration = deserialize_registration_reply(R"({"verificationRequired":true,"userId":"secret-ish"})");
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration_reply_ipc_body(*registration), R"({"verificationRequired":true,"devCode":null})");
    EXPECT_EQ(registration_reply_ipc_body({false, "0042"}), R"({"verificationRequired":false,"devCode":"0042"})");

    auto generic = deserialize_generic_reply(R"({"status":"sent"})");
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic_reply_ipc_body(*generic), R"({"message":null,"devCode":null})");
    EXPECT_EQ(generic_reply_ipc_body({"已发送", "1"}), R"({"message":"已发送","devCode":"1"})");
}

}  // namespace
}  // namespace lanfan
