#include <gtest/gtest.h>

#include <string>

#include "accounts/account.hpp"
#include "json/writer.hpp"

namespace lanfan {
namespace {

Account full_account() {
    Account a;
    a.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    a.platform = "custom";
    a.label = "主号 \"quoted\" \\ tab\t nl\n ctl\x01 /slash";
    a.browser = "chrome";
    a.custom_name = "自建平台";
    a.custom_login_url = "https://example.com/login?a=1&b=2";
    a.custom_workspace_url = "https://example.com/work";
    a.created_at = 1700000000;
    a.updated_at = 18446744073709551615ULL;
    a.deleted_at = 0;
    a.last_opened_at = 1700000500;
    return a;
}

Account plain_account() {
    Account a;
    a.id = "a1";
    a.platform = "douyin";
    a.label = "主号";
    a.browser = "edge";
    a.created_at = 1700000000;
    return a;
}

std::string read_failure(std::string_view text) {
    auto list = parse_account_list_text(text);
    if (list) return "read " + std::to_string(list->size()) + " records";
    return list.error();
}

TEST(AccountForms, CompactFormHasEveryKeyInDeclarationOrder) {
    std::string out;
    serialize_account(out, plain_account());
    EXPECT_EQ(out,
              "{\"id\":\"a1\",\"platform\":\"douyin\",\"label\":\"主号\",\"browser\":\"edge\",\"customName\":null,"
              "\"customLoginUrl\":null,\"customWorkspaceUrl\":null,\"createdAt\":1700000000,\"updatedAt\":0,"
              "\"deletedAt\":null,\"lastOpenedAt\":null}");
    std::string list;
    serialize_account_list(list, {});
    EXPECT_EQ(list, "[]");
    serialize_account_list(list = "", {plain_account(), plain_account()});
    EXPECT_EQ(list, "[" + out + "," + out + "]");
}

TEST(AccountForms, PrettyFormOfTheAccountsFile) {
    std::string out;
    serialize_account_list_pretty(out, {plain_account()});
    EXPECT_EQ(out,
              "[\n"
              "  {\n"
              "    \"id\": \"a1\",\n"
              "    \"platform\": \"douyin\",\n"
              "    \"label\": \"主号\",\n"
              "    \"browser\": \"edge\",\n"
              "    \"customName\": null,\n"
              "    \"customLoginUrl\": null,\n"
              "    \"customWorkspaceUrl\": null,\n"
              "    \"createdAt\": 1700000000,\n"
              "    \"updatedAt\": 0,\n"
              "    \"deletedAt\": null,\n"
              "    \"lastOpenedAt\": null\n"
              "  }\n"
              "]");
    std::string two;
    serialize_account_list_pretty(two, {plain_account(), plain_account()});
    EXPECT_NE(two.find("\n  },\n  {\n    \"id\""), std::string::npos);
    std::string empty;
    serialize_account_list_pretty(empty, {});
    EXPECT_EQ(empty, "[]");
}

TEST(AccountForms, StringsAreEscapedAsTheWriterDoes) {
    Account a = plain_account();
    a.label = "q\" b\\ \b\f\n\r\t \x01\x1f / é";
    std::string out;
    serialize_account(out, a);
    EXPECT_NE(out.find("\"label\":\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f / é\""), std::string::npos) << out;
}

TEST(AccountForms, ValueTreeKeysComeInByteOrder) {
    const json::Value value = serialize_account_value(plain_account());
    EXPECT_EQ(json::to_compact(value),
              "{\"browser\":\"edge\",\"createdAt\":1700000000,\"customLoginUrl\":null,\"customName\":null,"
              "\"customWorkspaceUrl\":null,\"deletedAt\":null,\"id\":\"a1\",\"label\":\"主号\",\"lastOpenedAt\":null,"
              "\"platform\":\"douyin\",\"updatedAt\":0}");
    const json::Value full = serialize_account_value(full_account());
    EXPECT_EQ(*full.find("updatedAt")->as_uint(), 18446744073709551615ULL);
    EXPECT_EQ(*full.find("deletedAt")->as_uint(), 0u);
    EXPECT_EQ(*full.find("customName")->as_string(), "自建平台");
}

TEST(AccountForms, EveryFormReadsBackEqual) {
    const AccountList list = {full_account(), plain_account(), full_account()};
    std::string pretty;
    serialize_account_list_pretty(pretty, list);
    auto from_pretty = parse_account_list_text(pretty);
    ASSERT_TRUE(from_pretty) << from_pretty.error();
    EXPECT_EQ(*from_pretty, list);

    std::string compact;
    serialize_account_list(compact, list);
    auto from_compact = parse_account_list_text(compact);
    ASSERT_TRUE(from_compact) << from_compact.error();
    EXPECT_EQ(*from_compact, list);

    auto from_value = parse_account_list_text(json::to_pretty(json::Value(json::Array{
        serialize_account_value(full_account()), serialize_account_value(plain_account())})));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, (AccountList{full_account(), plain_account()}));

