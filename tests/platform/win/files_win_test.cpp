#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/os_error.hpp"
#include "platform/files.hpp"
#include "testing/file_cases.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Holds a file open the way a running browser holds its profile's files: others may read and
// write it, but nobody may delete or rename it.
class HeldFile {
public:
    explicit HeldFile(const fs::path& path)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "cannot hold " << path;
    }
    ~HeldFile() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    HANDLE handle_;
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

TEST_F(FilesWinTest, ReplaceOfAHeldTargetFailsAndKeepsBothFiles) {
    dir.write("list.json", "old");
    std::expected<void, ReplaceFailure> replaced;
    {
        HeldFile held(dir / "list.json");
        replaced = replace_file(dir / "list.json", dir / "list.json.tmp", "new");
    }
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().step, ReplaceStep::rename);
    EXPECT_EQ(replaced.error().description, os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(dir.read("list.json"), "old");
    EXPECT_EQ(dir.read("list.json.tmp"), "new");
    // The next save overwrites the leftover temporary file.
    ASSERT_TRUE(replace_file(dir / "list.json", dir / "list.json.tmp", "newer").has_value());
    EXPECT_EQ(dir.read("list.json"), "newer");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"file.txt", "folder", "list.json"}));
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
    {
        HeldFile held(dir / "profile" / "Default" / "Cookies");
        removed = remove_tree(dir / "profile");
    }
    ASSERT_FALSE(removed.has_value());
    EXPECT_TRUE(removed.error().ends_with(")")) << removed.error();
    EXPECT_NE(removed.error().find(" (os error "), std::string::npos) << removed.error();
    EXPECT_EQ(dir.read("profile/Default/Cookies"), "held");
    // Once the browser has let go, the removal succeeds.
    ASSERT_TRUE(remove_tree(dir / "profile").has_value());
    EXPECT_FALSE(path_exists(dir / "profile"));
}

}  // namespace
}  // namespace lanfan
