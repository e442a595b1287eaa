#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace lanfan::json {
namespace {

struct FailureCase {
    std::string input;
    std::string expected;  // Error::text()
};

std::string failure_text(std::string_view input) {
    auto value = parse(input);
    if (value) return "parsed: " + to_compact(*value);
    return value.error().text();
}

// Descriptions and positions: some failures point at the byte about to be read, others at the
// last byte consumed; both conventions are pinned here.
TEST(JsonParse, SyntaxFailuresCarryDescriptionAndPosition) {
    const FailureCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"]", "expected value at line 1 column 1"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uZZZZ\"", "invalid escape at line 1 column 4"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
        {"\"\xff\\q\"", "invalid escape at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"1e99999999999", "number out of range at line 1 column 12"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},  // the line feed was consumed
        {"[1,\n\n  2 x]", "expected `,` or `]` at line 3 column 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_text(c.input), c.expected) << "input: " << c.input;
}

TEST(JsonParse, ValuesOfEveryKind) {
    const std::pair<std::string, std::string> cases[] = {
        {" null ", "null"},
        {"true", "true"},
        {"[false]", "[false]"},
        {"0", "0"},
        {"-0", "0"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"a\\\"\\\\/\\b\\f\\n\\r\\t\""},
        {"\"\\u00e9\\u4e2d\"", "\"\xc3\xa9\xe4\xb8\xad\""},
        {"\"\\uD83D\\uDE00\"", "\"\xf0\x9f\x98\x80\""},
        {"\"\xe5\xb2\x9a\xe5\xb8\x86\"", "\"\xe5\xb2\x9a\xe5\xb8\x86\""},
        {"{\"b\":1,\"a\":[],\"c\":{}}", "{\"a\":[],\"b\":1,\"c\":{}}"},
        {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
        {" [ 1 , { \"k\" : null } ] ", "[1,{\"k\":null}]"},
        {"1e-400", "0.0"},
    };
    for (const auto& [input, compact] : cases) EXPECT_EQ(failure_text(input), "parsed: " + compact) << input;
}

TEST(JsonParse, NumbersBeyondSixtyFourBitsBecomeFloats) {
    auto big = parse("18446744073709551616");
    ASSERT_TRUE(big);
    ASSERT_NE(big->as_float(), nullptr);
    EXPECT_EQ(*big->as_float(), 18446744073709551616.0);
    auto negative = parse("-9223372036854775809");
    ASSERT_TRUE(negative);
    ASSERT_NE(negative->as_float(), nullptr);
    EXPECT_EQ(*negative->as_float(), -9223372036854775809.0);
    auto long_fraction = parse("0.1000000000000000000000000000000000001");
    ASSERT_TRUE(long_fraction);
    EXPECT_EQ(*long_fraction->as_float(), 0.1);
    auto exact = parse("-1.5e3");
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact->as_float(), -1500.0);
}

TEST(JsonParse, NestingLimitFailsCleanly) {
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(ok));
    EXPECT_EQ(failure_text(std::string(128, '[') + std::string(128, ']')),
              "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(failure_text(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_EQ(failure_text(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonParse, HugeStringsAndTruncatedInput) {
    std::string big(5'000'000, 'x');
    auto value = parse("\"" + big + "\"");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->as_string()->size(), big.size());

    const std::string text = "{\"a\":[1,2.5,-3,\"x\\u00e9\",true,null,{\"b\":{}}]}";
    ASSERT_TRUE(parse(text));
    for (std::size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(parse(text.substr(0, n))) << n;
}

TEST(JsonDescribe, ValuesAsNamedInTypeFailures) {
    const std::pair<Value, std::string> cases[] = {
        {Value(), "null"},
        {Value(true), "boolean `true`"},
        {Value(false), "boolean `false`"},
        {Value(5), "integer `5`"},
        {Value(-1), "integer `-1`"},
        {Value(1.5), "floating point `1.5`"},
        {Value(1e2), "floating point `100.0`"},
        {Value(18446744073709551616.0), "floating point `18446744073709552000.0`"},
        {Value(1e-7), "floating point `0.0000001`"},
        {Value(-0.0), "floating point `-0.0`"},
        {Value(123.456), "floating point `123.456`"},
        {Value(Array{}), "sequence"},
        {Value(Object{}), "map"},
        {Value("abc"), "string \"abc\""},
        {Value("a\"b\\c\nd\te\x01"), "string \"a\\\"b\\\\c\\nd\\te\\u{1}\""},
        {Value("岚帆"), "string \"岚帆\""},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(describe_unexpected(value), text);
}

TEST(JsonWriter, PrettyFormOfValues) {
    auto value = parse("{\"b\":[1,{}],\"a\":{\"x\":[]},\"c\":\"s\"}");
    ASSERT_TRUE(value);
    EXPECT_EQ(to_pretty(*value),
              "{\n  \"a\": {\n    \"x\": []\n  },\n  \"b\": [\n    1,\n    {}\n  ],\n  \"c\": \"s\"\n}");
    EXPECT_EQ(to_pretty(Value(Array{})), "[]");
    auto again = parse(to_pretty(*value));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *value);
}

}  // namespace
}  // namespace lanfan::json
