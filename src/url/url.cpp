// The basic URL parser as a state machine over the input's bytes, and the serialisation.
//
// The standard describes the parser over code points. Working on UTF-8 bytes gives the same
// result: every non-ASCII code point is percent-encoded byte by byte in every component, and
// every decision of the state machine looks at ASCII characters only.

#include "url/url.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <string>

#include "base/text.hpp"
#include "url/host.hpp"

namespace lanfan::url {

namespace {

constexpr int kEof = -1;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

enum : std::uint8_t {
    kC0Set = 1,
    kFragmentSet = 2,
    kQuerySet = 4,
    kSpecialQuerySet = 8,
    kPathSet = 16,
    kUserinfoSet = 32,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool c0 = c < 0x20 || c > 0x7E;
        bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        bool special_query = query || c == '\'';
        bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
        bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
                        c == '|';
        t[c] = static_cast<std::uint8_t>((c0 ? kC0Set : 0) | (fragment ? kFragmentSet : 0) | (query ? kQuerySet : 0) |
                                         (special_query ? kSpecialQuerySet : 0) | (path ? kPathSet : 0) |
                                         (userinfo ? kUserinfoSet : 0));
    }
    return t;
}
constexpr auto kEncodeTable = make_encode_table();
constexpr char kUpperHex[] = "0123456789ABCDEF";

inline void append_encoded(std::string& out, int c, std::uint8_t set) {
    auto b = static_cast<unsigned char>(c);
    if (kEncodeTable[b] & set) {
        char enc[3] = {'%', kUpperHex[b >> 4], kUpperHex[b & 15]};
        out.append(enc, 3);
    } else {
        out += static_cast<char>(b);
    }
}

// Appends the run of bytes that need no encoding in one go, then the byte that ends it.
inline void append_encoded_run(std::string& out, std::string_view in, std::size_t& p, std::uint8_t set,
                               bool (*stop)(unsigned char, bool), bool special) {
    std::size_t start = p;
    while (p < in.size()) {
        auto b = static_cast<unsigned char>(in[p]);
        if ((kEncodeTable[b] & set) || stop(b, special)) break;
        ++p;
    }
    out.append(in.data() + start, p - start);
}

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c); }

// Default port of a special scheme (-1 for file and for non-special schemes); `special`
// tells whether the scheme is special at all.
int scheme_default_port(std::string_view scheme, bool& special) {
    special = true;
    switch (scheme.size()) {
        case 2:
            if (scheme == "ws") return 80;
            break;
        case 3:
            if (scheme == "wss") return 443;
            if (scheme == "ftp") return 21;
            break;
        case 4:
            if (scheme == "http") return 80;
            if (scheme == "file") return -1;
            break;
        case 5:
            if (scheme == "https") return 443;
            break;
        default:
            break;
    }
    special = false;
    return -1;
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}
bool is_double_dot(std::string_view s) {
    auto dot_at = [&](std::size_t& i) {
        if (i < s.size() && s[i] == '.') {
            ++i;
            return true;
        }
        if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] == 'e' || s[i + 2] == 'E')) {
            i += 3;
            return true;
        }
        return false;
    };
    if (s.size() < 2 || s.size() > 6) return false;
    std::size_t i = 0;
    return dot_at(i) && dot_at(i) && i == s.size();
}

// The parts of a URL while it is being parsed; a list path is kept serialised ("/a/b").
struct Parts {
    std::string scheme;
    std::string username;
    std::string password;
    std::string host;
    std::string path;
    std::string query;
    std::string fragment;
    int port = -1;
    int default_port = -1;
    bool has_host = false;
    bool opaque_path = false;
    bool has_query = false;
    bool has_fragment = false;
    bool special = false;
    bool file = false;

    void set_scheme_facts() {
        default_port = scheme_default_port(scheme, special);
        file = scheme == "file";
    }

    // Removes the last path segment, keeping a file URL's lone drive letter.
    void shorten_path() {
        if (file && path.size() == 3 && is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
            return;
        }
        if (path.empty()) return;
        path.resize(path.rfind('/'));
    }
};

