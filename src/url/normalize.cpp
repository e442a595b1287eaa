// NFC: full canonical decomposition, canonical ordering, then canonical composition, with
// Hangul syllables done by arithmetic.

#include "url/normalize.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "url/idna_tables.hpp"

namespace lanfan::url::detail {
namespace {

constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

unsigned ccc(char32_t cp) { return cp < 0x300 ? 0 : ucd::combining_class(ucd::row(cp)); }

void decompose(char32_t cp, std::u32string& out) {
    if (cp >= kSBase && cp < kSBase + kSCount) {
        char32_t s = cp - kSBase;
        out += kLBase + s / kNCount;
        out += kVBase + (s % kNCount) / kTCount;
        if (s % kTCount != 0) out += kTBase + s % kTCount;
        return;
    }
    const auto& r = ucd::row(cp);
    std::uint32_t length = r.decomposition & 7;
    if (length == 0) {
        out += cp;
        return;
    }
    out.append(ucd::kDecompositions + (r.decomposition >> 3), length);
}

// The primary composite of the pair, or 0.
char32_t compose(char32_t first, char32_t second) {
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount) {
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    }
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
        second < kTBase + kTCount) {
        return first + (second - kTBase);
    }
    std::uint64_t key = std::uint64_t{first} << 21 | second;
    const std::uint64_t* end = ucd::kCompositionKeys + ucd::kCompositionCount;
    const std::uint64_t* at = std::lower_bound(ucd::kCompositionKeys, end, key);
    return at != end && *at == key ? ucd::kCompositionValues[at - ucd::kCompositionKeys] : 0;
}

// Stable sort of s[begin, end) by combining class: insertion sort for the usual short runs,
// and a sort of (class, position) keys for long ones, which only hostile text has.
void sort_marks(std::u32string& s, std::size_t begin, std::size_t end) {
    if (end - begin <= 16) {
        for (std::size_t j = begin + 1; j < end; ++j) {
            char32_t cp = s[j];
            unsigned c = ccc(cp);
            std::size_t k = j;
            for (; k > begin && ccc(s[k - 1]) > c; --k) s[k] = s[k - 1];
            s[k] = cp;
        }
        return;
    }
    std::vector<std::uint64_t> keys;
    keys.reserve(end - begin);
    for (std::size_t k = begin; k < end; ++k) keys.push_back(std::uint64_t{ccc(s[k])} << 56 | (std::uint64_t{k} << 21) | s[k]);
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = begin; k < end; ++k) s[k] = static_cast<char32_t>(keys[k - begin] & 0x1FFFFF);
}

}  // namespace

bool nfc_quick_check(std::u32string_view text) {
    unsigned last = 0;
    for (char32_t cp : text) {
        if (cp < 0x300) {
            last = 0;
            continue;
        }
        const auto& r = ucd::row(cp);
        unsigned c = ucd::combining_class(r);
        if ((c != 0 && last > c) || ucd::quick_check(r) != ucd::QuickCheck::yes) return false;
        last = c;
    }
    return true;
}

bool is_nfc(std::u32string_view text) {
    if (nfc_quick_check(text)) return true;
    std::u32string copy(text);
    to_nfc(copy);
    return copy == text;
}

void to_nfc(std::u32string& text) {
    std::u32string s;
    s.reserve(text.size() + 8);
    for (char32_t cp : text) decompose(cp, s);

    // Canonical ordering: a stable sort of each run of non-starters by combining class.
    for (std::size_t i = 0; i < s.size();) {
        if (ccc(s[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < s.size() && ccc(s[j]) != 0) ++j;
        sort_marks(s, i, j);
        i = j;
    }

    // Canonical composition: each character joins the last starter unless a character of the
    // same or a higher class stands between them (or a starter right after it).
    if (s.empty()) {
        text.clear();
        return;
    }
    std::size_t starter = 0;
    unsigned last_class = ccc(s[0]) == 0 ? 0 : 256;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char32_t cp = s[i];
        unsigned c = ccc(cp);
        bool blocked = last_class != 0 && last_class >= c;
        if (!blocked && (last_class != 0 || kept - 1 == starter)) {
            if (char32_t composite = compose(s[starter], cp); composite != 0) {
                s[starter] = composite;
                continue;
            }
        }
        if (c == 0) starter = kept;
        last_class = c;
        s[kept++] = cp;
    }
    s.resize(kept);
    text = std::move(s);
}

}  // namespace lanfan::url::detail
