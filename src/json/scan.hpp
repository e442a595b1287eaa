#pragma once
// Byte scanning shared by the reader, its fast path and the writer: sixteen bytes at a time with
// SSE2, eight at a time elsewhere on little-endian machines, byte by byte otherwise.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.hpp"

namespace lanfan::json {

// The first byte at or after `i` that is '"', '\', below 0x20 or (when `stop_at_non_ascii`) not
// ASCII; `size` when there is none.
template <bool stop_at_non_ascii>
inline std::size_t find_special_byte(const unsigned char* data, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (i + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
        if constexpr (stop_at_non_ascii) {
            // As signed bytes, both the controls and the non-ASCII bytes are below 0x20.
            hits = _mm_or_si128(hits, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
        } else {
            const __m128i below_space = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
            hits = _mm_or_si128(hits, below_space);
        }
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
        i += 16;
    }
#endif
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

constexpr bool is_white_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The first byte at or after `i` that is not JSON white space (space, tab, line feed, carriage
// return); `size` when there is none.
std::size_t skip_white_space_run(const unsigned char* data, std::size_t i, std::size_t size);

// As skip_white_space_run, with the usual cases tried first in line: no white space at all (all
// four are below '!'), the single space after a colon, a line feed and indentation.
inline std::size_t skip_white_space_bytes(const unsigned char* data, std::size_t i, std::size_t size) {
    if (i < size && data[i] > ' ') return i;
    if (i + 1 < size && data[i] == ' ' && data[i + 1] > ' ') return i + 1;
    if constexpr (std::endian::native == std::endian::little) {
        // The indentation of the pretty form: a line feed and up to seven spaces.
        if (i + 9 <= size && data[i] == '\n') {
            std::uint64_t w;
            std::memcpy(&w, data + i + 1, 8);
            const std::uint64_t other = w ^ 0x2020202020202020ULL;
            if (other != 0) {
                const std::size_t j = i + 1 + static_cast<std::size_t>(std::countr_zero(other) / 8);
                if (data[j] > ' ') return j;
            }
        }
    }
    return skip_white_space_run(data, i, size);
}

// Whether the n bytes at `a` are those at `b`; short keys are compared a word at a time.
inline bool same_bytes(const unsigned char* a, const char* b, std::size_t n) {
    auto load8 = [](const void* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    auto load4 = [](const void* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            if (load8(a + i) != load8(b + i)) return false;
        return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != static_cast<unsigned char>(b[i])) return false;
    return true;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const unsigned char* p, std::size_t n);
// The value of a hex digit, or -1.
int hex_value(unsigned char c);

}  // namespace lanfan::json