// Byte-level cleanup of the input: leading and trailing C0 controls and spaces go, tabs and
// newlines anywhere go, and invalid UTF-8 becomes U+FFFD. `storage` holds the result when it
// differs from the input.
std::string_view clean_input(std::string_view input, std::string& storage) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    // Eight bytes at a time: any byte at or above 0x80, or below 0x0E (where tab, LF and CR
    // are), sends the word through the exact byte check.
    unsigned char high = 0;
    unsigned char tab_or_newline = 0;
    std::size_t i = 0;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    for (; i + 8 <= input.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, input.data() + i, 8);
        if (((word | (word - kOnes * 0x0E)) & kHighs) == 0) continue;
        for (std::size_t k = i; k < i + 8; ++k) {
            auto b = static_cast<unsigned char>(input[k]);
            high |= b;
            tab_or_newline |= static_cast<unsigned char>((b == '\t') | (b == '\n') | (b == '\r'));
        }
    }
    for (; i < input.size(); ++i) {
        auto b = static_cast<unsigned char>(input[i]);
        high |= b;
        tab_or_newline |= static_cast<unsigned char>((b == '\t') | (b == '\n') | (b == '\r'));
    }
    const bool has_tab_or_newline = tab_or_newline != 0;
    const bool ascii = high < 0x80;
    bool valid = ascii || is_valid_utf8(input);
    if (!has_tab_or_newline && valid) return input;

    storage.clear();
    storage.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) {
        auto b = static_cast<unsigned char>(input[i]);
        if (b == '\t' || b == '\n' || b == '\r') {
            ++i;
            continue;
        }
        if (b < 0x80 || valid) {
            storage += static_cast<char>(b);
            ++i;
            continue;
        }
        // A UTF-8 decoder's view: a sequence is taken whole when valid; otherwise its
        // longest valid-looking start is replaced by one U+FFFD.
        std::size_t needed = 0;
        unsigned char lower = 0x80, upper = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            needed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            needed = 2;
            if (b == 0xE0) lower = 0xA0;
            if (b == 0xED) upper = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            needed = 3;
            if (b == 0xF0) lower = 0x90;
            if (b == 0xF4) upper = 0x8F;
        }
        std::size_t seen = 0;
        while (seen < needed && i + 1 + seen < input.size()) {
            auto next = static_cast<unsigned char>(input[i + 1 + seen]);
            if (next < lower || next > upper) break;
            lower = 0x80;
            upper = 0xBF;
            ++seen;
        }
        if (needed > 0 && seen == needed) {
            storage.append(input.data() + i, needed + 1);
        } else {
            storage += "\xEF\xBF\xBD";
        }
        i += 1 + seen;
    }
    return storage;
}

}  // namespace

struct UrlAccess {
    static Url build(Parts& u);
    static void copy_authority(Parts& u, const Url& base) {
        u.username = base.username();
        u.password = base.password();
        u.has_host = base.has_host_;
        u.host = base.hostname();
        u.port = base.port_;
    }
    static std::string_view base_path(const Url& base) { return base.pathname(); }
};

Url UrlAccess::build(Parts& u) {
    Url url;
    // A path whose first segment is empty would read as a host: "/." keeps it a path.
    const bool dot_prefix =
        !u.has_host && !u.opaque_path && u.path.size() > 1 && u.path[0] == '/' && u.path[1] == '/';
    const std::string port_text = u.port >= 0 ? std::to_string(u.port) : std::string();
    const bool credentials = !u.username.empty() || !u.password.empty();
    std::size_t prefix = u.scheme.size() + 1;
    if (u.has_host) {
        prefix += 2 + u.username.size() + (u.password.empty() ? 0 : 1 + u.password.size()) + (credentials ? 1 : 0) +
                  u.host.size() + (u.port >= 0 ? 1 + port_text.size() : 0);
    } else if (dot_prefix) {
        prefix += 2;
    }
    std::size_t total = prefix + u.path.size() + (u.has_query ? 1 + u.query.size() : 0) +
                        (u.has_fragment ? 1 + u.fragment.size() : 0);

    // The path's buffer usually has room for the whole serialisation (the parser reserves
    // it), so the prefix goes in front of the path in place.
    std::string& h = url.href_;
    h = std::move(u.path);
    h.reserve(total);
    h.insert(0, prefix, '\0');
    std::size_t at = 0;
    auto put = [&](std::string_view piece) {
        piece.copy(h.data() + at, piece.size());
        at += piece.size();
    };
    put(u.scheme);
    url.scheme_end_ = at;
    put(":");
    if (u.has_host) {
        put("//");
        url.username_begin_ = at;
        put(u.username);
        url.username_end_ = at;
        if (!u.password.empty()) put(":");
        url.password_begin_ = at;
        put(u.password);
        url.password_end_ = at;
        if (credentials) put("@");
        url.host_begin_ = at;
        put(u.host);
        url.host_end_ = at;
        if (u.port >= 0) {
            put(":");
            put(port_text);
        }
        url.port_end_ = at;
    } else {
        url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = at;
        url.host_begin_ = url.host_end_ = url.port_end_ = at;
        if (dot_prefix) put("/.");
    }
    url.path_begin_ = at;
    if (u.has_query) {
        url.query_begin_ = h.size();
        h += '?';
        h += u.query;
    }
    if (u.has_fragment) {
        url.fragment_begin_ = h.size();
        h += '#';
        h += u.fragment;
    }
    url.port_ = u.port;
    url.has_host_ = u.has_host;
    url.opaque_path_ = u.opaque_path;
    url.special_ = u.special;
    return url;
}

