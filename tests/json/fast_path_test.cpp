#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/fast_reader.hpp"
#include "json/record.hpp"

// Typed reading tries the fast path first and reads the bytes again with the reader when the
// fast path gives up. Both ways must end alike: the same values, or the same failure text and
// position. These records use every kind of member the fast path handles itself, and keys of
// lengths on either side of the sixteen- and thirty-two-byte blocks it compares them in.
namespace lanfan::json::fast_testing {

struct Inner {
    std::string code;
    std::optional<std::uint64_t> at;
    friend bool operator==(const Inner&, const Inner&) = default;
};

struct Item {
    std::string id;
    std::optional<std::string> note;
    std::uint64_t created = 0;
    std::optional<std::uint64_t> deleted;
    bool flag = false;
    std::optional<Inner> inner;
    std::vector<Inner> more;
    std::vector<std::string> tags;
    friend bool operator==(const Item&, const Item&) = default;
};

}  // namespace lanfan::json::fast_testing

namespace F = lanfan::json::fast_testing;

template <>
struct lanfan::json::Record<F::Inner> {
    static constexpr std::string_view name = "Inner";
    static constexpr std::array fields = {field<&F::Inner::code>("code"),
                                          field<&F::Inner::at>("at", Presence::optional)};
};

template <>
struct lanfan::json::Record<F::Item> {
    static constexpr std::string_view name = "Item";
    static constexpr std::array fields = {
        field<&F::Item::id>("id"),
        field<&F::Item::note>("note", Presence::defaulted),
        field<&F::Item::created>("created"),
        field<&F::Item::deleted>("deleted", Presence::optional),
        field<&F::Item::flag>("flagWithLongKey", Presence::defaulted),
        field<&F::Item::inner>("innerRecordAt", Presence::defaulted),
        field<&F::Item::more>("moreRecordsUnderAKeyOf29Bytes", Presence::defaulted),
        field<&F::Item::tags>("tagsUnderAKeyOfThirtyBytesLong", Presence::defaulted),
    };
};

