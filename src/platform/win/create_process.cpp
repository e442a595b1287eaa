#include "platform/win/create_process.hpp"

#include <windows.h>

#include <limits>

#include "base/os_error.hpp"
#include "base/win/owners.hpp"
#include "base/win/wide.hpp"

namespace lanfan {

std::wstring quote_windows_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t ch : argument) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        if (ch == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted.push_back(ch);
    }
    quoted.append(backslashes * 2, L'\\');  // so the closing quote stays a quote
    quoted.push_back(L'"');
    return quoted;
}

std::wstring windows_command_line(const std::filesystem::path& exe, const std::vector<std::string>& args) {
    // The program name is read up to the next quote with no escapes; a path holds no quote.
    std::wstring line = L"\"" + exe.wstring() + L"\"";
    for (const auto& arg : args) {
        line.push_back(L' ');
        line += quote_windows_argument(widen(arg));
    }
    return line;
}

Result<void> CreateProcessLauncher::spawn_detached(const std::filesystem::path& exe,
                                                   const std::vector<std::string>& args) {
    std::wstring command_line = windows_command_line(exe, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                          &startup, &process)) {
        return fail(os_error_text(static_cast<int>(::GetLastError())));
    }
    // Nothing here waits for the program: both of its handles are let go at once.
    const win::Handle thread(process.hThread);
    const win::Handle program(process.hProcess);
    return {};
}

bool process_alive(std::int64_t pid) {
    // Process ids are DWORDs; 0 is the idle process, never a browser.
    if (pid <= 0 || pid > std::numeric_limits<DWORD>::max()) return false;
    const win::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    return ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

}  // namespace lanfan
