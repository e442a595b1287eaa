#pragma once
// URLs as the URL Standard (WHATWG) defines them: the basic URL parser, the serialisation
// ("href") and the component getters that a browser's URL object offers.
//
// A parsed URL keeps its serialisation in one string; the getters are views into it and stay
// valid as long as the Url object lives and is not assigned to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanfan::url {

class Url {
public:
    // The whole serialisation, e.g. "https://example.com/a?b#c".
    std::string_view href() const { return href_; }

    // The scheme followed by ":", e.g. "https:".
    std::string_view protocol() const { return std::string_view(href_).substr(0, scheme_end_ + 1); }
    // The scheme alone, lower case, e.g. "https".
    std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
    std::string_view username() const { return slice(username_begin_, username_end_); }
    std::string_view password() const { return slice(password_begin_, password_end_); }
    // Host and, when there is one, ":" and the port; empty when the URL has no host.
    std::string_view host() const { return slice(host_begin_, port_ >= 0 ? port_end_ : host_end_); }
    // The serialised host alone (an IPv6 address keeps its brackets).
    std::string_view hostname() const { return slice(host_begin_, host_end_); }
    // The port as decimal text; empty when the URL has none or it is the scheme's default.
    std::string_view port() const { return port_ >= 0 ? slice(host_end_ + 1, port_end_) : std::string_view(); }
    std::string_view pathname() const { return slice(path_begin_, path_end()); }
    // "?" and the query, or empty when the query is absent or empty.
    std::string_view search() const;
    // "#" and the fragment, or empty when the fragment is absent or empty.
    std::string_view hash() const;
    // The ASCII serialisation of the URL's origin ("null" for an opaque origin).
    std::string origin() const;

    // The query without "?", or none when the URL has no query at all.
    std::optional<std::string_view> query() const;
    // The fragment without "#", or none when the URL has no fragment at all.
    std::optional<std::string_view> fragment() const;
    std::optional<std::uint16_t> port_number() const {
        return port_ >= 0 ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(port_)) : std::nullopt;
    }

    // Whether the URL has a host (which may be the empty host, as in "file:///x").
    bool has_host() const { return has_host_; }
    // Whether the path is opaque (a URL such as "mailto:a@b" or "data:,x").
    bool has_opaque_path() const { return opaque_path_; }
    // Whether the scheme is one of ftp, file, http, https, ws, wss.
    bool is_special() const { return special_; }

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    friend struct UrlAccess;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::string_view slice(std::size_t begin, std::size_t end) const {
        return std::string_view(href_).substr(begin, end - begin);
    }
    std::size_t path_end() const {
        return query_begin_ != npos ? query_begin_ : fragment_begin_ != npos ? fragment_begin_ : href_.size();
    }

    std::string href_;
    std::size_t scheme_end_ = 0;  // index of the ":" after the scheme
    std::size_t username_begin_ = 0;
    std::size_t username_end_ = 0;
    std::size_t password_begin_ = 0;
    std::size_t password_end_ = 0;
    std::size_t host_begin_ = 0;
    std::size_t host_end_ = 0;
    std::size_t port_end_ = 0;
    std::size_t path_begin_ = 0;
    std::size_t query_begin_ = npos;     // index of "?", or npos without a query
    std::size_t fragment_begin_ = npos;  // index of "#", or npos without a fragment
    std::int32_t port_ = -1;
    bool has_host_ = false;
    bool opaque_path_ = false;
    bool special_ = false;
};

// Runs the basic URL parser on `input` (UTF-8; invalid sequences count as U+FFFD), against
// `base` when one is given. None when the input is not a valid URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The URL Standard's "domain to ASCII" (UTS #46 ToASCII, non-transitional, CheckBidi and
// CheckJoiners on, CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off), followed by the
// standard's checks for an empty result and forbidden domain code points. `domain` is UTF-8.
// None on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// The URL Standard's percent-decode: every "%" followed by two hexadecimal digits becomes the byte
// they name; everything else is kept as it is.
std::string percent_decode(std::string_view input);

// The host parser applied to a special URL's host text (percent-decoding, domain to ASCII,
// IPv4 and IPv6 forms). Gives the serialised host, or none when it is not a valid host.
std::optional<std::string> parse_host(std::string_view input);

}  // namespace lanfan::url