namespace {

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

bool stop_in_path(unsigned char b, bool special) {
    return b == '/' || b == '?' || b == '#' || (special && b == '\\');
}
bool stop_in_query(unsigned char b, bool) { return b == '#'; }
bool stop_never(unsigned char, bool) { return false; }

std::optional<Url> run_parser(std::string_view in, const Url* base) {
    Parts u;
    State state = State::SchemeStart;
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    std::size_t buffer_begin = 0;     // start of the input slice that forms the buffer
    std::size_t segment_start = kNone;  // where the current path segment begins in u.path
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;

    auto remaining_starts_with = [&](std::ptrdiff_t p, char ch) { return p + 1 < n && in[p + 1] == ch; };
    auto buffer_at = [&](std::ptrdiff_t p) {
        return in.substr(buffer_begin, static_cast<std::size_t>(p) - buffer_begin);
    };

    for (std::ptrdiff_t p = 0;;) {
        const int c = p < n ? static_cast<unsigned char>(in[p]) : kEof;
        switch (state) {
            case State::SchemeStart:
                if (is_alpha(c)) {
                    u.scheme += ascii_lower(c);
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;

            case State::Scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    std::ptrdiff_t end = p + 1;
                    while (end < n && (is_alpha(in[end]) || is_digit(in[end]) || in[end] == '+' || in[end] == '-' ||
                                       in[end] == '.')) {
                        ++end;
                    }
                    std::size_t from = u.scheme.size();
                    u.scheme.append(in.data() + p, static_cast<std::size_t>(end - p));
                    for (std::size_t k = from; k < u.scheme.size(); ++k) u.scheme[k] = ascii_lower(u.scheme[k]);
                    p = end - 1;
                } else if (c == ':') {
                    u.set_scheme_facts();
                    if (u.file) {
                        state = State::File;
                    } else if (u.special && base != nullptr && base->scheme() == u.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (u.special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining_starts_with(p, '/')) {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        u.opaque_path = true;
                        state = State::OpaquePath;
                    }
                } else {
                    u.scheme.clear();
                    state = State::NoScheme;
                    p = -1;
                }
                break;

            case State::NoScheme:
                if (base == nullptr || (base->has_opaque_path() && c != '#')) return std::nullopt;
                if (base->has_opaque_path() && c == '#') {
                    u.scheme = base->scheme();
                    u.set_scheme_facts();
                    u.path = UrlAccess::base_path(*base);
                    u.opaque_path = true;
                    if (auto q = base->query()) {
                        u.has_query = true;
                        u.query = *q;
                    }
                    u.has_fragment = true;
                    state = State::Fragment;
                } else if (base->scheme() != "file") {
                    state = State::Relative;
                    --p;
                } else {
                    state = State::File;
                    --p;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                if (c == '/' && remaining_starts_with(p, '/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                    buffer_begin = static_cast<std::size_t>(p) + 1;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Relative:
                u.scheme = base->scheme();
                u.set_scheme_facts();
                if (c == '/' || (u.special && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    UrlAccess::copy_authority(u, *base);
                    u.path = UrlAccess::base_path(*base);
                    if (auto q = base->query()) {
                        u.has_query = true;
                        u.query = *q;
                    }
                    if (c == '?') {
                        u.has_query = true;
                        u.query.clear();
                        state = State::Query;
                    } else if (c == '#') {
                        u.has_fragment = true;
                        state = State::Fragment;
                    } else if (c != kEof) {
                        u.has_query = false;
                        u.query.clear();
                        u.shorten_path();
                        state = State::Path;
                        --p;
                    }
                }
                break;

            case State::RelativeSlash:
                if (u.special && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                    buffer_begin = static_cast<std::size_t>(p) + 1;
                } else {
                    UrlAccess::copy_authority(u, *base);
                    state = State::Path;
                    --p;
                }
                break;

            case State::SpecialAuthoritySlashes:
                if (c == '/' && remaining_starts_with(p, '/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    --p;
                }
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    buffer_begin = static_cast<std::size_t>(p);
                    --p;
                }
                break;

            case State::Authority:
                if (c == '@') {
                    std::string& first = password_token_seen ? u.password : u.username;
                    if (at_sign_seen) first += "%40";
                    at_sign_seen = true;
                    for (char ch : buffer_at(p)) {
                        if (ch == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? u.password : u.username, static_cast<unsigned char>(ch),
                                       kUserinfoSet);
                    }
                    buffer_begin = static_cast<std::size_t>(p) + 1;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (u.special && c == '\\')) {
                    if (at_sign_seen && buffer_at(p).empty()) return std::nullopt;
                    p = static_cast<std::ptrdiff_t>(buffer_begin) - 1;
                    state = State::Host;
                } else {
                    // Skip ahead to the next character that matters here.
                    while (p + 1 < n) {
                        char next = in[p + 1];
                        if (next == '@' || next == '/' || next == '?' || next == '#' || next == '\\') break;
                        ++p;
                    }
                }
                break;

            case State::Host:
                if (c == ':' && !inside_brackets) {
                    if (buffer_at(p).empty()) return std::nullopt;
                    if (!detail::parse_host(buffer_at(p), !u.special, u.host)) return std::nullopt;
                    u.has_host = true;
                    state = State::Port;
                    buffer_begin = static_cast<std::size_t>(p) + 1;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (u.special && c == '\\')) {
                    if (u.special && buffer_at(p).empty()) return std::nullopt;
                    if (!detail::parse_host(buffer_at(p), !u.special, u.host)) return std::nullopt;
                    u.has_host = true;
                    state = State::PathStart;
                    --p;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    while (p + 1 < n) {
                        char next = in[p + 1];
                        if (next == ':' || next == '/' || next == '?' || next == '#' || next == '\\' || next == '[' ||
                            next == ']') {
                            break;
                        }
                        ++p;
                    }
                }
                break;

            case State::Port:
                if (is_digit(c)) {
                    // The buffer is the digits since buffer_begin.
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (u.special && c == '\\')) {
                    std::string_view digits = buffer_at(p);
                    if (!digits.empty()) {
                        std::uint32_t port = 0;
                        for (char d : digits) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            if (port > 65535) return std::nullopt;
                        }
                        u.port = static_cast<int>(port) == u.default_port ? -1 : static_cast<int>(port);
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return std::nullopt;
                }
                break;

            case State::File:
                u.scheme = "file";
                u.set_scheme_facts();
                u.has_host = true;
                u.host.clear();
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base != nullptr && base->scheme() == "file") {
                    u.has_host = base->has_host();
                    u.host = base->hostname();
                    u.path = UrlAccess::base_path(*base);
                    if (auto q = base->query()) {
                        u.has_query = true;
                        u.query = *q;
                    }
                    if (c == '?') {
                        u.has_query = true;
                        u.query.clear();
                        state = State::Query;
                    } else if (c == '#') {
                        u.has_fragment = true;
                        state = State::Fragment;
                    } else if (c != kEof) {
                        u.has_query = false;
                        u.query.clear();
                        if (!starts_with_windows_drive_letter(in.substr(static_cast<std::size_t>(p)))) {
                            u.shorten_path();
                        } else {
                            u.path.clear();
                        }
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                    buffer_begin = static_cast<std::size_t>(p) + 1;
                } else {
                    if (base != nullptr && base->scheme() == "file") {
                        u.has_host = base->has_host();
                        u.host = base->hostname();
                        std::string_view base_path = UrlAccess::base_path(*base);
                        if (!base->has_opaque_path() && base_path.size() > 1 &&
                            !starts_with_windows_drive_letter(in.substr(static_cast<std::size_t>(std::min(p, n))))) {
                            std::string_view first = base_path.substr(1, base_path.find('/', 1) - 1);
                            if (is_normalized_windows_drive_letter(first)) {
                                u.path += '/';
                                u.path += first;
                            }
                        }
                    }
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    std::string_view buffer = buffer_at(p + 1);
                    if (is_windows_drive_letter(buffer)) {
                        // The drive letter quirk: the buffer becomes the first path segment.
                        segment_start = u.path.size();
                        u.path += '/';
                        u.path += buffer;
                        state = State::Path;
                    } else if (buffer.empty()) {
                        u.has_host = true;
                        u.host.clear();
                        state = State::PathStart;
                    } else {
                        if (!detail::parse_host(buffer, !u.special, u.host)) return std::nullopt;
                        if (u.host == "localhost") u.host.clear();
                        u.has_host = true;
                        state = State::PathStart;
                    }
                }
                break;

            case State::PathStart:
                // Room for the whole serialisation, which is built in the path's buffer.
                u.path.reserve(u.scheme.size() + u.username.size() + u.password.size() + u.host.size() + 16 +
                               static_cast<std::size_t>(n - std::min(p, n)));
                if (u.special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    u.has_query = true;
                    state = State::Query;
                } else if (c == '#') {
                    u.has_fragment = true;
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;

            case State::Path: {
                if (segment_start == kNone) {
                    segment_start = u.path.size();
                    u.path += '/';
                }
                const bool slash = c == '/' || (u.special && c == '\\');
                if (!(c == kEof || slash || c == '?' || c == '#')) {
                    auto at = static_cast<std::size_t>(p);
                    append_encoded_run(u.path, in, at, kPathSet, stop_in_path, u.special);
                    if (at < in.size() && !stop_in_path(static_cast<unsigned char>(in[at]), u.special)) {
                        append_encoded(u.path, static_cast<unsigned char>(in[at]), kPathSet);
                        ++at;
                    }
                    p = static_cast<std::ptrdiff_t>(at) - 1;
                    break;
                }
                std::string_view segment = std::string_view(u.path).substr(segment_start + 1);
                if (is_double_dot(segment)) {
                    u.path.resize(segment_start);
                    u.shorten_path();
                    if (!slash) u.path += '/';
                } else if (is_single_dot(segment)) {
                    u.path.resize(segment_start);
                    if (!slash) u.path += '/';
                } else if (u.file && segment_start == 0 && is_windows_drive_letter(segment)) {
                    u.path[2] = ':';
                }
                segment_start = kNone;
                if (c == '?') {
                    u.has_query = true;
                    state = State::Query;
                } else if (c == '#') {
                    u.has_fragment = true;
                    state = State::Fragment;
                }
                break;
            }

            case State::OpaquePath:
                if (c == '?') {
                    u.has_query = true;
                    state = State::Query;
                } else if (c == '#') {
                    u.has_fragment = true;
                    state = State::Fragment;
                } else if (c != kEof) {
                    append_encoded(u.path, c, kC0Set);
                }
                break;

            case State::Query:
                if (u.query.empty()) u.query.reserve(static_cast<std::size_t>(n - std::min(p, n)));
                if (c == '#') {
                    u.has_fragment = true;
                    state = State::Fragment;
                } else if (c != kEof) {
                    auto at = static_cast<std::size_t>(p);
                    std::uint8_t set = u.special ? kSpecialQuerySet : kQuerySet;
                    append_encoded_run(u.query, in, at, set, stop_in_query, u.special);
                    if (at < in.size() && in[at] != '#') {
                        append_encoded(u.query, static_cast<unsigned char>(in[at]), set);
                        ++at;
                    }
                    p = static_cast<std::ptrdiff_t>(at) - 1;
                }
                break;

            case State::Fragment:
                if (c != kEof) {
                    auto at = static_cast<std::size_t>(p);
                    append_encoded_run(u.fragment, in, at, kFragmentSet, stop_never, u.special);
                    if (at < in.size()) {
                        append_encoded(u.fragment, static_cast<unsigned char>(in[at]), kFragmentSet);
                        ++at;
                    }
                    p = static_cast<std::ptrdiff_t>(at) - 1;
                }
                break;
        }
        if (p >= n) break;
        ++p;
    }
    return UrlAccess::build(u);
}

}  // namespace

std::optional<Url> parse(std::string_view input, const Url* base) {
    std::string storage;
    return run_parser(clean_input(input, storage), base);
}

std::string_view Url::search() const {
    if (query_begin_ == npos) return {};
    std::size_t end = fragment_begin_ != npos ? fragment_begin_ : href_.size();
    if (end - query_begin_ <= 1) return {};
    return slice(query_begin_, end);
}

std::string_view Url::hash() const {
    if (fragment_begin_ == npos || href_.size() - fragment_begin_ <= 1) return {};
    return slice(fragment_begin_, href_.size());
}

std::optional<std::string_view> Url::query() const {
    if (query_begin_ == npos) return std::nullopt;
    std::size_t end = fragment_begin_ != npos ? fragment_begin_ : href_.size();
    return slice(query_begin_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
    if (fragment_begin_ == npos) return std::nullopt;
    return slice(fragment_begin_ + 1, href_.size());
}

std::string Url::origin() const {
    std::string_view s = scheme();
    if (s == "blob") {
        auto inner = parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return "null";
    }
    if (special_ && s != "file") {
        std::string out(s);
        out += "://";
        out += host();
        return out;
    }
    return "null";
}

}  // namespace lanfan::url
