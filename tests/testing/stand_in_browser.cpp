#include "testing/stand_in_browser.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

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

std::vector<std::vector<std::string>> read_stand_in_calls(const std::filesystem::path& log) {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> current;
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // an unfinished last line: the entry is still being written
        if (line.empty()) {
            calls.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return calls;
}

std::vector<std::vector<std::string>> wait_for_stand_in_calls(const std::filesystem::path& log, std::size_t count,
                                                              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto calls = read_stand_in_calls(log);
        if (calls.size() >= count || std::chrono::steady_clock::now() >= deadline) return calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace lanfan::testing
