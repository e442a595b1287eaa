#include <windows.h>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/win/wide.hpp"
#include "platform/environment.hpp"
#include "platform/win/known_folder.hpp"

namespace lanfan {
namespace {

// Sets a variable of this process for the test's lifetime (the tests of this program are the
// only users of these names).
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) { ::SetEnvironmentVariableW(name, value); }
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
};

TEST(KnownFolderDataDir, LocalAppDataJoinedWithTheIdentifier) {
    const auto dir = KnownFolderDataDirResolver().app_local_data_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error();
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_EQ(dir->filename().wstring(), L"com.lanfan.steward");
    // The system sets LOCALAPPDATA to the same known folder for every process.
    wchar_t local[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(dir->parent_path().wstring(), std::wstring(local, length));
    // The display form uses backslashes only.
    EXPECT_EQ(dir->wstring().find(L'/'), std::wstring::npos) << dir->string();
}

TEST(ProcessEnvironmentWin, ValuesAsUtf8) {
    const ProcessEnvironment environment;
    const wchar_t lone_surrogate[] = {L'P', L'C', 0xD800, L'1', 0};
    ScopedVariable unicode(L"LANFAN_TEST_UNICODE", L" \u5c9a\u5e06-PC ");
    ScopedVariable lone(L"LANFAN_TEST_LONE", lone_surrogate);
    ScopedVariable empty(L"LANFAN_TEST_EMPTY", L"");
    std::wstring long_value(5000, L'x');
    ScopedVariable big(L"LANFAN_TEST_LONG", long_value.c_str());

    EXPECT_EQ(environment.get("LANFAN_TEST_UNICODE"), " 岚帆-PC ");
    const auto kept = environment.get("LANFAN_TEST_LONE");
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(is_valid_utf8(*kept));  // a caller that needs valid Unicode can tell
    EXPECT_EQ(environment.get("LANFAN_TEST_EMPTY"), "");
    EXPECT_EQ(environment.get("LANFAN_TEST_LONG"), std::string(5000, 'x'));
    EXPECT_EQ(environment.get("LANFAN_TEST_UNSET"), std::nullopt);
}

TEST(WideText, RoundTripsAndMarksLoneSurrogates) {
    const std::string texts[] = {"", "ascii", "岚帆管家", "emoji \xF0\x9F\x98\x80 end"};
    for (const auto& text : texts) {
        EXPECT_EQ(narrow(widen(text)), text);
        EXPECT_EQ(narrow_strict(widen(text)), text);
    }
    EXPECT_EQ(widen("\xF0\x9F\x98\x80"), std::wstring({wchar_t(0xD83D), wchar_t(0xDE00)}));
    EXPECT_EQ(widen("a\xFF" "b"), L"a\uFFFDb");
    const std::wstring lone = {L'a', wchar_t(0xDC00), L'b'};
    EXPECT_EQ(narrow_strict(lone), std::nullopt);
    EXPECT_FALSE(is_valid_utf8(narrow(lone)));
    EXPECT_EQ(path_from_utf8("岚帆").wstring(), L"\u5c9a\u5e06");
}

}  // namespace
}  // namespace lanfan
