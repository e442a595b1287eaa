#include <windows.h>

#include <gtest/gtest.h>

#include "accounts/local_data.hpp"
#include "base/os_error.hpp"
#include "json/writer.hpp"
#include "platform/win/known_folder.hpp"
#include "testing/accounts.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::make_account;

const std::string kUser = "user-a-0123456789abcdef";

class LocalDataWinTest : public ::testing::Test {
protected:
    LocalDataWinTest() : resolver(dir / L"\u6570\u636e") {}
    fs::path file() const { return dir / L"\u6570\u636e" / ("accounts-" + kUser + ".json"); }

    testing::TempDir dir;
    FixedDataDirResolver resolver;
};

TEST_F(LocalDataWinTest, SaveAndLoadUnderAUnicodeDirectory) {
    const AccountList accounts = {make_account("a1", 100, 100), make_account("a2", 200, 200)};
    ASSERT_TRUE(save_accounts(resolver, kUser, accounts).has_value());
    EXPECT_EQ(load_accounts(resolver, kUser).value(), accounts);
    EXPECT_FALSE(fs::exists(fs::path(file()).replace_extension("json.tmp")));
}

// A save while another program holds the accounts file: the old list stays whole, the
// temporary file waits for the next save.
TEST_F(LocalDataWinTest, SaveOverAHeldFileKeepsTheOldList) {
    const AccountList old_list = {make_account("a1", 100, 100)};
    ASSERT_TRUE(save_accounts(resolver, kUser, old_list).has_value());
    const HANDLE held = ::CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const AccountList new_list = {make_account("a1", 100, 100), make_account("a2", 200, 200)};
    const auto saved = save_accounts(resolver, kUser, new_list);
    ::CloseHandle(held);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "无法完成账号保存：" + os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(load_accounts(resolver, kUser).value(), old_list);
    ASSERT_TRUE(save_accounts(resolver, kUser, new_list).has_value());
    EXPECT_EQ(load_accounts(resolver, kUser).value(), new_list);
}

TEST(LocalDataPathWin, TheKnownFolderInItsDisplayForm) {
    KnownFolderDataDirResolver resolver;
    const auto expected = resolver.app_local_data_dir();
    ASSERT_TRUE(expected.has_value());
    std::error_code ec;
    fs::remove_all(*expected, ec);  // created again by the command

    const auto path = local_data_path(resolver);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_TRUE(fs::is_directory(*expected));
    std::string json_text;
    json::write_string(json_text, expected->string());
    EXPECT_EQ(*path, json_text);
    // A JSON string of the path with backslashes.
    EXPECT_TRUE(path->ends_with(R"(\\AppData\\Local\\com.lanfan.steward")")) << *path;
}

}  // namespace
}  // namespace lanfan
