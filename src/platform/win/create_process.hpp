#pragma once
// Starting programs on Windows: CreateProcessW with a command line that the program's C runtime
// (and CommandLineToArgvW) splits back into exactly the arguments given.

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace lanfan {

// One argument quoted by the Windows rules: unchanged when it is non-empty and holds no blank,
// tab, line end or quote; else in quotes, with each quote preceded by a backslash and the
// backslashes before a quote or before the closing quote doubled.
std::wstring quote_windows_argument(std::wstring_view argument);

// The whole command line: the executable's path in quotes, then each argument quoted.
std::wstring windows_command_line(const std::filesystem::path& exe, const std::vector<std::string>& args);

// CreateProcessW with no console, in a process group of its own and without inherited handles;
// both handles of the new process are closed at once.
class CreateProcessLauncher final : public ProcessLauncher {
public:
    Result<void> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args) override;
};

}  // namespace lanfan
