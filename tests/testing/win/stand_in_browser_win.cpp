// The Windows stand-in browser: a copy of the arg_echo program at the path the test chooses.

#include <gtest/gtest.h>

#include "testing/stand_in_browser.hpp"
#include "testing/stand_in_log.hpp"

namespace lanfan::testing {

std::filesystem::path write_stand_in_browser(const std::filesystem::path& program, const StandInOptions& options) {
    EXPECT_FALSE(options.gate.has_value()) << "the Windows stand-in has no gate";
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::absolute(LANFAN_STAND_IN_EXE), program,
                               std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << "cannot copy the stand-in to " << program << ": " << ec.message();
    auto log = program;
    log += ".args";
    return log;
}

// The program writes ">" before each argument (so that an empty one still fills a line) and
// escapes backslashes and line breaks.
std::string stand_in_argument(const std::string& line) {
    std::string arg;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            arg.push_back(line[i]);
            continue;
        }
        const char escaped = line[++i];
        arg.push_back(escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped);
    }
    return arg;
}

}  // namespace lanfan::testing
