#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/os_error.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/win/files_win.hpp"
#include "testing/file_cases.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Holds a file open the way another program does: a running browser its profile's files (others
// may read and write them, but nobody may delete or rename them), an indexer or a virus scanner
// a file it looks at, in whatever share mode it chooses.
class HeldFile {
public:
    explicit HeldFile(const fs::path& path, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "cannot hold " << path;
    }
    ~HeldFile() { let_go(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    void let_go() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// A holder that lets go after a moment, as a scanner does, on a thread of its own.
class BrieflyHeldFile {
public:
    BrieflyHeldFile(const fs::path& path, std::chrono::milliseconds hold)
        : held_(path), letting_go_([this, hold] {
              std::this_thread::sleep_for(hold);
              held_.let_go();
          }) {}
    ~BrieflyHeldFile() { letting_go_.join(); }
    BrieflyHeldFile(const BrieflyHeldFile&) = delete;
    BrieflyHeldFile& operator=(const BrieflyHeldFile&) = delete;

private:
    HeldFile held_;
    std::thread letting_go_;
};

// Patience whose pauses are counted and call `on_pause` instead of waiting.
struct CountedPatience {
    explicit CountedPatience(int retries, std::function<void()> on_pause = [] {})
        : patience{retries, [this, on_pause] {
                       ++pauses;
                       on_pause();
                   }} {}
    CountedPatience(const CountedPatience&) = delete;
    CountedPatience& operator=(const CountedPatience&) = delete;
    int pauses = 0;
    win::Patience patience;
};

TEST(OsErrorWin, SystemMessageFollowedByTheCode) {
    for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        const std::string text = os_error_text(code);
        const std::string tail = " (os error " + std::to_string(code) + ")";
        ASSERT_TRUE(text.ends_with(tail)) << text;
        const std::string message = text.substr(0, text.size() - tail.size());
        EXPECT_FALSE(message.empty()) << code;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << "line end kept in: " << text;
    }
}

class FilesWinTest : public testing::FileTreeTest {};

TEST_F(FilesWinTest, ExistenceAndKind) {
    const testing::PathKind cases[] = {
        {"file.txt", true, true},
        {"folder", true, false},
        {"missing", false, false},
        {"file.txt/below", false, false},
    };
    testing::expect_path_kinds(dir, cases);
    // A file held open without any sharing still exists.
    const HANDLE exclusive = ::CreateFileW((dir / "file.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(is_existing_non_directory(dir / "file.txt"));
    ::CloseHandle(exclusive);
}

TEST_F(FilesWinTest, ReadsAndWritesWholeFilesWithUnicodeNames) {
    std::string big(300'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    const fs::path name = fs::path(L"\u5c9a\u5e06 big.bin");
    const fs::path temporary = fs::path(L"\u5c9a\u5e06 big.bin.tmp");
    ASSERT_TRUE(replace_file(dir / name, dir / temporary, big).has_value());
    EXPECT_EQ(read_file(dir / name).value(), big);
    // Rewriting leaves nothing of the longer old content.
    ASSERT_TRUE(replace_file(dir / name, dir / temporary, "x").has_value());
    EXPECT_EQ(read_file(dir / name).value(), "x");
    ASSERT_TRUE(replace_file(dir / "empty", dir / "empty.tmp", "").has_value());
    EXPECT_EQ(read_file(dir / "empty").value(), "");
}

TEST_F(FilesWinTest, FailuresAreTheSystemsDescription) {
    EXPECT_EQ(read_file(dir / "missing").error(), os_error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(read_file(dir / "nowhere" / "x").error(), os_error_text(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(read_file(dir / "folder").error(), os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(replace_file(dir / "nowhere" / "new.txt", dir / "nowhere" / "new.txt.tmp", "abc").error().description,
              os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesWinTest, ReplaceWritesTheTargetAndLeavesNoTemporaryFile) {
    testing::expect_replace_writes_the_target_and_leaves_no_temporary_file(dir);
}

TEST_F(FilesWinTest, ReplaceThatCannotWriteTheTemporaryFileLeavesTheTarget) {
    testing::expect_replace_that_cannot_write_the_temporary_file_leaves_the_target(dir,
                                                                           os_error_text(ERROR_ACCESS_DENIED));
}

// Scanners hold files for a moment in any share mode; a save waits until the holder lets go.
TEST_F(FilesWinTest, ReplaceWaitsForAHolderThatLetsGo) {
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(share);
        dir.write("list.json", "old");
        HeldFile held(dir / "list.json", share);
        CountedPatience patience(3, [&] { held.let_go(); });
        ASSERT_TRUE(win::replace_file(dir / "list.json", dir / "list.json.tmp", "new", patience.patience).has_value());
        EXPECT_EQ(patience.pauses, 1);
        EXPECT_EQ(dir.read("list.json"), "new");
        EXPECT_FALSE(path_exists(dir / "list.json.tmp"));
    }
    // With the product's patience, a holder that lets go after 300 ms.
    dir.write("list.json", "old");
    {
        BrieflyHeldFile held(dir / "list.json", std::chrono::milliseconds(300));
        ASSERT_TRUE(replace_file(dir / "list.json", dir / "list.json.tmp", "newer").has_value());
    }
    EXPECT_EQ(dir.read("list.json"), "newer");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"file.txt", "folder", "list.json"}));
}

TEST_F(FilesWinTest, ReplaceOfATargetHeldThroughEveryTryFailsAndLeavesNoTemporaryFile) {
    dir.write("list.json", "old");
    std::expected<void, ReplaceFailure> replaced;
    CountedPatience patience(3);
    {
        HeldFile held(dir / "list.json");
        replaced = win::replace_file(dir / "list.json", dir / "list.json.tmp", "new", patience.patience);
    }
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(patience.pauses, 3);
    EXPECT_EQ(replaced.error().step, ReplaceStep::rename);
    EXPECT_EQ(replaced.error().description, os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(dir.read("list.json"), "old");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"file.txt", "folder", "list.json"}));
    // Once the holder has let go, the next save goes through.
    ASSERT_TRUE(replace_file(dir / "list.json", dir / "list.json.tmp", "newer").has_value());
    EXPECT_EQ(dir.read("list.json"), "newer");
}

// The product's patience gives up after about a second, as the target never comes free.
TEST_F(FilesWinTest, ReplaceOfATargetHeldForGoodFailsWithTheSystemsDescription) {
    dir.write("list.json", "old");
    HeldFile held(dir / "list.json");
    const auto replaced = replace_file(dir / "list.json", dir / "list.json.tmp", "new");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().description, os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(dir.read("list.json"), "old");
    EXPECT_FALSE(path_exists(dir / "list.json.tmp"));
}

TEST_F(FilesWinTest, CreateDirectoryTree) {
    ASSERT_TRUE(create_directory_tree(dir / "a" / "b" / "c").has_value());
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(create_directory_tree(dir / "a" / "b").has_value());  // existing
    EXPECT_TRUE(create_directory_tree(dir.path().wstring() + L"\\d\\e\\").has_value());
    EXPECT_TRUE(fs::is_directory(dir / "d" / "e"));
    EXPECT_TRUE(create_directory_tree(dir.path().wstring() + L"/f/g").has_value());  // either separator
    EXPECT_TRUE(fs::is_directory(dir / "f" / "g"));

    EXPECT_EQ(create_directory_tree(dir / "file.txt").error(), os_error_text(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(create_directory_tree(dir / "file.txt" / "below").has_value());
    EXPECT_TRUE(is_existing_non_directory(dir / "file.txt"));
}

TEST_F(FilesWinTest, RemoveTreeRemovesEverythingIncludingReadOnlyFiles) {
    dir.write("tree/a/b/file", "x");
    dir.write("tree/top", "y");
    dir.write("tree/a/locked", "z");
    ASSERT_TRUE(::SetFileAttributesW((dir / "tree" / "a" / "locked").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(remove_tree(dir / "tree").has_value());
    EXPECT_FALSE(path_exists(dir / "tree"));
    EXPECT_TRUE(remove_tree(dir / "tree").has_value());  // absent: nothing to do
    EXPECT_TRUE(remove_tree(dir / "nowhere" / "tree").has_value());
}

// A profile folder that a running browser holds cannot be removed; the failure is reported and
// the held file stays.
TEST_F(FilesWinTest, RemoveTreeOfAHeldFolderFails) {
    dir.write("profile/Default/Cookies", "held");
    dir.write("profile/Local State", "{}");
    Result<void> removed;
    CountedPatience patience(2);
    {
        HeldFile held(dir / "profile" / "Default" / "Cookies");
        removed = win::remove_tree(dir / "profile", patience.patience);
    }
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(patience.pauses, 2);
    EXPECT_TRUE(removed.error().ends_with(")")) << removed.error();
    EXPECT_NE(removed.error().find(" (os error "), std::string::npos) << removed.error();
    EXPECT_EQ(dir.read("profile/Default/Cookies"), "held");
    // Once the browser has let go, the removal succeeds.
    ASSERT_TRUE(remove_tree(dir / "profile").has_value());
    EXPECT_FALSE(path_exists(dir / "profile"));
}

// A file that a scanner holds for a moment does not stop the removal of its profile.
TEST_F(FilesWinTest, RemoveTreeWaitsForAHolderThatLetsGo) {
    dir.write("profile/Default/History", "looked at");
    dir.write("profile/Local State", "{}");
    {
        BrieflyHeldFile held(dir / "profile" / "Default" / "History", std::chrono::milliseconds(300));
        ASSERT_TRUE(remove_tree(dir / "profile").has_value());
    }
    EXPECT_FALSE(path_exists(dir / "profile"));
}

TEST(ExtendedLengthPath, AbsolutePathsGetTheLongForm) {
    const struct {
        const wchar_t* path;
        const wchar_t* extended;
    } cases[] = {
        {L"C:\\Users\\Zo\u00eb\\AppData", L"\\\\?\\C:\\Users\\Zo\u00eb\\AppData"},
        {L"c:/Users/a/./b/../c", L"\\\\?\\c:\\Users\\a\\c"},
        {L"C:\\a\\\\b\\.", L"\\\\?\\C:\\a\\b"},
        {L"C:\\..\\..\\a", L"\\\\?\\C:\\a"},
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"\\\\server\\share\\dir\\..\\file", L"\\\\?\\UNC\\server\\share\\file"},
        {L"//server/share/dir", L"\\\\?\\UNC\\server\\share\\dir"},
        // Taken as they are.
        {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
        {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
        {L"//./C:/x", L"//./C:/x"},
        {L"relative\\path", L"relative\\path"},
        {L"../up/x", L"../up/x"},
        {L"C:name", L"C:name"},
        {L"\\rooted\\name", L"\\rooted\\name"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::extended_length_path(fs::path(c.path)), std::wstring(c.extended)) << fs::path(c.path);
    }
}

// Browser profiles hold deep trees (Default/Service Worker/CacheStorage/<hash>/<uuid>/…), and a
// long user folder name pushes them past the 260 characters of a plain path. Paths are handed to
// the system literally, so an entry whose name ends in a dot is reached too.
TEST_F(FilesWinTest, DeepTreesAreMadeAndRemoved) {
    fs::path deep = dir / "profile" / "Default" / "Service Worker" / "CacheStorage";
    while (deep.native().size() < 320) deep /= "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(create_directory_tree(deep / "index-dir").has_value());
    ASSERT_TRUE(replace_file(deep / "index-dir" / "the-real-index", deep / "index-dir" / "the-real-index.tmp", "x").has_value());
    EXPECT_EQ(read_file(deep / "index-dir" / "the-real-index").value(), "x");
    ASSERT_TRUE(replace_file(deep / "list.json", deep / "list.json.tmp", "y").has_value());
    EXPECT_TRUE(lock_file(deep / "lock").has_value());
    const HANDLE dotted = ::CreateFileW((L"\\\\?\\" + deep.wstring() + L"\\name.").c_str(), GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(dotted, INVALID_HANDLE_VALUE);
    ::CloseHandle(dotted);
    ASSERT_TRUE(remove_tree(dir / "profile").has_value());
    EXPECT_FALSE(path_exists(dir / "profile"));
}

}  // namespace
}  // namespace lanfan
