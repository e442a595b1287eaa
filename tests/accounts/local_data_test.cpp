#include "accounts/local_data.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/data_dir.hpp"
#include "testing/accounts.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::make_account;
using testing::TempDir;

const std::string kUserA = "user-a-0123456789abcdef";
const std::string kUserB = "user-b-0123456789abcdef";
constexpr const char* kInvalidUser = "岚帆账号标识无效。";

std::string pretty(const AccountList& accounts) {
    std::string text;
    serialize_account_list_pretty(text, accounts);
    return text;
}

// Identifies one version of a file: a replacement through rename gives a new inode.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

class LocalDataTest : public ::testing::Test {
protected:
    LocalDataTest() : resolver(dir / "data") {}
    // The data directory the functions under test are given.
    const DataDirResolver& dirs() const { return *data_dir; }
    fs::path data() const { return dir / "data"; }
    fs::path file_of(const std::string& user) const { return data() / ("accounts-" + user + ".json"); }
    std::string read_data(const std::string& name) const { return dir.read(fs::path("data") / name); }
    void write_data(const std::string& name, std::string_view content) const {
        dir.write(fs::path("data") / name, content);
    }

    TempDir dir;
    FixedDataDirResolver resolver;
    const DataDirResolver* data_dir = &resolver;
};

TEST_F(LocalDataTest, InvalidUserIdsAreRefusedAfterTheDataDirectoryIsCreated) {
    for (const char* user : {"", "abcdefghijklmno", "abcdefghijklmnop_", "abcdefghijklmnopä", "../abcdefghijklmnop",
                             "abcdefghijklmnop.json", "abcdefghijklmno "}) {
        fs::remove_all(data());
        EXPECT_EQ(accounts_file_path(dirs(), user).error(), kInvalidUser) << user;
        EXPECT_TRUE(fs::is_directory(data())) << user;
        EXPECT_EQ(load_accounts(dirs(), user).error(), kInvalidUser) << user;
        EXPECT_EQ(save_accounts(dirs(), user, {}).error(), kInvalidUser) << user;
        EXPECT_EQ(dir.list("data"), std::vector<std::string>{}) << user;
    }
    EXPECT_EQ(accounts_file_path(dirs(), "abcdefghijklmnop").value(), data() / "accounts-abcdefghijklmnop.json");
}

TEST_F(LocalDataTest, DataDirectoryFailures) {
    auto unknown = FixedDataDirResolver::unknown();
    data_dir = &unknown;
    for (auto message : {load_accounts(dirs(), kUserA).error(), save_accounts(dirs(), kUserA, {}).error(),
                         accounts_file_path(dirs(), kUserA).error(), local_data_path(dirs()).error()}) {
        EXPECT_EQ(message, "无法确定本机数据目录：unknown path");
    }

    dir.write("blocker", "a file where a directory should be");
    FixedDataDirResolver blocked(dir / "blocker" / "data");
    data_dir = &blocked;
    EXPECT_EQ(load_accounts(dirs(), kUserA).error(), "无法创建本机数据目录：Not a directory (os error 20)");
    EXPECT_EQ(local_data_path(dirs()).error(), "无法创建本机数据目录：Not a directory (os error 20)");
}

TEST_F(LocalDataTest, LocalDataPathCreatesTheDirectoryAndAnswersAJsonString) {
    FixedDataDirResolver odd(dir / "new" / "we\"ird\\dir");
    data_dir = &odd;
    auto reply = local_data_path(dirs());
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, "\"" + dir.path().string() + "/new/we\\\"ird\\\\dir\"");
    EXPECT_TRUE(fs::is_directory(dir / "new" / "we\"ird\\dir"));
}

TEST_F(LocalDataTest, NoFilesGiveAnEmptyListAndWriteNothing) {
    auto accounts = load_accounts(dirs(), kUserA);
    ASSERT_TRUE(accounts.has_value()) << accounts.error();
    EXPECT_TRUE(accounts->empty());
    EXPECT_EQ(dir.list("data"), std::vector<std::string>{});
}

TEST_F(LocalDataTest, DamagedFilesAreReportedAndLeftAsTheyAre) {
    struct Case {
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {"", "账号列表格式损坏：EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF[]", "账号列表格式损坏：expected value at line 1 column 1"},
        {"[] x", "账号列表格式损坏：trailing characters at line 1 column 4"},
        {"[]\n[]", "账号列表格式损坏：trailing characters at line 2 column 1"},
        {"{}", "账号列表格式损坏：invalid type: map, expected a sequence at line 1 column 0"},
    };
    for (const auto& c : cases) {
        write_data("accounts-" + kUserA + ".json", c.content);
        auto accounts = load_accounts(dirs(), kUserA);
        ASSERT_FALSE(accounts.has_value()) << c.content;
        EXPECT_EQ(accounts.error(), c.message) << c.content;
        EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), c.content);
    }
}

