#include "platform/files.hpp"
#include "platform/private_directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/fifo.hpp"
#include "testing/file_cases.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kNoSuchFile = "No such file or directory (os error 2)";
const std::string kIsDirectory = "Is a directory (os error 21)";
const std::string kNotDirectory = "Not a directory (os error 20)";
const std::string kFileExists = "File exists (os error 17)";

class FilesTest : public testing::FileTreeTest {
protected:
    FilesTest() {
        fs::create_symlink(dir / "file.txt", dir / "link-to-file");
        fs::create_symlink(dir / "folder", dir / "link-to-folder");
        fs::create_symlink(dir / "missing", dir / "dangling");
    }
};

TEST_F(FilesTest, ExistenceFollowsLinksAndCountsUnreadableAsAbsent) {
    const testing::PathKind cases[] = {
        {"file.txt", true, true},        {"folder", true, false},   {"link-to-file", true, true},
        {"link-to-folder", true, false}, {"dangling", false, false}, {"missing", false, false},
        {"file.txt/below", false, false},
    };
    testing::expect_path_kinds(dir, cases);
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

// Nothing but a regular file is read: a named pipe would hold the caller until some process
// writes to it, a device may never end.
TEST_F(FilesTest, ReadFailsAtOnceOnAnythingButARegularFile) {
    testing::make_fifo(dir / "pipe");
    fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "pipe", kNotRegularFile},
        {dir / "link-to-pipe", kNotRegularFile},
        {"/dev/null", kNotRegularFile},
        {dir / "folder", kIsDirectory},
    };
    for (const auto& [path, description] : cases) {
        const auto read = testing::call_beside_fifo(dir / "pipe", [&] { return read_file(path); });
        ASSERT_TRUE(read.has_value()) << path;
        ASSERT_FALSE(read->has_value()) << path;
        EXPECT_EQ(read->error(), description) << path;
    }
}

TEST_F(FilesTest, ReplaceWritesTheTargetAndLeavesNoTemporaryFile) {
    testing::expect_replace_writes_the_target_and_leaves_no_temporary_file(dir);
}

TEST_F(FilesTest, ReplaceThatCannotWriteTheTemporaryFileLeavesTheTarget) {
    testing::expect_replace_that_cannot_write_the_temporary_file_leaves_the_target(dir, kIsDirectory);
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

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the process's file creation mask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

TEST_F(FilesTest, EverythingCreatedIsPrivateToTheUser) {
    const Umask usual(022);
    dir.write("shared.json", "old");
    ::chmod((dir / "shared.json").c_str(), 0644);
    ASSERT_TRUE(create_directory_tree(dir / "a" / "b").has_value());
    ASSERT_TRUE(replace_file(dir / "shared.json", dir / "shared.json.tmp", "new").has_value());
    ASSERT_TRUE(replace_file(dir / "fresh.json", dir / "fresh.json.tmp", "new").has_value());
    const std::pair<const char*, mode_t> cases[] = {
        {"a", 0700},
        {"a/b", 0700},
        {"shared.json", 0600},
        {"fresh.json", 0600},
    };
    for (const auto& [name, mode] : cases) EXPECT_EQ(mode_of(dir / name), mode) << name;
}

TEST_F(FilesTest, MakeDirectoryPrivateChangesOnlyADirectoryItself) {
    const Umask usual(022);
    fs::create_directories(dir / "open" / "inner");
    dir.write("open/file", "x");
    fs::create_directory(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", dir / "link-to-elsewhere");
    for (const char* name : {"open", "open/inner", "open/file", "elsewhere", "file.txt"}) {
        ASSERT_EQ(::chmod((dir / name).c_str(), 0755), 0) << name;
    }
    ASSERT_EQ(::chmod((dir / "folder").c_str(), 0500), 0);

    for (const char* name : {"open", "link-to-elsewhere", "file.txt", "folder", "missing", "file.txt/below"}) {
        const auto made = make_directory_private(dir / name);
        EXPECT_TRUE(made) << name << ": " << (made ? "" : made.error());
    }
    const std::pair<const char*, mode_t> cases[] = {
        {"open", 0700},       {"open/inner", 0755}, {"open/file", 0755},
        {"elsewhere", 0755},  {"file.txt", 0755},   {"folder", 0500},
    };
    for (const auto& [name, mode] : cases) EXPECT_EQ(mode_of(dir / name), mode) << name;
    ::chmod((dir / "folder").c_str(), 0700);
}

TEST_F(FilesTest, ReplaceNeverWritesThroughALinkAtTheTemporaryPath) {
    dir.write("elsewhere/victim", "must stay");
    fs::create_symlink(dir / "elsewhere" / "victim", dir / "list.json.tmp");
    fs::create_symlink(dir / "elsewhere" / "planted", dir / "other.json.tmp");  // names nothing yet

    ASSERT_TRUE(replace_file(dir / "list.json", dir / "list.json.tmp", "new list").has_value());
    ASSERT_TRUE(replace_file(dir / "other.json", dir / "other.json.tmp", "other list").has_value());

    EXPECT_EQ(dir.read("elsewhere/victim"), "must stay");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "elsewhere" / "planted")));
    for (const char* name : {"list.json", "other.json"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name << " must not become a link";
    }
    EXPECT_EQ(dir.read("list.json"), "new list");
    EXPECT_EQ(dir.read("other.json"), "other list");
}

// Runs `body` in a child process as a user without privileges (the superuser passes every
// permission check); gives the child's exit status.
template <class Body>
int exit_status_of_unprivileged(const Body& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(FilesTest, ReplaceSucceedsOnceRenamedEvenWhenTheDirectoryCannotBeFlushed) {
    // A folder the writer may change but not read: the rename works, opening it to flush fails.
    const auto folder = dir / "write-only";
    fs::create_directory(folder);
    dir.write("write-only/list.json", "old");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown((folder / "list.json").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);

    const int status = exit_status_of_unprivileged([&] {
        auto replaced = replace_file(folder / "list.json", folder / "list.json.tmp", "new");
        if (replaced) return 0;
        return replaced.error().step == ReplaceStep::rename ? 1 : 2;
    });
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(status, 0) << "1: reported as a failed rename, 2: as a failed temporary file";
    EXPECT_EQ(dir.read("write-only/list.json"), "new");
    EXPECT_FALSE(path_exists(folder / "list.json.tmp"));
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
