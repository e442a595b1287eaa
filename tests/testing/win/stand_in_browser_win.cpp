// The Windows stand-in browser: a copy of the arg_echo program at the path the test chooses.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "testing/stand_in_browser.hpp"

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
            continue;
        }
        std::string arg;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                arg.push_back(line[i]);
                continue;
            }
            const char escaped = line[++i];
            arg.push_back(escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped);
        }
        current.push_back(std::move(arg));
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