TEST_F(LocalDataTest, UnreadableAccountsFile) {
    fs::create_directories(file_of(kUserA));
    EXPECT_EQ(load_accounts(dirs(), kUserA).error(), "无法读取账号列表：Is a directory (os error 21)");
}

TEST_F(LocalDataTest, ListsNeedingNoRepairAreNotRewritten) {
    write_data("accounts-" + kUserA + ".json", " [ ]\n");
    EXPECT_TRUE(load_accounts(dirs(), kUserA).value().empty());
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), " [ ]\n");

    const AccountList list = {make_account("a", 10, 20), make_account("b", 11, 11, 30)};
    const std::string text = "[" + pretty({list[0]}).substr(1, pretty({list[0]}).size() - 2) + "," +
                             pretty({list[1]}).substr(1, pretty({list[1]}).size() - 2) + "]";
    write_data("accounts-" + kUserA + ".json", text);
    EXPECT_EQ(load_accounts(dirs(), kUserA).value(), list);
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), text);
}

TEST_F(LocalDataTest, MissingUpdateTimesAreRepairedAndWrittenOnce) {
    write_data("accounts-" + kUserA + ".json",
               R"([{"id":"a","platform":"douyin","label":"一","browser":"edge","createdAt":100},)"
               R"({"id":"b","platform":"xhs","label":"二","browser":"chrome","createdAt":200,"updatedAt":250},)"
               R"({"id":"c","platform":"xhs","label":"三","browser":"chrome","createdAt":300,"updatedAt":0,"deletedAt":0}])");
    auto accounts = load_accounts(dirs(), kUserA);
    ASSERT_TRUE(accounts.has_value()) << accounts.error();
    ASSERT_EQ(accounts->size(), 3u);
    EXPECT_EQ((*accounts)[0].updated_at, 100u);
    EXPECT_EQ((*accounts)[1].updated_at, 250u);
    EXPECT_EQ((*accounts)[2].updated_at, 300u);
    EXPECT_EQ((*accounts)[2].deleted_at, 0u);
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), pretty(*accounts));
    EXPECT_EQ(dir.list("data"), std::vector<std::string>{"accounts-" + kUserA + ".json"});

    const auto inode = inode_of(file_of(kUserA));
    EXPECT_EQ(load_accounts(dirs(), kUserA).value(), *accounts);
    EXPECT_EQ(inode_of(file_of(kUserA)), inode) << "a repaired file is not written again";
}

TEST_F(LocalDataTest, RecordsCreatedAndUpdatedAtZeroAreRewrittenOnEveryLoad) {
    const AccountList list = {make_account("zero", 0, 0), make_account("fine", 5, 6)};
    ASSERT_TRUE(save_accounts(dirs(), kUserA, list).has_value());
    for (int round = 0; round < 3; ++round) {
        const auto inode = inode_of(file_of(kUserA));
        EXPECT_EQ(load_accounts(dirs(), kUserA).value(), list);
        EXPECT_NE(inode_of(file_of(kUserA)), inode) << "round " << round;
        EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), pretty(list));
    }
}

TEST_F(LocalDataTest, RepairThatCannotBeSavedFailsTheLoad) {
    write_data("accounts-" + kUserA + ".json", R"([{"id":"a","platform":"p","label":"l","browser":"edge","createdAt":7}])");
    const std::string before = read_data("accounts-" + kUserA + ".json");
    fs::create_directories(data() / ("accounts-" + kUserA + ".json.tmp"));
    EXPECT_EQ(load_accounts(dirs(), kUserA).error(), "无法保存账号列表：Is a directory (os error 21)");
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), before);
}

TEST_F(LocalDataTest, SavesArePrettyByteIdenticalAndLeaveNoTemporaryFile) {
    AccountList list = {make_account("6f1c2c8e-93a1-4b57-9d1e-0c4f9e2a7b31", 1700000000, 1700000100),
                        make_account("second", 1700000200, 1700000300, 1700000400)};
    list[1].custom_name = "自定义 \"平台\"";
    list[1].custom_login_url = "https://example.com/";
    list[1].last_opened_at = 1700000250;
    ASSERT_TRUE(save_accounts(dirs(), kUserA, list).has_value());
    const std::string first = read_data("accounts-" + kUserA + ".json");
    EXPECT_EQ(first, pretty(list));
    ASSERT_TRUE(save_accounts(dirs(), kUserA, list).has_value());
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), first);
    EXPECT_EQ(dir.list("data"), std::vector<std::string>{"accounts-" + kUserA + ".json"});
    EXPECT_EQ(load_accounts(dirs(), kUserA).value(), list);

    ASSERT_TRUE(save_accounts(dirs(), kUserA, {}).has_value());
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), "[]");
}

