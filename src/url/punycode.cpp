// Punycode as RFC 3492 gives it, with its overflow checks.

#include "url/punycode.hpp"

#include <cstdint>

namespace lanfan::url::detail {
namespace {

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 128, kMax = 0xFFFFFFFFu;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    return k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
}

char digit_char(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

}  // namespace

bool punycode_encode(std::u32string_view in, std::string& out) {
    std::uint32_t basic = 0;
    for (char32_t cp : in) basic += cp < 0x80 ? 1 : 0;
    std::size_t at = out.size();
    out.resize(at + basic);
    for (char32_t cp : in) {
        if (cp < 0x80) out[at++] = static_cast<char>(cp);
    }
    if (basic > 0) out += '-';
    std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias, h = basic;
    const auto total = static_cast<std::uint32_t>(in.size());
    while (h < total) {
        std::uint32_t m = kMax;
        for (char32_t cp : in) {
            if (cp >= n && cp < m) m = cp;
        }
        if (m - n > (kMax - delta) / (h + 1)) return false;
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t cp : in) {
            if (cp < n && ++delta == 0) return false;
            if (cp != n) continue;
            // A 32-bit delta takes at most 7 digits.
            char digits[8];
            std::size_t count = 0;
            std::uint32_t q = delta;
            for (std::uint32_t k = kBase;; k += kBase) {
                std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                digits[count++] = digit_char(t + (q - t) % (kBase - t));
                q = (q - t) / (kBase - t);
            }
            digits[count++] = digit_char(q);
            out.append(digits, count);
            bias = adapt(delta, h + 1, h == basic);
            delta = 0;
            ++h;
        }
        ++delta;
        ++n;
    }
    return true;
}

bool punycode_decode(std::u32string_view in, std::u32string& out) {
    out.clear();
    std::size_t delimiter = in.rfind(U'-');
    std::size_t pos = 0;
    if (delimiter != std::u32string_view::npos && delimiter > 0) {
        for (std::size_t i = 0; i < delimiter; ++i) {
            if (in[i] >= 0x80) return false;
            out += in[i];
        }
        pos = delimiter + 1;
    }
    std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (pos < in.size()) {
        std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (pos >= in.size()) return false;
            char32_t ch = in[pos++];
            std::uint32_t digit;
            if (ch >= '0' && ch <= '9') {
                digit = ch - '0' + 26;
            } else if (ch >= 'a' && ch <= 'z') {
                digit = ch - 'a';
            } else if (ch >= 'A' && ch <= 'Z') {
                digit = ch - 'A';
            } else {
                return false;
            }
            if (digit > (kMax - i) / w) return false;
            i += digit * w;
            std::uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > kMax / (kBase - t)) return false;
            w *= kBase - t;
        }
        auto length = static_cast<std::uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > kMax - n) return false;
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return true;
}

}  // namespace lanfan::url::detail
