#include <windows.h>

#include <algorithm>

#include "platform/standard_error.hpp"

namespace lanfan {

void write_standard_error(std::string_view bytes) noexcept {
    HANDLE out = ::GetStdHandle(STD_ERROR_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(out, bytes.data() + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
}

}  // namespace lanfan
