#pragma once
// Byte scanning shared by the reader and the writer: eight bytes at a time where the machine is
// little-endian, byte by byte otherwise.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lanfan::json {

// The first byte at or after `i` that is '"', '\', below 0x20 or (when `stop_at_non_ascii`) not
// ASCII; `size` when there is none.
template <bool stop_at_non_ascii>
inline std::size_t find_special_byte(const unsigned char* data, std::size_t i, std::size_t size) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (i + 8 <= size) {
            std::uint64_t w;
            std::memcpy(&w, data + i, 8);
            const std::uint64_t control = (w - ones * 0x20) & ~w;
            const std::uint64_t q = w ^ (ones * '"');
            const std::uint64_t quote = (q - ones) & ~q;
            const std::uint64_t b = w ^ (ones * '\\');
            const std::uint64_t backslash = (b - ones) & ~b;
            const std::uint64_t non_ascii = stop_at_non_ascii ? w : 0;
            const std::uint64_t hits = (control | quote | backslash | non_ascii) & highs;
            if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits) / 8);
            i += 8;
        }
    }
    while (i < size) {
        const unsigned char c = data[i];
        if (c == '"' || c == '\\' || c < 0x20 || (stop_at_non_ascii && c >= 0x80)) return i;
        ++i;
    }
    return size;
}

// The first byte at or after `i` that is '"', '\' or below 0x20; `size` when there is none.
inline std::size_t find_string_special(const unsigned char* data, std::size_t i, std::size_t size) {
    return find_special_byte<false>(data, i, size);
}

// The first byte at or after `i` that is '"', '\', below 0x20 or not ASCII; `size` when there is
// none. Runs of plain ASCII need no UTF-8 check.
inline std::size_t find_plain_ascii_end(const unsigned char* data, std::size_t i, std::size_t size) {
    return find_special_byte<true>(data, i, size);
}

}  // namespace lanfan::json
