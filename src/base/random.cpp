#include "base/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace lanfan {

void fill_random(std::uint8_t* data, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = getrandom(data + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no random source: nothing sensible can be made
        }
        filled += static_cast<std::size_t>(n);
    }
}

}  // namespace lanfan
