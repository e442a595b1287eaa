// The Linux lock check over an injected host name and process liveness.

#include "accounts/profile_lock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/skip.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;

TEST(ProfileLock, TheLinkMustNameThisHostAndALiveProcess) {
    LANFAN_SKIP_ON_WINDOWS("the SingletonLock link of Linux; accounts/win tests the held lockfile");
    struct Case {
        std::optional<std::string> host;
        std::string link;  // empty: no link
        bool in_use;
    };
    const std::vector<Case> cases = {
        {"workshop", "workshop-77", true},
        {"my-pc", "my-pc-77", true},  // the process id follows the last "-"
        {"workshop", "workshop-78", false},
        {"workshop", "Workshop-77", false},
        {"workshop", "workshop-77-", false},
        {"workshop", "workshop", false},
        {std::nullopt, "workshop-77", false},
        {"workshop", "", false},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        if (!c.link.empty()) fs::create_symlink(c.link, dir / "SingletonLock");
        std::vector<std::int64_t> asked;
        const auto alive = [&asked](std::int64_t pid) {
            asked.push_back(pid);
            return pid == 77;
        };
        EXPECT_EQ(profile_in_use(dir.path(), FixedHostName(c.host), alive), c.in_use) << c.link;
        if (c.in_use) {
            EXPECT_EQ(asked, std::vector<std::int64_t>{77}) << c.link;
        }
    }
}

}  // namespace
}  // namespace lanfan