TEST_F(LocalDataTest, SaveThatCannotWriteTheTemporaryFileKeepsTheOldList) {
    const AccountList old_list = {make_account("old", 1, 2)};
    ASSERT_TRUE(save_accounts(dirs(), kUserA, old_list).has_value());
    fs::create_directories(data() / ("accounts-" + kUserA + ".json.tmp"));
    EXPECT_EQ(save_accounts(dirs(), kUserA, {make_account("new", 3, 4)}).error(),
              "无法保存账号列表：Is a directory (os error 21)");
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), pretty(old_list));
    EXPECT_EQ(load_accounts(dirs(), kUserA).value(), old_list);
}

TEST_F(LocalDataTest, SaveThatCannotReplaceTheAccountsFileKeepsWhatWasThere) {
    // Something that is not ours sits where the accounts file goes.
    fs::create_directories(file_of(kUserA));
    write_data("accounts-" + kUserA + ".json/keep", "kept");
    const AccountList list = {make_account("new", 3, 4)};
    EXPECT_EQ(save_accounts(dirs(), kUserA, list).error(), "无法完成账号保存：Is a directory (os error 21)");
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json/keep"), "kept");
    // The temporary file stays behind until the next save overwrites it.
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json.tmp"), pretty(list));
}

TEST_F(LocalDataTest, LockIsTakenThroughALockFileBesideTheAccountsFile) {
    KeyedMutex locks;
    {
        auto lock = lock_accounts(dirs(), locks, kUserA);
        ASSERT_TRUE(lock) << lock.error();
        EXPECT_TRUE(fs::is_regular_file(data() / ("accounts-" + kUserA + ".json.lock")));
    }
    EXPECT_EQ(lock_accounts(dirs(), locks, "short").error(), kInvalidUser);
    fs::create_directories(data() / ("accounts-" + kUserB + ".json.lock"));
    EXPECT_EQ(lock_accounts(dirs(), locks, kUserB).error(), "无法读取账号列表：Is a directory (os error 21)");
}

TEST_F(LocalDataTest, LegacyListIsCopiedForTheFirstUserOnly) {
    const AccountList legacy = {make_account("legacy-1", 10, 11), make_account("legacy-2", 12, 13)};
    write_data("accounts.json", pretty(legacy));

    EXPECT_EQ(load_accounts(dirs(), kUserA).value(), legacy);
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), pretty(legacy));
    EXPECT_EQ(read_data("legacy-account-owner.txt"), kUserA);
    EXPECT_EQ(read_data("accounts.json"), pretty(legacy));

    // Another user without a file of their own starts empty, without an error or a file.
    EXPECT_TRUE(load_accounts(dirs(), kUserB).value().empty());
    EXPECT_FALSE(fs::exists(file_of(kUserB)));
    EXPECT_EQ(read_data("legacy-account-owner.txt"), kUserA);

    // The owner gets a fresh copy whenever their own file is missing.
    fs::remove(file_of(kUserA));
    EXPECT_EQ(load_accounts(dirs(), kUserA).value(), legacy);
    EXPECT_EQ(dir.list("data"), (std::vector<std::string>{"accounts-" + kUserA + ".json", "accounts.json",
                                                          "legacy-account-owner.lock", "legacy-account-owner.txt"}));
}

TEST_F(LocalDataTest, OwnerFileIsComparedAfterTrimmingAndMustBeUtf8) {
    const AccountList legacy = {make_account("legacy", 10, 11)};
    struct Case {
        std::string owner;
        bool adopted;
    };
    const Case cases[] = {
        {kUserA, true},
        {kUserA + "\n", true},
        {kUserA + "\r\n", true},
        {"\t " + kUserA + " \xE3\x80\x80", true},  // ideographic space too
        {kUserA + "x", false},
        {"USER-A-0123456789ABCDEF", false},
        {kUserA + "\xFF", false},  // not UTF-8: names nobody
        {"", false},
    };
    for (const auto& c : cases) {
        fs::remove_all(data());
        write_data("accounts.json", pretty(legacy));
        write_data("legacy-account-owner.txt", c.owner);
        auto accounts = load_accounts(dirs(), kUserA);
        ASSERT_TRUE(accounts.has_value()) << accounts.error();
        EXPECT_EQ(*accounts, c.adopted ? legacy : AccountList{}) << c.owner;
        EXPECT_EQ(fs::exists(file_of(kUserA)), c.adopted) << c.owner;
        EXPECT_EQ(read_data("legacy-account-owner.txt"), c.adopted ? kUserA : c.owner) << c.owner;
    }
}

