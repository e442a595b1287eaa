#pragma once
// The log of the stand-in browser, as each system's stand-in writes it: one line an argument,
// a blank line after each call. Only the way an argument sits on its line differs by system.

#include <string>

namespace lanfan::testing {

// The argument written on one (non-empty) line of the log.
std::string stand_in_argument(const std::string& line);

}  // namespace lanfan::testing
