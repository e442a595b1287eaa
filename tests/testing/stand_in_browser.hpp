#pragma once
// A stand-in browser for tests: a shell script that appends its arguments, one per line and then
// a blank line, to a log file. The log is named by the environment variable
// LANFAN_STAND_IN_LOG when it is set, else it is the script's own path followed by ".args".

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lanfan::testing {

struct StandInOptions {
    // When set, the script first waits until a line can be read from this named pipe.
    std::optional<std::filesystem::path> gate;
};

// Writes the executable script at `script`; gives the path of its default log.
std::filesystem::path write_stand_in_browser(const std::filesystem::path& script, const StandInOptions& options = {});

// The argument lists recorded in a log so far (complete entries only).
std::vector<std::vector<std::string>> read_stand_in_calls(const std::filesystem::path& log);

// Waits until the log holds at least `count` complete entries or the time runs out; gives the
// entries read last.
std::vector<std::vector<std::string>> wait_for_stand_in_calls(const std::filesystem::path& log, std::size_t count,
                                                              std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace lanfan::testing