    auto empty = parse_account_list_text(" [ ]\r\n\t");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(AccountReading, AbsentAndNullOptionalsAndDefaults) {
    auto list = parse_account_list_text(
        "[{\"createdAt\":0,\"browser\":\"b\",\"label\":\"\",\"platform\":\"p\",\"id\":\"i\"},"
        "{\"id\":\"i\",\"platform\":\"p\",\"label\":\"l\",\"browser\":\"b\",\"createdAt\":1,\"customName\":null,"
        "\"deletedAt\":null,\"lastOpenedAt\":7,\"Label\":5,\"extra\":{\"nested\":[1,{\"a\":null},\"\\u00e9\"]}}]");
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    const Account& first = (*list)[0];
    EXPECT_EQ(first.created_at, 0u);
    EXPECT_EQ(first.updated_at, 0u);
    EXPECT_EQ(first.label, "");
    EXPECT_FALSE(first.custom_name);
    EXPECT_FALSE(first.deleted_at);
    const Account& second = (*list)[1];
    EXPECT_EQ(second.label, "l");
    EXPECT_FALSE(second.custom_name);
    EXPECT_EQ(second.last_opened_at, 7u);

    // Unknown keys are not written back.
    std::string out;
    serialize_account(out, second);
    EXPECT_EQ(out.find("extra"), std::string::npos);
}

TEST(AccountReading, ArrayForm) {
    auto eight = parse_account_list_text("[[\"i\",\"p\",\"l\",\"b\",null,\"https://x\",null,7]]");
    ASSERT_TRUE(eight) << eight.error();
    ASSERT_EQ(eight->size(), 1u);
    EXPECT_EQ((*eight)[0].custom_login_url, "https://x");
    EXPECT_EQ((*eight)[0].created_at, 7u);
    EXPECT_EQ((*eight)[0].updated_at, 0u);
    EXPECT_FALSE((*eight)[0].deleted_at);
    EXPECT_FALSE((*eight)[0].last_opened_at);

    auto eleven = parse_account_list_text("[[\"i\",\"p\",\"l\",\"b\",\"n\",null,null,7,8,9,10]]");
    ASSERT_TRUE(eleven) << eleven.error();
    EXPECT_EQ((*eleven)[0].custom_name, "n");
    EXPECT_EQ((*eleven)[0].updated_at, 8u);
    EXPECT_EQ((*eleven)[0].deleted_at, 9u);
    EXPECT_EQ((*eleven)[0].last_opened_at, 10u);
}

TEST(AccountReading, TimeValues) {
    const std::pair<std::string, std::uint64_t> accepted[] = {
        {"0", 0}, {"18446744073709551615", 18446744073709551615ULL}, {"-0", 0}, {" 42 ", 42}};
    for (const auto& [text, expected] : accepted) {
        auto list = parse_account_list_text("[[\"i\",\"p\",\"l\",\"b\",null,null,null," + text + "]]");
        ASSERT_TRUE(list) << text << ": " << list.error();
        EXPECT_EQ((*list)[0].created_at, expected);
    }
}

// Every failure of the record with its description and where the reader stopped.
TEST(AccountReading, FailuresWithPositions) {
    const std::pair<std::string, std::string> cases[] = {
        // The list itself.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"{\"a\":1}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"\"abc\"", "invalid type: string \"abc\", expected a sequence at line 1 column 5"},
        {"null", "invalid type: null, expected a sequence at line 1 column 4"},
        {"[] x", "trailing characters at line 1 column 4"},
        {"[]]", "trailing characters at line 1 column 3"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[[\"i\",\"p\",\"l\",\"b\",null,null,null,7],]", "trailing comma at line 1 column 37"},
        {"[[\"i\",\"p\",\"l\",\"b\",null,null,null,7] [", "expected `,` or `]` at line 1 column 37"},
        {"[[\"i\",\"p\",\"l\",\"b\",null,null,null,7]", "EOF while parsing a list at line 1 column 35"},
        // Elements that are no record.
        {"[\"x\"]", "invalid type: string \"x\", expected struct Account at line 1 column 4"},
        {"[1]", "invalid type: integer `1`, expected struct Account at line 1 column 2"},
        {"[null]", "invalid type: null, expected struct Account at line 1 column 5"},
        {"[true]", "invalid type: boolean `true`, expected struct Account at line 1 column 5"},
        // Object form.
        {"[{}]", "missing field `id` at line 1 column 3"},
        {"[{\"id\":\"a\",\"platform\":\"p\",\"label\":\"l\",\"browser\":\"b\"}]",
         "missing field `createdAt` at line 1 column 52"},
        {"[{\"platform\":\"p\",\"browser\":\"b\",\"createdAt\":1}]", "missing field `id` at line 1 column 45"},
        {"[{\"ID\":\"a\",\"platform\":\"p\",\"label\":\"l\",\"browser\":\"b\",\"createdAt\":1}]",
         "missing field `id` at line 1 column 66"},
        {"[{\"customName\":null,\"customName\":\"a\"}]", "duplicate field `customName` at line 1 column 32"},
        {"[{\"id\":\"a\",\"id\" : \"b\"}]", "duplicate field `id` at line 1 column 16"},
        {"[{\"id\":\"a\",}]", "trailing comma at line 1 column 12"},
        {"[{\"id\":\"a\"", "EOF while parsing an object at line 1 column 10"},
        {"[{\"id\" \"a\"}]", "expected `:` at line 1 column 8"},
        {"[{\"x\":[1,]}]", "expected value at line 1 column 10"},
        {"[{\"x\":{\"a\":1,}}]", "key must be a string at line 1 column 14"},
        // Values of the wrong kind.
        {"[{\"createdAt\":1.5}]", "invalid type: floating point `1.5`, expected u64 at line 1 column 17"},
        {"[{\"createdAt\":-1}]", "invalid value: integer `-1`, expected u64 at line 1 column 16"},
        {"[{\"createdAt\":\"5\"}]", "invalid type: string \"5\", expected u64 at line 1 column 17"},
        {"[{\"createdAt\":1e2}]", "invalid type: floating point `100.0`, expected u64 at line 1 column 17"},
        {"[{\"createdAt\":18446744073709551616}]",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 34"},
        {"[{\"createdAt\":null}]", "invalid type: null, expected u64 at line 1 column 18"},
        {"[{\"deletedAt\":\"x\"}]", "invalid type: string \"x\", expected u64 at line 1 column 17"},
        {"[{\"label\":null}]", "invalid type: null, expected a string at line 1 column 14"},
        {"[{\"label\":5}]", "invalid type: integer `5`, expected a string at line 1 column 11"},
        {"[{\"label\":[]}]", "invalid type: sequence, expected a string at line 1 column 10"},
        {"[{\"label\":{}}]", "invalid type: map, expected a string at line 1 column 10"},
        {"[{\"label\":true}]", "invalid type: boolean `true`, expected a string at line 1 column 14"},
        {"[{\"customName\":5}]", "invalid type: integer `5`, expected a string at line 1 column 16"},
        {"[{\"label\":\"a\xff\"}]", "invalid unicode code point at line 1 column 14"},
        // Array form.
        {"[[]]", "invalid length 0, expected struct Account with 11 elements at line 1 column 3"},
        {"[[\"i\",\"p\",\"l\"]]", "invalid length 3, expected struct Account with 11 elements at line 1 column 14"},
        {"[[\"i\",\"p\",\"l\",\"b\",null]]",
         "invalid length 7, expected struct Account with 11 elements at line 1 column 23"},
        {"[[\"i\",\"p\",\"l\",\"b\",null,null,null,7,8,null,null,3]]", "trailing characters at line 1 column 48"},
        {"[[\"i\",\"p\",\"l\",\"b\",null,null,null,7,8,null,null,]]", "trailing comma at line 1 column 48"},
        {"[[\"i\",\"p\",\"l\",\"b\",null,null,null,\"x\"]]",
         "invalid type: string \"x\", expected u64 at line 1 column 36"},
        {"[[\"i\",\"p\",\"l\",\"b\",null,null,null,7,]]", "trailing comma at line 1 column 36"},
        {"[[\"i\" \"p\"]]", "expected `,` or `]` at line 1 column 7"},
        // Lines count from 1 and columns restart after each line feed.
        {"[\n  {\n    \"id\": \"a\",\n    \"createdAt\": -7\n  }\n]",
         "invalid value: integer `-7`, expected u64 at line 4 column 19"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_failure(text), expected) << "input: " << text;
}

TEST(AccountReading, HostileInputFailsWithoutCrashing) {
    EXPECT_EQ(read_failure(std::string(100000, '[')),
              "invalid type: sequence, expected a string at line 1 column 2");
    // Unknown members are read over without a depth limit, but must be complete.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(read_failure("[{\"x\":" + deep + ",\"id\":\"i\",\"platform\":\"p\",\"label\":\"l\",\"browser\":\"b\",\"createdAt\":1}]"),
              "read 1 records");
    EXPECT_EQ(read_failure("[{\"x\":" + std::string(100000, '[')),
              "EOF while parsing a list at line 1 column 100006");
    const std::string big(2'000'000, 'z');
    auto list = parse_account_list_text("[[\"" + big + "\",\"p\",\"l\",\"b\",null,null,null,1]]");
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].id.size(), big.size());

    std::string text;
    serialize_account_list_pretty(text, {full_account(), plain_account()});
    for (std::size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(parse_account_list_text(text.substr(0, n))) << n;
}

TEST(AccountReading, ReaderStandsAfterTheListForTheCaller) {
    json::Reader reader("[[\"i\",\"p\",\"l\",\"b\",null,null,null,1]] , 5");
    auto list = deserialize_account_list(reader);
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_EQ(list->size(), 1u);
    EXPECT_EQ(reader.skip_white_space(), ',');
}

}  // namespace
}  // namespace lanfan