namespace lanfan::json {
namespace {

using F::Inner;
using F::Item;
using Items = std::vector<Item>;

std::vector<Item> sample_items() {
    Item full;
    full.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    full.note = "店铺官方账号 — a note long enough to cross sixteen-byte blocks";
    full.created = 9999999999999999999ULL;  // the most digits the fast path reads itself
    full.deleted = 0;
    full.flag = true;
    full.inner = Inner{"c", 1700000000};
    full.more = {Inner{"x", std::nullopt}, Inner{"😀", 7}};
    full.tags = {"", "a", "é", "\"quoted\" \\ tab\t line\n ctl\x01 é /"};
    Item plain;
    plain.id = "a1";
    plain.created = 1700000000;
    return {full, plain, Item{}};
}

// The outcome of a reading, as text: the values in the compact form, or the failure.
std::string outcome(const Expected<Items>& items) {
    if (!items) return "failure: " + items.error().text();
    std::string out = "ok: ";
    encode(out, *items);
    return out;
}

// The fast path alone on a whole text: the items, or nothing when it gives up.
std::optional<Items> fast_only(std::string_view text, int depth_limit = Reader::default_depth_limit) {
    FastReader reader(text, depth_limit);
    Items items;
    if (!Codec<Items>::fast_read(reader, items) || !reader.at_end()) return std::nullopt;
    return items;
}

void expect_agreement(std::string_view text) {
    EXPECT_EQ(outcome(decode_text<Items>(text)), outcome(decode_text_exact<Items>(text))) << "input: " << text;
    if (auto fast = fast_only(text)) {
        auto exact = decode_text_exact<Items>(text);
        EXPECT_TRUE(exact && *exact == *fast) << "fast path accepted: " << text;
    }
}

// The forms the program writes, and white space as other writers put it, stay on the fast path.
TEST(JsonFastPath, TakesTheWrittenFormsItself) {
    const Items items = sample_items();
    std::string compact;
    encode(compact, items);
    std::string pretty;
    encode_pretty(pretty, items);
    std::string spaced = pretty;  // deep indentation, tabs, CR LF, space before colons
    for (std::size_t at = 0; (at = spaced.find('\n', at)) != std::string::npos; at += 22)
        spaced.replace(at, 1, "\r\n\t                  ");
    for (std::size_t at = 0; (at = spaced.find("\": ", at)) != std::string::npos; at += 4)
        spaced.replace(at, 3, "\" \t: ");

    for (const std::string& text : {compact, pretty, spaced, " \n" + compact + "\n\n"}) {
        auto fast = fast_only(text);
        ASSERT_TRUE(fast) << text;
        EXPECT_EQ(*fast, items);
        expect_agreement(text);
    }
    EXPECT_EQ(fast_only("[]"), Items{});
    Item x;
    x.id = "x";
    EXPECT_EQ(fast_only(R"([{"created":0,"id":"x"}])"), Items{x});
    // Members the record does not know are read over; a known key with escapes is still known.
    x.created = 5;
    const std::string unknown = R"([{"id":"x","later":{"a":[1,-2.5e3,"\u0041",null]},"cr\u0065ated":5}])";
    EXPECT_EQ(fast_only(unknown), Items{x});
    expect_agreement(unknown);
}

// Every cut of a text and every byte of it changed to one of the bytes the grammar cares about.
TEST(JsonFastPath, AgreesWithTheReaderOnEveryCutAndChangedByte) {
    std::string pretty;
    encode_pretty(pretty, sample_items());
    std::string compact;
    encode(compact, sample_items());
    const std::string replacements = std::string("\"\\ \t\n\r\x01\x7f\x80\xbf\xc3\xe4\xed\xf4\xff") +
                                     "09-+.eE,:{}[]nullx" + std::string(1, '\0');
    for (const std::string& text : {pretty, compact}) {
        for (std::size_t n = 0; n < text.size(); ++n) expect_agreement(text.substr(0, n));
        for (std::size_t i = 0; i < text.size(); ++i) {
            for (char c : replacements) {
                std::string changed = text;
                changed[i] = c;
                expect_agreement(changed);
            }
        }
    }
}

TEST(JsonFastPath, AgreesWithTheReaderOnTheEdgesOfWhatItHandles) {
    const std::string values[] = {
        // Numbers: leading zeros, sign, fraction, exponent, the 64-bit edge.
        "0", "00", "01", "-0", "-1", "1.0", "1.", "1e3", "1E3", "0e0", "12345678", "123456789",
        "1234567890123456789", "9999999999999999999", "18446744073709551615", "18446744073709551616",
        "99999999999999999999", "1234567x", "\"1\"", "true", "null", "",
        // Literals.
        "nul", "nulll", "tru", "falsey",
    };
    for (const std::string& v : values) {
        expect_agreement(R"([{"id":"a","created":)" + v + "}]");
        expect_agreement(R"([{"id":"a","created":1,"deleted":)" + v + "}]");
        expect_agreement(R"([{"id":"a","created":1,"flagWithLongKey":)" + v + "}]");
    }
    const std::string strings[] = {
        "", "plain", "a\\\"b", "\\u0041", "\\ud83d\\ude00", "\\ud83d", "\\x", "é",
        "\\/\\b\\f\\n\\r\\t", "\\u00e9\\u0000", "\\ude00", "\\u12", "\\u12g4", "\\ud83d\\u0041", "\\ud83dx",
        "\\ud83d\\", "é\\n\xff", "\\uD83D\\uDE00", "\xC3", "\xC0\x80",
        "\xED\xA0\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xE4\xB8",
        "\x1F", "\x7F", "\t",
        // Non-ASCII and escapes on either side of the sixteen- and eight-byte blocks.
        std::string(15, 'a') + "é", std::string(16, 'a') + "é", std::string(17, 'a') + "\xC3",
        std::string(31, 'a') + "\\n", std::string(7, 'a') + "\x01" + std::string(20, 'b'),
        "é" + std::string(30, 'a') + "\xff",
    };
    for (const std::string& s : strings) {
        expect_agreement("[{\"id\":\"" + s + "\",\"created\":1}]");
        expect_agreement("[{\"id\":\"a\",\"created\":1,\"note\":\"" + s + "\"}]");
        expect_agreement("[{\"id\":\"a\",\"created\":1,\"tagsUnderAKeyOfThirtyBytesLong\":[\"" + s +
                         "\"]}]");
        expect_agreement("[{\"id\":\"a\",\"created\":1,\"" + s + "\":0}]");
    }
    const std::string records[] = {
        // Keys: escaped, prefixes and extensions of known keys, unknown, repeated, missing.
        R"([{"i\u0064":"a","created":1}])",
        R"([{"id":"a","createdAt":1,"created":2}])",
        R"([{"id":"a","create":1}])",
        R"([{"id":"a","created":1,"moreRecordsUnderAKeyOf29Byte":[]}])",
        R"([{"id":"a","created":1,"moreRecordsUnderAKeyOf29Bytesx":[]}])",
        R"([{"id":"a","created":1,"tagsUnderAKeyOfThirtyBytesLon":[]}])",
        R"([{"id":"a","created":1,"tagsUnderAKeyOfThirtyBytesLong" :[]}])",
        R"([{"id":"a","created":1,"id":"b"}])",
        R"([{"id":"a"}])",
        R"([{"created":1}])",
        R"([{"id":"a","created":1,"unknown":{"x":[1,2]}}])",
        R"([{}])",
        // Order, separators and brackets.
        R"([{"created":1,"id":"a"}])",
        R"([{"id":"a","created":1,}])",
        R"([{"id":"a","created":1}],)",
        R"([{"id":"a","created":1}] [])",
        R"([{"id":"a","created":1}{"id":"b","created":2}])",
        R"([{"id":"a" "created":1}])",
        R"([{"id":"a","created":1]])",
        R"([{"id":"a","created":1})",
        R"({"id":"a","created":1})",
        R"([["a",null,1,null]])",
        R"([{"id":"a","created":1,"moreRecordsUnderAKeyOf29Bytes":[,]}])",
        R"([{"id":"a","created":1,"moreRecordsUnderAKeyOf29Bytes":[{"code":"c"}]}])",
        R"([{"id":"a","created":1,"innerRecordAt":null}])",
        R"([{"id":"a","created":1,"innerRecordAt":{"code":"c","at":null,"at":2}}])",
        R"([{"id":"a","created":1,"tagsUnderAKeyOfThirtyBytesLong":["x",]}])",
        R"([{"id":"a","created":1,"tagsUnderAKeyOfThirtyBytesLong":[]}])",
        "[\v{\"id\":\"a\",\"created\":1}]",
        "[{\"id\":\"a\",\"created\":1}]\f",
    };
    for (const std::string& text : records) expect_agreement(text);
}

// Reading where a reader stands: the nesting levels it has left count, and it stands after the
// list when the fast path read it.
TEST(JsonFastPath, ReadsWhereAReaderStands) {
    const std::string text =
        R"([{"id":"a","created":1,"moreRecordsUnderAKeyOf29Bytes":[{"code":"c","at":null}]}] , 5)";
    for (int limit = 1; limit <= 5; ++limit) {
        Reader reader(text, limit);
        Items items;
        auto read = decode(reader, items);
        Reader exact_reader(text, limit);
        Items exact;
        auto exact_read = Codec<Items>::read(exact_reader, exact);
        ASSERT_EQ(read.has_value(), exact_read.has_value()) << limit;
        if (!read) {
            EXPECT_EQ(read.error().text(), exact_read.error().text()) << limit;
            continue;
        }
        EXPECT_EQ(items, exact);
        EXPECT_EQ(reader.offset(), exact_reader.offset());
        EXPECT_EQ(reader.skip_white_space(), ',');
    }
}

}  // namespace
}  // namespace lanfan::json
