#include <fstream>
#include <thread>

#include "testing/stand_in_browser.hpp"
#include "testing/stand_in_log.hpp"

namespace lanfan::testing {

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
            current.push_back(stand_in_argument(line));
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
