#pragma once
// Unicode data for IDNA and NFC, generated at build time from the data files in url/unicode/
// by tables/make_idna_tables.cpp: one row per distinct set of properties, found through a
// two-stage index by code point.

#include <cstddef>
#include <cstdint>

namespace lanfan::url::detail::ucd {

// IDNA mapping status, for nontransitional processing without the STD3 rules (deviations are
// valid, the STD3 statuses are valid or mapped).
enum class Status : std::uint8_t { valid = 0, mapped = 1, ignored = 2, disallowed = 3 };

// Bidi_Class, in the order of the generator's names.
enum class Bidi : std::uint8_t {
    L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON, LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI
};

enum class Joining : std::uint8_t { U, L, R, D, T, C };

// NFC_Quick_Check.
enum class QuickCheck : std::uint8_t { yes = 0, maybe = 1, no = 2 };

struct Row {
    // status 0-1, bidi 2-6, joining 7-9, canonical combining class 10-17, General_Category
    // Mark 18, NFC quick check 19-20, mapping length 21-25.
    std::uint32_t props;
    // Mapping length 1: the mapped code point minus this one; longer: offset in kMappings.
    std::int32_t map;
    // Offset in kDecompositions << 3 | length of the full canonical decomposition.
    std::uint32_t decomposition;
};

inline constexpr unsigned kBlockShift = 6;

extern const char kUnicodeVersion[];
extern const std::uint16_t kBlockIndex[0x110000 >> kBlockShift];
extern const std::uint16_t kBlocks[];
extern const Row kRows[];
extern const char32_t kMappings[];
extern const char32_t kDecompositions[];
extern const std::size_t kCompositionCount;
extern const std::uint64_t kCompositionKeys[];  // first << 21 | second, ascending
extern const char32_t kCompositionValues[];

// The row of a code point (at most U+10FFFF).
inline const Row& row(char32_t cp) {
    return kRows[kBlocks[(std::size_t{kBlockIndex[cp >> kBlockShift]} << kBlockShift) |
                         (cp & ((1u << kBlockShift) - 1))]];
}

inline Status status(const Row& r) { return static_cast<Status>(r.props & 3); }
inline Bidi bidi(const Row& r) { return static_cast<Bidi>((r.props >> 2) & 31); }
inline Joining joining(const Row& r) { return static_cast<Joining>((r.props >> 7) & 7); }
inline unsigned combining_class(const Row& r) { return (r.props >> 10) & 255; }
inline bool is_mark(const Row& r) { return ((r.props >> 18) & 1) != 0; }
inline QuickCheck quick_check(const Row& r) { return static_cast<QuickCheck>((r.props >> 19) & 3); }
inline unsigned mapping_length(const Row& r) { return (r.props >> 21) & 31; }

}  // namespace lanfan::url::detail::ucd
