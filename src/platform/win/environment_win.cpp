#include <windows.h>

#include "base/win/wide.hpp"
#include "platform/environment.hpp"

namespace lanfan {

// The variable as UTF-8; a value holding a lone surrogate keeps it as an invalid UTF-8 sequence,
// so a caller that needs valid Unicode can tell.
std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
    const std::wstring key = widen(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return narrow(value);
        }
        value.resize(length);  // the size needed, terminating zero included
    }
}

}  // namespace lanfan
