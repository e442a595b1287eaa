#pragma once
// What the file-function tests of both systems share: a directory with a file and a folder, and
// the cases that read the same on every system but for the system's own failure description.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "platform/files.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan::testing {

// A fresh directory holding "file.txt" (with "content") and an empty "folder".
class FileTreeTest : public ::testing::Test {
protected:
    FileTreeTest() {
        dir.write("file.txt", "content");
        std::filesystem::create_directory(dir / "folder");
    }
    TempDir dir;
};

// What the existence checks say of a name below the directory.
struct PathKind {
    const char* name;
    bool exists;
    bool non_directory;
};

inline void expect_path_kinds(const TempDir& dir, std::span<const PathKind> cases) {
    for (const PathKind& c : cases) {
        EXPECT_EQ(path_exists(dir / c.name), c.exists) << c.name;
        EXPECT_EQ(is_existing_non_directory(dir / c.name), c.non_directory) << c.name;
    }
}

inline void expect_replace_writes_the_target_and_leaves_no_temporary_file(const TempDir& dir) {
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

// A folder in the temporary file's place: the failure names the write of the temporary file
// with `description`, and the target keeps its content.
inline void expect_replace_that_cannot_write_the_temporary_file_leaves_the_target(const TempDir& dir,
                                                                                  const std::string& description) {
    dir.write("list.json", "old");
    std::filesystem::create_directory(dir / "list.json.tmp");
    auto replaced = replace_file(dir / "list.json", dir / "list.json.tmp", "new");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().step, ReplaceStep::write_temporary);
    EXPECT_EQ(replaced.error().description, description);
    EXPECT_EQ(dir.read("list.json"), "old");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "list.json.tmp"));
}

}  // namespace lanfan::testing
