#include "platform/data_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/environment.hpp"

namespace lanfan {
namespace {

TEST(XdgDataDirResolver, FollowsTheBaseDirectoryConvention) {
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        const char* expected;  // nullptr: "unknown path"
    };
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/com.lanfan.steward"},
        {{{"XDG_DATA_HOME", "/data/"}}, "/data/com.lanfan.steward"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.lanfan.steward"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.lanfan.steward"},
        {{{"XDG_DATA_HOME", "relative/dir"}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.lanfan.steward"},
        {{{"XDG_DATA_HOME", "relative/dir"}}, nullptr},
        {{{"HOME", ""}}, nullptr},
        {{{"HOME", "home/u"}}, nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        MapEnvironment environment(c.vars);
        auto dir = XdgDataDirResolver(environment).app_local_data_dir();
        if (c.expected == nullptr) {
            ASSERT_FALSE(dir.has_value()) << *dir;
            EXPECT_EQ(dir.error(), "unknown path");
        } else {
            ASSERT_TRUE(dir.has_value()) << c.expected;
            EXPECT_EQ(dir->string(), c.expected);
        }
    }
}

TEST(FixedDataDirResolver, GivesItsAnswer) {
    EXPECT_EQ(FixedDataDirResolver("/x/y").app_local_data_dir().value(), "/x/y");
    EXPECT_EQ(FixedDataDirResolver::unknown().app_local_data_dir().error(), "unknown path");
}

TEST(ProcessEnvironment, ReadsTheProcessEnvironment) {
    ::setenv("LANFAN_ENV_TEST_SET", "value with blanks", 1);
    ::setenv("LANFAN_ENV_TEST_EMPTY", "", 1);
    ::unsetenv("LANFAN_ENV_TEST_UNSET");
    ProcessEnvironment environment;
    EXPECT_EQ(environment.get("LANFAN_ENV_TEST_SET"), "value with blanks");
    EXPECT_EQ(environment.get("LANFAN_ENV_TEST_EMPTY"), "");
    EXPECT_EQ(environment.get("LANFAN_ENV_TEST_UNSET"), std::nullopt);
    ::unsetenv("LANFAN_ENV_TEST_SET");
    ::unsetenv("LANFAN_ENV_TEST_EMPTY");
}

}  // namespace
}  // namespace lanfan
