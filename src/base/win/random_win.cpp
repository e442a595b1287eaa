#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <cstdlib>

#include "base/random.hpp"

namespace lanfan {

void fill_random(std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ULONG chunk = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            std::abort();  // no random source: nothing sensible can be made
        }
        data += chunk;
        size -= chunk;
    }
}

}  // namespace lanfan
