#include <windows.h>

#include "base/os_error.hpp"
#include "base/win/owners.hpp"
#include "base/win/wide.hpp"

namespace lanfan {

// The system's message for a Windows error code (as GetLastError gives it), in the user's
// language, without its line end.
std::string os_error_text(int error_number) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const win::LocalMemory<wchar_t> owned(buffer);
    std::wstring message;
    if (length != 0 && owned) message.assign(owned.get(), length);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
    }
    std::string text = message.empty() ? "Unknown error" : narrow(message);
    return text + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace lanfan
