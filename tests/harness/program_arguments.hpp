#pragma once
// The harness's command-line arguments as UTF-8 text.

#include <string>
#include <vector>

namespace lanfan::harness {

// The arguments after the program's name. On Windows they are read from the process's UTF-16
// command line, not from `argv` (which holds them in the ANSI code page, losing every character
// it lacks).
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace lanfan::harness
