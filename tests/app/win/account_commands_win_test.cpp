#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accounts/local_data.hpp"
#include "app/account_commands.hpp"
#include "testing/accounts.hpp"
#include "testing/stand_in_browser.hpp"
#include "testing/test_services.hpp"
#include "testing/win/held_file.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBrowserInUse = "浏览器仍在使用这个账号档案，请先关闭对应的 Edge/Chrome 窗口再删除。";

// Opening and deleting an account with a real (stand-in) browser started through CreateProcessW.
class AccountCommandsWinTest : public ::testing::Test {
protected:
    AccountCommandsWinTest() : t(/*real_processes=*/true) {
        log = testing::write_stand_in_browser(t.dir / "edge");
        t.sign_in_fresh();
    }
    testing::TestServices t;
    fs::path log;
};

TEST_F(AccountCommandsWinTest, OpenStartsTheBrowserOnTheAccountsProfile) {
    const auto account = add_account(t.app(), "douyin", "主号", "edge", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(account.has_value()) << account.error();
    ASSERT_TRUE(open_account(t.app(), account->id, "login").has_value());
    const auto calls = testing::wait_for_stand_in_calls(log, 1);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 7u);
    const fs::path profile = t.dir / "data" / "profiles" / account->id;
    EXPECT_EQ(calls[0][0], "--user-data-dir=" + profile.string());
    EXPECT_TRUE(fs::is_directory(profile));
}

// A running browser holds files of its profile open without sharing deletion: the profile cannot
// be removed, and the account stays.
TEST_F(AccountCommandsWinTest, DeleteWhileTheBrowserHoldsTheProfileIsRefused) {
    const auto account = add_account(t.app(), "douyin", "主号", "edge", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(account.has_value()) << account.error();
    ASSERT_TRUE(open_account(t.app(), account->id, "login").has_value());
    const fs::path profile = t.dir / "data" / "profiles" / account->id;
    t.dir.write(fs::relative(profile, t.dir.path()) / "Default" / "Cookies", "held");
    const HANDLE held = ::CreateFileW((profile / "Default" / "Cookies").c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto refused = delete_account(t.app(), account->id);
    ::CloseHandle(held);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "浏览器仍在使用这个账号档案，请先关闭对应的 Edge/Chrome 窗口再删除。");
    ASSERT_EQ(list_accounts(t.app()).value().size(), 1u);

    // Once the browser has ended, the account and its profile go.
    ASSERT_TRUE(delete_account(t.app(), account->id).has_value());
    EXPECT_TRUE(list_accounts(t.app()).value().empty());
    EXPECT_FALSE(fs::exists(profile));
}

// A running browser keeps `lockfile` and the files it works on open: nothing of the profile is
// removed, not even the files it does not hold, until it has ended.
TEST_F(AccountCommandsWinTest, DeleteWhileTheBrowserRunsRemovesNothing) {
    const auto account = add_account(t.app(), "douyin", "主号", "edge", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(account.has_value()) << account.error();
    ASSERT_TRUE(open_account(t.app(), account->id, "login").has_value());
    const fs::path profile = t.dir / "data" / "profiles" / account->id;
    const std::vector<fs::path> loose = {"First Run", "Local State", "Default/Bookmarks", "Default/Preferences"};
    const std::vector<fs::path> held_paths = {"lockfile", "Default/History", "Default/Network/Cookies"};
    for (const auto& list : {loose, held_paths}) {
        for (const fs::path& file : list) t.dir.write(fs::relative(profile / file, t.dir.path()), "data");
    }
    std::vector<std::unique_ptr<testing::HeldFile>> held;
    for (const fs::path& file : held_paths) {
        held.push_back(std::make_unique<testing::HeldFile>(profile / file));
        ASSERT_TRUE(held.back()->valid()) << file;
    }

    const auto refused = delete_account(t.app(), account->id);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kBrowserInUse);
    for (const auto& list : {loose, held_paths}) {
        for (const fs::path& file : list) EXPECT_TRUE(fs::exists(profile / file)) << file;
    }
    ASSERT_EQ(list_accounts(t.app()).value().size(), 1u);

    held.clear();  // the browser ends
    ASSERT_TRUE(delete_account(t.app(), account->id).has_value());
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_TRUE(list_accounts(t.app()).value().empty());
}

// The file system folds letter case: ids that differ only in it name one profile, which stays
// while a live record still names it.
TEST_F(AccountCommandsWinTest, IdsThatDifferInLetterCaseShareOneProfile) {
    ASSERT_TRUE(save_accounts(t.services.data_dir, testing::kSessionUserId,
                              {testing::file_record("Case-1"), testing::file_record("case-1")})
                    .has_value());
    const fs::path bookmarks = t.dir / "data" / "profiles" / "Case-1" / "Default" / "Bookmarks";
    t.dir.write(fs::relative(bookmarks, t.dir.path()), "b");

    ASSERT_TRUE(delete_account(t.app(), "case-1").has_value());
    EXPECT_TRUE(fs::exists(bookmarks));
    ASSERT_TRUE(delete_account(t.app(), "Case-1").has_value());
    EXPECT_FALSE(fs::exists(bookmarks.parent_path().parent_path()));
    EXPECT_TRUE(list_accounts(t.app()).value().empty());
}

}  // namespace
}  // namespace lanfan
