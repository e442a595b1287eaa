/*
 * Exercises the small base helpers one at a time: catch_all turning thrown values into text,
 * trimming of Unicode white space, UTF-8 validation and counting, the ASCII id check, version-4
 * UUID text, now_secs against a ManualClock, os_error_text and KeyedMutex. The tests are
 * independent, and several use tables of cases where many inputs share one check.
 */
#include <gtest/gtest.h>

#include <new>
#include <set>
#include <stdexcept>

#include "base/barrier.hpp"
#include "base/clock.hpp"
#include "base/keyed_mutex.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "testing/skip.hpp"

namespace lanfan {
namespace {

TEST(CatchAll, TurnsAnyThrownFailureIntoItsText) {
    EXPECT_EQ(catch_all([] {}), std::nullopt);
    EXPECT_EQ(catch_all([] { throw std::runtime_error("disk gone"); }), "disk gone");
    // The text of bad_alloc varies by library, so it is compared with what() rather than with a
    // literal.
    EXPECT_EQ(catch_all([] { throw std::bad_alloc(); }), std::bad_alloc().what());
    // A thrown value that is not an exception still yields a fixed text.
    EXPECT_EQ(catch_all([] { throw 7; }), "unknown failure");
    int ran = 0;
    // The callable runs exactly once.
    EXPECT_EQ(catch_all([&ran] { ++ran; }), std::nullopt);
    EXPECT_EQ(ran, 1);
}

TEST(TrimText, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"  abc  ", "abc"},
        {"\u3000账号\u3000", "账号"},               // ideographic space
        {"\u00a0a b\u2003", "a b"},                 // no-break space, em space; inner blank kept
        {"\u0085x\u2028\u2029\u202f\u205f\u1680", "x"},
        {"\u200bx\u200b", "\u200bx\u200b"},         // zero width space is not White_Space
        {"\ufeffx", "\ufeffx"},                     // neither is the byte-order mark
        {"\xff x \xfe", "\xff x \xfe"},             // invalid bytes stop the trimming
        {" \xe3\x80", "\xe3\x80"},                  // a cut sequence is not white space
    };
    // The input is streamed into the failure message so that a failing case can be identified.
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_text(in), out) << in;
}

TEST(Utf8, ValidityAndCounts) {
    EXPECT_TRUE(is_valid_utf8("账号 ok \U0001F600"));
    // In order: an overlong form, an encoded surrogate, a code point past U+10FFFF, a cut
    // sequence, a lone continuation byte, and a byte that UTF-8 never uses.
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe6\x88", "\x80", "\xff"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
    // Two CJK characters, two ASCII letters and one emoji make 5 code points; the emoji needs a
    // surrogate pair in UTF-16, so there are 6 units.
    EXPECT_EQ(count_code_points("账号ab\U0001F600"), 5u);
    EXPECT_EQ(count_utf16_units("账号ab\U0001F600"), 6u);
}

TEST(IdText, OnlyAsciiLettersDigitsAndHyphen) {
    EXPECT_TRUE(is_ascii_id_text("Abc-123"));
    for (const char* bad : {"a_b", "a b", "a/b", "a.b", "é"}) EXPECT_FALSE(is_ascii_id_text(bad)) << bad;
}

TEST(Uuid, VersionFourLowerCaseHyphenated) {
    const auto well_formed = [](const std::string& t) {
        // Index 14 holds the version digit, and index 19 holds the variant, which must be one of
        // 8, 9, a or b.
        if (t.size() != 36 || t[14] != '4' || std::string_view("89ab").find(t[19]) == std::string_view::npos) return false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Hyphens at 8, 13, 18 and 23 give the 8-4-4-4-12 layout; every other character must
            // be lower-case hex.
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen ? t[i] != '-' : std::string_view("0123456789abcdef").find(t[i]) == std::string_view::npos) return false;
        }
        return true;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = uuid_text(new_uuid_v4());
        EXPECT_TRUE(well_formed(text)) << text;
        seen.insert(text);
    }
    // A set of size 100 means that no text repeated across the calls.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(NowSecs, WholeSecondsAndZeroBefore1970) {
    using namespace std::chrono;
    ManualClock clock;
    // 1,700,000,000,999 ms is cut to whole seconds, which gives 1,700,000,000.
    clock.set(system_clock::time_point(milliseconds(1'700'000'000'999)));
    EXPECT_EQ(now_secs(clock), 1'700'000'000u);
    // Times before 1970 give 0 instead of a negative count, even a time one millisecond before.
    clock.set(system_clock::time_point(seconds(-86400 * 365)));
    EXPECT_EQ(now_secs(clock), 0u);
    clock.set(system_clock::time_point(milliseconds(-1)));
    EXPECT_EQ(now_secs(clock), 0u);
}

TEST(OsError, MessageFollowedByCode) {
    LANFAN_SKIP_ON_WINDOWS("the POSIX error texts; the Windows ones are tested in base/win");
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

TEST(KeyedMutex, SameKeySameMutex) {
    KeyedMutex locks;
    auto a = locks.lock("user-a");
    auto b = locks.lock("user-b");  // another key does not wait
    // One thread holds both locks at once, which shows that different keys map to different
    // mutexes.
    EXPECT_TRUE(a.owns_lock() && b.owns_lock());
    a.unlock();
    // If unlock had not released the mutex, this lock would block and the test would hang.
    auto again = locks.lock("user-a");
    EXPECT_TRUE(again.owns_lock());
}

}  // namespace
}  // namespace lanfan
