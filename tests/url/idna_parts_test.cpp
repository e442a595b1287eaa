// The pieces under IDNA: NFC over the generated tables, and Punycode.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "url/normalize.hpp"
#include "url/punycode.hpp"

namespace {

using lanfan::url::detail::is_nfc;
using lanfan::url::detail::punycode_decode;
using lanfan::url::detail::punycode_encode;
using lanfan::url::detail::to_nfc;

TEST(Nfc, ComposesReordersAndKeepsExclusions) {
    const std::pair<std::u32string, std::u32string> cases[] = {
        {U"e\u0301", U"\u00e9"},
        {U"\u00e9", U"\u00e9"},
        {U"a\u0302\u0323", U"\u1ead"},             // marks sorted by class, then both compose
        {U"a\u0301\u0301", U"\u00e1\u0301"},       // the second acute is blocked by the first
        {U"e\u0315\u0301", U"\u00e9\u0315"},       // class 232 sorts after 230
        {U"\u212b", U"\u00c5"},                    // singleton decomposition
        {U"\u0958", U"\u0915\u093c"},              // composition exclusion stays apart
        {U"\u0344", U"\u0308\u0301"},              // non-starter decomposition
        {U"\u0301e", U"\u0301e"},                  // nothing composes with a leading mark
        {U"\u1100\u1161\u11a8", U"\uac01"},        // conjoining jamo
        {U"\uac00\u11a8", U"\uac01"},
        {U"\uac01\u11a8", U"\uac01\u11a8"},        // an LVT syllable takes no further jamo
        {U"\u09c7\u09be", U"\u09cb"},              // two starters that compose
        {U"", U""},
    };
    for (const auto& [input, want] : cases) {
        std::u32string text = input;
        to_nfc(text);
        EXPECT_EQ(text, want) << "case " << &input - &cases[0].first;
        EXPECT_EQ(is_nfc(input), input == want) << "case " << &input - &cases[0].first;
    }
}

// A long run of marks (only hostile text has one) is sorted stably as a short one is.
TEST(Nfc, LongRunOfMarksSortsStably) {
    std::u32string text = U"a";
    for (int i = 0; i < 40; ++i) text += i % 2 == 0 ? U'\u0301' : U'\u0323';
    to_nfc(text);
    std::u32string want = U"\u1ea1" + std::u32string(19, U'\u0323') + std::u32string(20, U'\u0301');
    EXPECT_EQ(text, want);
}

TEST(Punycode, EncodesAndDecodesRfcSamples) {
    const std::pair<std::u32string, std::string> cases[] = {
        {U"b\u00fccher", "bcher-kva"},
        {U"\u4ed6\u4eec\u4e3a\u4ec0\u4e48\u4e0d\u8bf4\u4e2d\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
        {U"\u0644\u064a\u0647\u0645\u0627\u0628\u062a\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064a\u061f",
         "egbpdaj6bu4bxfgehfvwxn"},
        {U"3\u5e74b\u7d44\u91d1\u516b\u5148\u751f", "3b-ww4c5e180e575a65lsy2b"},
        {U"\U0001f4a9", "ls8h"},
    };
    for (const auto& [unicode, ascii] : cases) {
        std::string encoded;
        ASSERT_TRUE(punycode_encode(unicode, encoded));
        EXPECT_EQ(encoded, ascii);
        std::u32string decoded;
        std::u32string ascii32(ascii.begin(), ascii.end());
        ASSERT_TRUE(punycode_decode(ascii32, decoded)) << ascii;
        EXPECT_EQ(decoded, unicode) << ascii;
    }
}

TEST(Punycode, RefusesMalformedText) {
    std::string above_range, surrogate;
    ASSERT_TRUE(punycode_encode(std::u32string{U'a', char32_t{0x110000}}, above_range));
    ASSERT_TRUE(punycode_encode(std::u32string{U'a', char32_t{0xD800}}, surrogate));
    const std::string bad[] = {
        "99999999999",  // a number too large
        "a-z",          // a number cut short
        "a-b!",         // a character outside the alphabet
        above_range,
        surrogate,
    };
    for (const auto& text : bad) {
        std::u32string decoded;
        EXPECT_FALSE(punycode_decode(std::u32string(text.begin(), text.end()), decoded)) << text;
    }
    std::u32string decoded;
    EXPECT_FALSE(punycode_decode(U"\u00e9-tda", decoded));  // non-ASCII before the delimiter
}

}  // namespace