TEST_F(LocalDataTest, AdoptedListIsRepairedLikeAnyOther) {
    write_data("accounts.json", R"([{"id":"a","platform":"p","label":"l","browser":"edge","createdAt":7}])");
    auto accounts = load_accounts(dirs(), kUserA);
    ASSERT_TRUE(accounts.has_value()) << accounts.error();
    EXPECT_EQ(accounts->at(0).updated_at, 7u);
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), pretty(*accounts));
    EXPECT_EQ(read_data("accounts.json"), R"([{"id":"a","platform":"p","label":"l","browser":"edge","createdAt":7}])");
}

TEST_F(LocalDataTest, AdoptionFailures) {
    // The legacy list cannot be read: nothing is written.
    fs::create_directories(data() / "accounts.json");
    EXPECT_EQ(load_accounts(dirs(), kUserA).error(), "无法绑定现有本机账号：Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(file_of(kUserA)));
    EXPECT_FALSE(fs::exists(data() / ("accounts-" + kUserA + ".json.tmp")));

    // The owner file cannot be written (a folder where its temporary file goes): the copy stays.
    fs::remove_all(data());
    const AccountList legacy = {make_account("legacy", 10, 11)};
    write_data("accounts.json", pretty(legacy));
    fs::create_directories(data() / "legacy-account-owner.txt.tmp");
    EXPECT_EQ(load_accounts(dirs(), kUserA).error(), "无法记录本机账号归属：Is a directory (os error 21)");
    EXPECT_EQ(read_data("accounts-" + kUserA + ".json"), pretty(legacy));
    EXPECT_FALSE(fs::exists(data() / "legacy-account-owner.txt"));
    EXPECT_EQ(load_accounts(dirs(), kUserA).value(), legacy) << "the user's own file is used from now on";
}

// A link planted at the owner file's name is replaced by a file of our own: its target stays as
// it was, and a missing target is not created. (A link to a file that names this user lets the
// adoption go on, as the file would.)
TEST_F(LocalDataTest, OwnerFileIsNeverWrittenThroughALink) {
    const AccountList legacy = {make_account("legacy", 10, 11)};
    const fs::path victim = dir.write("elsewhere/victim", kUserA + "\n");
    const fs::path planted = dir / "elsewhere" / "planted";
    for (const fs::path& target : {victim, planted}) {
        fs::remove_all(data());
        write_data("accounts.json", pretty(legacy));
        fs::create_directories(data());
        fs::create_symlink(target, data() / "legacy-account-owner.txt");
        auto accounts = load_accounts(dirs(), kUserA);
        ASSERT_TRUE(accounts) << accounts.error();
        EXPECT_EQ(*accounts, legacy) << target;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data() / "legacy-account-owner.txt"))) << target;
        EXPECT_EQ(read_data("legacy-account-owner.txt"), kUserA) << target;
    }
    EXPECT_EQ(dir.read("elsewhere/victim"), kUserA + "\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
}

TEST(DropDeletedAccounts, KeepsTheLiveRecordsInOrder) {
    EXPECT_TRUE(drop_deleted_accounts({}).empty());
    EXPECT_TRUE(drop_deleted_accounts({make_account("a", 1, 1, 0), make_account("b", 1, 1, 5)}).empty());
    const AccountList kept =
        drop_deleted_accounts({make_account("a", 1, 1), make_account("b", 1, 1, 0), make_account("c", 1, 1),
                               make_account("d", 1, 1, 9), make_account("e", 1, 1)});
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].id, "a");
    EXPECT_EQ(kept[1].id, "c");
    EXPECT_EQ(kept[2].id, "e");
}

// A process killed at any moment of a save never leaves an accounts file that fails to load: the
// file always holds one complete list or the other.
TEST_F(LocalDataTest, SavesKilledAtRandomMomentsLeaveACompleteList) {
    AccountList first;
    AccountList second;
    for (int i = 0; i < 400; ++i) {
        first.push_back(make_account("first-" + std::to_string(i), 1000 + i, 2000 + i));
        second.push_back(make_account("second-" + std::to_string(i), 3000 + i, 4000 + i));
    }
    second.resize(250);  // lists of different lengths: a torn file could not pass for either
    ASSERT_TRUE(save_accounts(dirs(), kUserA, first).has_value());

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delay_us(0, 6000);
    int saw_first = 0;
    int saw_second = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < 100000; ++i) {
                if (!save_accounts(dirs(), kUserA, i % 2 == 0 ? second : first)) ::_exit(2);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;

        auto loaded = load_accounts(dirs(), kUserA);
        ASSERT_TRUE(loaded.has_value()) << "round " << round << ": " << loaded.error();
        if (*loaded == first) {
            ++saw_first;
        } else {
            ASSERT_EQ(*loaded, second) << "round " << round;
            ++saw_second;
        }
    }
    EXPECT_EQ(saw_first + saw_second, 40);
}

}  // namespace
}  // namespace lanfan
