// The stand-in browser of the Windows tests: appends the arguments it received, as its C runtime
// split them from the command line, to a log. Each argument is one line: ">" and the argument in
// UTF-8 with "\" written as "\\", line feed as "\n" and carriage return as "\r" (so an empty
// argument is a line of its own too); a blank line ends the entry. The log
// is named by LANFAN_STAND_IN_LOG, else it is the program's own path followed by ".args".

#include <windows.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

std::wstring log_path() {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"LANFAN_STAND_IN_LOG", buffer, 32768);
    if (length > 0 && length < 32768) return std::wstring(buffer, length);
    const DWORD own = ::GetModuleFileNameW(nullptr, buffer, 32768);
    return std::wstring(buffer, own) + L".args";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string entry;
    for (int i = 1; i < argc; ++i) {
        entry.push_back('>');
        for (const char ch : utf8(argv[i])) {
            if (ch == '\\') {
                entry += "\\\\";
            } else if (ch == '\n') {
                entry += "\\n";
            } else if (ch == '\r') {
                entry += "\\r";
            } else {
                entry.push_back(ch);
            }
        }
        entry.push_back('\n');
    }
    entry.push_back('\n');
    // One append of the whole entry, so entries of programs started together do not mix.
    const HANDLE log = ::CreateFileW(log_path().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(log, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
    ::CloseHandle(log);
    return ok && written == entry.size() ? 0 : 1;
}
