#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kNoSuchFile = "No such file or directory (os error 2)";
const std::string kIsDirectory = "Is a directory (os error 21)";
const std::string kNotDirectory = "Not a directory (os error 20)";
const std::string kFileExists = "File exists (os error 17)";

class FilesTest : public ::testing::Test {
protected:
    FilesTest() {
        dir.write("file.txt", "content");
        fs::create_directory(dir / "folder");
        fs::create_symlink(dir / "file.txt", dir / "link-to-file");
        fs::create_symlink(dir / "folder", dir / "link-to-folder");
        fs::create_symlink(dir / "missing", dir / "dangling");
    }
    TempDir dir;
};

TEST_F(FilesTest, ExistenceFollowsLinksAndCountsUnreadableAsAbsent) {
    struct Case {
        const char* name;
        bool exists;
        bool non_directory;
    };
    const Case cases[] = {
        {"file.txt", true, true},        {"folder", true, false},   {"link-to-file", true, true},
        {"link-to-folder", true, false}, {"dangling", false, false}, {"missing", false, false},
        {"file.txt/below", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_exists(dir / c.name), c.exists) << c.name;
        EXPECT_EQ(is_existing_non_directory(dir / c.name), c.non_directory) << c.name;
    }
}

TEST_F(FilesTest, ReadsWholeFilesOfEverySize) {
    std::string big(300'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    dir.write("big.bin", big);
    dir.write("empty", "");
    EXPECT_EQ(read_file(dir / "big.bin").value(), big);
    EXPECT_EQ(read_file(dir / "empty").value(), "");
    // A file whose reported size is 0 but that has content.
    auto status = read_file("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST_F(FilesTest, ReadFailuresAreTheSystemsDescription) {
    EXPECT_EQ(read_file(dir / "missing").error(), kNoSuchFile);
    EXPECT_EQ(read_file(dir / "folder").error(), kIsDirectory);
    EXPECT_EQ(read_file(dir / "dangling").error(), kNoSuchFile);
}

TEST_F(FilesTest, WriteCreatesOrTruncatesInPlace) {
    ASSERT_TRUE(write_file(dir / "new.txt", "abc").has_value());
    EXPECT_EQ(dir.read("new.txt"), "abc");
    ASSERT_TRUE(write_file(dir / "file.txt", "x").has_value());
    EXPECT_EQ(dir.read("file.txt"), "x");
    EXPECT_EQ(write_file(dir / "nowhere" / "new.txt", "abc").error(), kNoSuchFile);
    EXPECT_EQ(write_file(dir / "folder", "abc").error(), kIsDirectory);
}

TEST_F(FilesTest, CopyLeavesTheSourceAsItIs) {
    ASSERT_TRUE(copy_file_content(dir / "file.txt", dir / "copy.txt").has_value());
    EXPECT_EQ(dir.read("copy.txt"), "content");
    EXPECT_EQ(dir.read("file.txt"), "content");
    EXPECT_EQ(copy_file_content(dir / "missing", dir / "copy2.txt").error(), kNoSuchFile);
    EXPECT_FALSE(path_exists(dir / "copy2.txt"));
}

TEST_F(FilesTest, ReplaceWritesTheTargetAndLeavesNoTemporaryFile) {
    const auto target = dir / "list.json";
    const auto temporary = dir / "list.json.tmp";
    ASSERT_TRUE(replace_file(target, temporary, "first, longer content").has_value());
    EXPECT_EQ(dir.read("list.json"), "first, longer content");
    // A temporary file left by an earlier failed save is truncated, not appended to.
    dir.write("list.json.tmp", "stale bytes from an earlier save that failed late");
    ASSERT_TRUE(replace_file(target, temporary, "second").has_value());
    EXPECT_EQ(dir.read("list.json"), "second");
    EXPECT_FALSE(path_exists(temporary));
}

TEST_F(FilesTest, ReplaceThatCannotWriteTheTemporaryFileLeavesTheTarget) {
    dir.write("list.json", "old");
    fs::create_directory(dir / "list.json.tmp");
    auto replaced = replace_file(dir / "list.json", dir / "list.json.tmp", "new");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().step, ReplaceStep::write_temporary);
    EXPECT_EQ(replaced.error().description, kIsDirectory);
    EXPECT_EQ(dir.read("list.json"), "old");
    EXPECT_TRUE(fs::is_directory(dir / "list.json.tmp"));
}

TEST_F(FilesTest, ReplaceThatCannotRenameKeepsTheTemporaryFile) {
    fs::create_directory(dir / "list.json");
    dir.write("list.json/inside", "kept");
    auto replaced = replace_file(dir / "list.json", dir / "list.json.tmp", "new");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().step, ReplaceStep::rename);
    EXPECT_EQ(replaced.error().description, kIsDirectory);
    EXPECT_EQ(dir.read("list.json/inside"), "kept");
    EXPECT_EQ(dir.read("list.json.tmp"), "new");
}

TEST_F(FilesTest, CreateDirectoryTree) {
    ASSERT_TRUE(create_directory_tree(dir / "a" / "b" / "c").has_value());
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(create_directory_tree(dir / "a" / "b").has_value());          // existing
    EXPECT_TRUE(create_directory_tree(dir / "link-to-folder").has_value());   // a link to one
    EXPECT_TRUE(create_directory_tree(dir.path().string() + "/d/e/").has_value());
    EXPECT_TRUE(fs::is_directory(dir / "d" / "e"));

    EXPECT_EQ(create_directory_tree(dir / "file.txt").error(), kFileExists);
    EXPECT_EQ(create_directory_tree(dir / "file.txt" / "below").error(), kNotDirectory);
    EXPECT_EQ(create_directory_tree(dir / "dangling").error(), kFileExists);
}

TEST_F(FilesTest, RemoveTreeRemovesEverythingButFollowsNoLink) {
    dir.write("tree/a/b/file", "x");
    dir.write("tree/top", "y");
    fs::create_symlink(dir / "folder", dir / "tree" / "a" / "link-out");
    dir.write("folder/outside", "must stay");
    ASSERT_TRUE(remove_tree(dir / "tree").has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(dir.read("folder/outside"), "must stay");

    EXPECT_TRUE(remove_tree(dir / "tree").has_value());  // absent: nothing to do
    EXPECT_EQ(remove_tree(dir / "file.txt" / "below").error(), kNotDirectory);
}

}  // namespace
}  // namespace lanfan
