/*
 * Starts the program named by an environment variable through ChildProcess and takes the port from
 * its first line of standard output.
 */
#include "testing/loopback_program.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace lanfan::testing {

// An unset variable gives an empty argv[0], which ChildProcess does not start, so port_ stays 0.
std::vector<std::string> LoopbackProgram::command(const char* program_variable, std::vector<std::string> args) {
    const char* program = std::getenv(program_variable);
    args.insert(args.begin(), program ? program : "");
    return args;
}

LoopbackProgram::LoopbackProgram(const char* program_variable, std::vector<std::string> args, ChildErrors errors)
    : child_(command(program_variable, std::move(args)), errors) {
    if (!child_.started()) return;
    constexpr std::string_view prefix = "listening on http://127.0.0.1:";
    // An empty prefix takes the very first line, whatever it holds; a first line of another form
    // leaves the port 0.
    const auto line = child_.wait_line("", std::chrono::minutes(1));
    if (!line || !line->starts_with(prefix)) return;
    const std::string_view digits = std::string_view(*line).substr(prefix.size());
    int port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Everything after the prefix has to be digits: ":8080" gives 8080, while ":8080/" leaves 0.
    if (error == std::errc() && end == digits.data() + digits.size()) port_ = port;
}

}  // namespace lanfan::testing
