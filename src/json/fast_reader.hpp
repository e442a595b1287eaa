#pragma once
// The fast path of typed reading (json/record.hpp). It follows the grammar of Reader on the same
// bytes, but keeps no failure texts or positions: it gives up (false) wherever Reader could fail,
// and also on what it leaves to Reader (numbers other than plain unsigned integers, the array
// form of records, value trees). The caller then reads the
// same bytes again with Reader, whose result stands: whatever the fast path accepts, Reader
// accepts with the same values.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/scan.hpp"

namespace lanfan::json {

// A record key as the input usually holds it: in quotes and followed by the colon. Matching the
// quotes too means that only the whole key, written without escapes, matches.
struct QuotedKey {
    explicit QuotedKey(std::string_view key) : text('"' + std::string(key) + "\":") {
        std::memcpy(head, text.data(), std::min(text.size(), sizeof head));
    }
    std::string text;
    char head[16] = {};  // the first 16 bytes of the text, zero-padded
};

class FastReader {
public:
    explicit FastReader(std::string_view bytes, int depth_limit = Reader::default_depth_limit)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
          size_(bytes.size()),
          remaining_depth_(depth_limit) {}
    // Starts where `reader` stands, with its remaining nesting levels.
    explicit FastReader(const Reader& reader)
        : data_(reader.bytes()),
          size_(reader.size()),
          index_(reader.offset()),
          remaining_depth_(reader.remaining_depth()) {}

    std::size_t offset() const { return index_; }

    // Skips white space; the next byte, or -1 at the end.
    int skip_white_space() {
        index_ = skip_white_space_bytes(data_, index_, size_);
        return index_ < size_ ? data_[index_] : -1;
    }
    // Steps over the byte skip_white_space gave.
    void advance() { ++index_; }
    // After white space, the byte `c`.
    bool consume(char c) {
        if (skip_white_space() != static_cast<unsigned char>(c)) return false;
        ++index_;
        return true;
    }
    // Exactly these bytes, right where the reader stands.
    bool consume_text(std::string_view text) {
        if (size_ - index_ < text.size() || !same_bytes(data_ + index_, text.data(), text.size())) return false;
        index_ += text.size();
        return true;
    }
    // What consume_key found.
    enum class KeyMatch { none, key, key_and_colon };
    // The quoted key right where the reader stands, and the colon if it follows at once.
    KeyMatch consume_key(const QuotedKey& key) {
        const std::size_t n = key.text.size();  // the key in quotes, and the colon
        bool key_same = false;
        bool colon = false;
#if defined(__SSE2__)
        if (n <= 16 && size_ - index_ >= 16) {
            const unsigned same = same_mask(data_ + index_, key.head);
            const unsigned key_bits = (1u << (n - 1)) - 1;
            key_same = (same & key_bits) == key_bits;
            colon = (same >> (n - 1)) & 1;
        } else if (n > 16 && n <= 32 && size_ - index_ >= n) {
            // Two overlapping blocks: the first 16 bytes, and the 16 that end with the colon.
            const unsigned tail = same_mask(data_ + index_ + n - 16, key.text.data() + n - 16);
            key_same = same_mask(data_ + index_, key.head) == 0xFFFFu && (tail & 0x7FFFu) == 0x7FFFu;
            colon = (tail >> 15) & 1;
        } else
#endif
        {
            key_same = size_ - index_ >= n - 1 && same_bytes(data_ + index_, key.text.data(), n - 1);
            colon = key_same && size_ - index_ >= n && data_[index_ + n - 1] == ':';
        }
        if (!key_same) return KeyMatch::none;
        if (!colon) {
            index_ += n - 1;
            return KeyMatch::key;
        }
        index_ += n;
        return KeyMatch::key_and_colon;
    }
    // Only white space left.
    bool at_end() { return skip_white_space() < 0; }

    // Opens an array or object with this bracket, counting one nesting level.
    bool open(char bracket) { return consume(bracket) && --remaining_depth_ != 0; }
    void close() { ++remaining_depth_; }

    bool read_string(std::string& out) {
        if (!consume('"')) return false;
        const std::size_t start = index_;
        std::size_t end = find_plain_ascii_end(data_, start, size_);
        if (end < size_ && data_[end] >= 0x80) {
            // Only the part from the first non-ASCII byte on needs the UTF-8 check.
            const std::size_t non_ascii = end;
            end = find_string_special(data_, end, size_);
            if (end < size_ && data_[end] == '"' && !valid_utf8(data_ + non_ascii, end - non_ascii)) return false;
        }
        if (end < size_ && data_[end] == '\\') return read_escaped_string(out, start);
        if (end == size_ || data_[end] != '"') return false;  // a control byte, the end
        // Built at its final size in one step (assigning to the old string would go through
        // its general replace).
        out = std::string(reinterpret_cast<const char*>(data_ + start), end - start);
        index_ = end + 1;
        return true;
    }

    // Up to 19 digits without sign, fraction or exponent (so always within 64 bits).
    bool read_u64(std::uint64_t& out) {
        const int first = skip_white_space();
        if (!digit(first)) return false;
        std::size_t i = index_;
        std::uint64_t value = 0;
        if (first == '0') {
            ++i;
            if (i < size_ && digit(data_[i])) return false;
        } else {
            if (size_ - i >= 8) {
                std::uint64_t w;
                std::memcpy(&w, data_ + i, 8);
                if (eight_digits(w)) {
                    value = eight_digits_value(w);
                    i += 8;
                }
            }
            while (i < size_ && digit(data_[i])) {
                if (i - index_ == 19) return false;
                value = value * 10 + (data_[i] - '0');
                ++i;
            }
        }
        if (i < size_ && (data_[i] == '.' || data_[i] == 'e' || data_[i] == 'E')) return false;
        index_ = i;
        out = value;
        return true;
    }

    bool read_bool(bool& out) {
        const int c = skip_white_space();
        if (c == 't' && consume_text("true")) {
            out = true;
            return true;
        }
        if (c == 'f' && consume_text("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // Reads over one value with Reader::skip_value (syntax only, any depth).
    bool skip_value();

    // Consumes a null literal if one comes next (`null` true then); false on a broken literal.
    bool read_null_if_present(bool& null) {
        null = skip_white_space() == 'n';
        return !null || consume_text("null");
    }

private:
#if defined(__SSE2__)
    // A bit per byte of the two 16-byte blocks, set where they agree.
    static unsigned same_mask(const void* a, const void* b) {
        const __m128i x = _mm_loadu_si128(static_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(static_cast<const __m128i*>(b));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    }
#endif

    // The string that starts at `start` (after its quote), which has an escape.
    bool read_escaped_string(std::string& out, std::size_t start);
    bool read_escape(std::string& out);
    bool read_hex_escape(std::uint32_t& out);

    static constexpr bool digit(int c) { return static_cast<unsigned>(c - '0') < 10; }

    // Whether the eight bytes of `w` (in memory order) are all ASCII digits.
    static bool eight_digits(std::uint64_t w) {
        if constexpr (std::endian::native != std::endian::little) return false;
        return (w & 0xF0F0F0F0F0F0F0F0ULL) == 0x3030303030303030ULL &&
               ((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) == 0x3030303030303030ULL;
    }
    // Their value, the first byte the most significant digit (little-endian loads only).
    static std::uint64_t eight_digits_value(std::uint64_t w) {
        w = ((w & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;            // pairs of digits
        w = ((w & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;        // groups of four
        return ((w & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;  // all eight
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t index_ = 0;
    int remaining_depth_;
};

}  // namespace lanfan::json
