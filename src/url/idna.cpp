// UTS #46: map, normalise to NFC, split into labels, decode "xn--" labels, check each label,
// and encode the labels that hold non-ASCII code points as Punycode.

#include "url/idna.hpp"

#include "url/idna_tables.hpp"
#include "url/normalize.hpp"
#include "url/punycode.hpp"

namespace lanfan::url::detail {
namespace {

using ucd::Bidi;

// Longest Punycode text (after "xn--") of a label, encoded or decoded: the same bound both
// ways, so that every label the conversion writes reads back. Punycode encoding takes time in
// proportion to the label's length times its distinct code points, so absurd labels are
// refused instead.
constexpr std::size_t kMaxPunycodeLabel = 1024;

constexpr char32_t kZwnj = 0x200C, kZwj = 0x200D;

bool is_xn(std::u32string_view label) {
    return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
}

bool all_ascii(std::u32string_view s) {
    for (char32_t cp : s) {
        if (cp >= 0x80) return false;
    }
    return true;
}

// Decodes one non-ASCII UTF-8 sequence at `i` (lead byte `b`) and moves `i` past it; 0 for
// malformed, overlong, surrogate or out-of-range sequences.
char32_t decode_utf8(std::string_view in, std::size_t& i, unsigned b) {
    std::size_t length;
    char32_t cp, min;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (in.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        auto c = static_cast<unsigned char>(in[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    i += length;
    return cp;
}

// Decodes the UTF-8 and applies the mapping. False for malformed UTF-8 or a disallowed code
// point.
bool map_domain(std::string_view in, std::u32string& out) {
    // Written by index: every byte gives at most one code point unless a mapping is longer
    // than the code point's own UTF-8, and the room is then made first.
    out.resize(in.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < in.size();) {
        auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out[n++] = static_cast<char32_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        char32_t cp = decode_utf8(in, i, b);
        if (cp == 0) return false;
        const auto& r = ucd::row(cp);
        switch (ucd::status(r)) {
            case ucd::Status::valid: out[n++] = cp; break;
            case ucd::Status::ignored: break;
            case ucd::Status::disallowed: return false;
            case ucd::Status::mapped: {
                unsigned length = ucd::mapping_length(r);
                if (length == 1) {
                    out[n++] = static_cast<char32_t>(static_cast<std::int32_t>(cp) + r.map);
                    break;
                }
                // The room left is at least the bytes not yet read; make it enough.
                if (n + length > out.size() - (in.size() - i)) out.resize(out.size() + length);
                for (unsigned k = 0; k < length; ++k) out[n++] = ucd::kMappings[r.map + static_cast<std::int32_t>(k)];
                break;
            }
        }
    }
    out.resize(n);
    return true;
}

bool is_rtl_class(Bidi b) { return b == Bidi::R || b == Bidi::AL || b == Bidi::AN; }

// CONTEXTJ (RFC 5892, appendix A) for the joiner at `at`.
bool joiner_allowed(std::u32string_view label, std::size_t at) {
    if (at == 0) return false;
    if (ucd::combining_class(ucd::row(label[at - 1])) == 9) return true;  // after a virama
    if (label[at] != kZwnj) return false;
    // (Joining_Type:{L,D})(Joining_Type:T)*ZWNJ(Joining_Type:T)*(Joining_Type:{R,D})
    std::size_t i = at;
    ucd::Joining jt = ucd::Joining::T;
    while (i > 0 && (jt = ucd::joining(ucd::row(label[--i]))) == ucd::Joining::T) {
    }
    if (jt != ucd::Joining::L && jt != ucd::Joining::D) return false;
    jt = ucd::Joining::T;
    for (i = at + 1; i < label.size() && (jt = ucd::joining(ucd::row(label[i]))) == ucd::Joining::T; ++i) {
    }
    return i < label.size() && (jt == ucd::Joining::R || jt == ucd::Joining::D);
}

// The validity criteria that do not depend on the other labels. `checked_nfc`: the label is
// known to be in NFC. Sets `rtl` when the label holds a right-to-left code point.
bool valid_label(std::u32string_view label, bool checked_nfc, bool& rtl) {
    if (label.empty()) return true;
    if (!checked_nfc && !is_nfc(label)) return false;
    if (label[0] >= 0x80 && ucd::is_mark(ucd::row(label[0]))) return false;
    bool joiners = false;
    for (char32_t cp : label) {
        if (cp < 0x80) {
            if (cp == '.' || (cp >= 'A' && cp <= 'Z')) return false;
            continue;
        }
        const auto& r = ucd::row(cp);
        if (ucd::status(r) != ucd::Status::valid) return false;
        rtl = rtl || is_rtl_class(ucd::bidi(r));
        joiners = joiners || cp == kZwnj || cp == kZwj;
    }
    if (joiners) {
        for (std::size_t i = 0; i < label.size(); ++i) {
            if ((label[i] == kZwnj || label[i] == kZwj) && !joiner_allowed(label, i)) return false;
        }
    }
    return true;
}

Bidi bidi_of(char32_t cp) { return ucd::bidi(ucd::row(cp)); }

// The Bidi rule (RFC 5893, section 2) for a label of a Bidi domain name.
bool valid_bidi_label(std::u32string_view label) {
    if (label.empty()) return true;
    Bidi first = bidi_of(label[0]);
    if (first != Bidi::L && first != Bidi::R && first != Bidi::AL) return false;
    bool rtl = first != Bidi::L;
    bool en = false, an = false;
    Bidi last = first;
    for (char32_t cp : label) {
        Bidi b = bidi_of(cp);
        switch (b) {
            case Bidi::L:
                if (rtl) return false;
                break;
            case Bidi::R: case Bidi::AL: case Bidi::AN:
                if (!rtl) return false;
                break;
            case Bidi::EN: case Bidi::ES: case Bidi::CS: case Bidi::ET: case Bidi::ON: case Bidi::BN:
            case Bidi::NSM:
                break;
            default:
                return false;
        }
        en = en || b == Bidi::EN;
        an = an || b == Bidi::AN;
        if (b != Bidi::NSM) last = b;
    }
    if (rtl) return (last == Bidi::R || last == Bidi::AL || last == Bidi::EN || last == Bidi::AN) && !(en && an);
    return last == Bidi::L || last == Bidi::EN;
}

// Decodes an "xn--" label into `decoded`: ASCII only, valid Punycode, and neither empty nor
// all ASCII once decoded.
bool decode_a_label(std::u32string_view label, std::u32string& decoded) {
    return label.size() <= kMaxPunycodeLabel + 4 && all_ascii(label) && punycode_decode(label.substr(4), decoded) &&
           !all_ascii(decoded);
}

template <class Visit>
bool for_each_label(std::u32string_view text, Visit&& visit) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find(U'.', start);
        std::size_t end = dot == std::u32string_view::npos ? text.size() : dot;
        if (!visit(text.substr(start, end - start), dot != std::u32string_view::npos)) return false;
        if (dot == std::u32string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

bool idna_to_ascii(std::string_view domain, std::string& out) {
    out.clear();
    out.reserve(2 * domain.size() + 8);
    std::u32string text;
    if (!map_domain(domain, text)) return false;
    if (!nfc_quick_check(text)) to_nfc(text);

    bool bidi_domain = false;
    std::u32string decoded;
    bool ok = for_each_label(text, [&](std::u32string_view label, bool more) {
        if (is_xn(label)) {
            if (!decode_a_label(label, decoded) || !valid_label(decoded, false, bidi_domain)) return false;
            label = decoded;
        } else if (!valid_label(label, true, bidi_domain)) {
            return false;
        }
        if (all_ascii(label)) {
            std::size_t at = out.size();
            out.resize(at + label.size());
            for (char32_t cp : label) out[at++] = static_cast<char>(cp);
        } else {
            // The Punycode is at least as long as the label.
            if (label.size() > kMaxPunycodeLabel) return false;
            out += "xn--";
            std::size_t start = out.size();
            if (!punycode_encode(label, out) || out.size() - start > kMaxPunycodeLabel) return false;
        }
        if (more) out += '.';
        return true;
    });
    if (!ok) return false;
    if (!bidi_domain) return true;
    // In a Bidi domain name, letter-digit-hyphen labels are spared the Bidi rule ("1.\u064A" is
    // a valid domain for URLs), except one that starts with a digit right after a right-to-left
    // label. Every other label obeys the rule.
    bool after_rtl = false;
    return for_each_label(text, [&](std::u32string_view label, bool) {
        if (is_xn(label)) {
            if (!decode_a_label(label, decoded)) return false;
            label = decoded;
        }
        bool ldh = true;
        bool rtl = false;
        for (char32_t cp : label) {
            ldh = ldh && ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '-');
            rtl = rtl || is_rtl_class(bidi_of(cp));
        }
        bool exempt = ldh && !(after_rtl && !label.empty() && label[0] >= '0' && label[0] <= '9');
        after_rtl = rtl;
        return exempt || valid_bidi_label(label);
    });
}

}  // namespace lanfan::url::detail
