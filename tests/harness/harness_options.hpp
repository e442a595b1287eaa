#pragma once
// Command-line options of the command harness.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lanfan::harness {

struct Options {
    int port = 0;                               // 0: any free port
    std::filesystem::path data_dir;             // the local data directory
    std::string secret_store = "memory";        // "memory" or "system" (the platform's own store)
    std::optional<std::string> session;         // stored-session text to seed the store with
    std::string service_url = "http://127.0.0.1:9";
    std::vector<std::filesystem::path> edge;    // browser candidates
    std::vector<std::filesystem::path> chrome;
    std::int64_t clock_offset = 0;              // seconds added to the system clock
};

Result<Options> parse_options(const std::vector<std::string>& args);

}  // namespace lanfan::harness
