#include "program_arguments.hpp"

#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include "base/win/wide.hpp"

namespace lanfan::harness {

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Without the UTF-16 arguments, those of the C runtime are all there is.
    if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

}  // namespace lanfan::harness
