#include "base/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace lanfan {

Uuid new_uuid_v4() {
    Uuid u{};
    std::size_t filled = 0;
    while (filled < u.size()) {
        const ssize_t n = getrandom(u.data() + filled, u.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no random source: nothing sensible can be made
        }
        filled += static_cast<std::size_t>(n);
    }
    u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x40);
    u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
    return u;
}

std::string uuid_text(const Uuid& uuid) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[uuid[i] >> 4]);
        out.push_back(digits[uuid[i] & 0x0F]);
    }
    return out;
}

}  // namespace lanfan
