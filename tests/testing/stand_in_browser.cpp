#include "testing/stand_in_browser.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/stand_in_log.hpp"

namespace lanfan::testing {

namespace {

// The text in single quotes for the shell.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char ch : text) {
        if (ch == '\'') {
            quoted += "'\\''";
        } else {
            quoted += ch;
        }
    }
    quoted += "'";
    return quoted;
}

}  // namespace

std::filesystem::path write_stand_in_browser(const std::filesystem::path& script, const StandInOptions& options) {
    std::string text = "#!/bin/sh\n";
    if (options.gate) text += "read _ < " + shell_quote(options.gate->string()) + "\n";
    text +=
        "log=\"${LANFAN_STAND_IN_LOG:-$0.args}\"\n"
        "{ for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done; printf '\\n'; } >> \"$log\"\n";
    {
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << text;
        EXPECT_TRUE(out.good()) << "cannot write " << script;
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    auto log = script;
    log += ".args";
    return log;
}

// The script prints each argument as it is.
std::string stand_in_argument(const std::string& line) { return line; }

}  // namespace lanfan::testing
