// The Windows lock check: the profile's `lockfile` held open by a running browser.

#include "accounts/profile_lock.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/win/files_win.hpp"
#include "testing/temp_dir.hpp"
#include "testing/win/held_file.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;

bool never_alive(std::int64_t) { return false; }

TEST(ProfileLockWin, OnlyAHeldLockfileMeansARunningBrowser) {
    enum class Lockfile { absent, left_behind, held, held_elsewhere };
    struct Case {
        const char* what;
        Lockfile lockfile;
        bool in_use;
    };
    const std::vector<Case> cases = {
        {"no browser ever ran", Lockfile::absent, false},
        {"the browser crashed", Lockfile::left_behind, false},
        {"the browser runs", Lockfile::held, true},
        // Only the lockfile counts: a file of the profile held by something else does not.
        {"another file is held", Lockfile::held_elsewhere, false},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        dir.write("Default/History", "h");
        std::unique_ptr<testing::HeldFile> held;
        if (c.lockfile == Lockfile::left_behind) dir.write("lockfile", "");
        if (c.lockfile == Lockfile::held) held = std::make_unique<testing::HeldFile>(dir / "lockfile");
        if (c.lockfile == Lockfile::held_elsewhere) held = std::make_unique<testing::HeldFile>(dir / "Default" / "History");
        if (held) {
            ASSERT_TRUE(held->valid()) << c.what;
        }

        EXPECT_EQ(profile_in_use(dir.path(), FixedHostName(), never_alive), c.in_use) << c.what;
        // The check leaves the browser's hold and the file as they were.
        if (c.lockfile == Lockfile::held) {
            EXPECT_TRUE(fs::exists(dir / "lockfile")) << c.what;
            EXPECT_TRUE(profile_in_use(dir.path(), FixedHostName(), never_alive)) << c.what;
            held->release();
            EXPECT_FALSE(profile_in_use(dir.path(), FixedHostName(), never_alive)) << c.what;
        }
    }
}

// Profiles live under the user's data folder, which a long user name can push past the 260
// characters of a plain path.
TEST(ProfileLockWin, ALockfileBeyondThePlainPathLimitIsSeen) {
    testing::TempDir dir;
    fs::path profile = dir / "profiles";
    while (profile.native().size() < 300) profile /= "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(create_directory_tree(profile).has_value());
    {
        testing::HeldFile held(win::extended_length_path(profile / "lockfile"));
        ASSERT_TRUE(held.valid());
        EXPECT_TRUE(profile_in_use(profile, FixedHostName(), never_alive));
    }
    EXPECT_FALSE(profile_in_use(profile, FixedHostName(), never_alive));
    ASSERT_TRUE(remove_tree(dir / "profiles").has_value());
}

}  // namespace
}  // namespace lanfan
