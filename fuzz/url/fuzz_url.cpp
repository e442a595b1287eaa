// Fuzzing the URL parser: no crash or sanitizer report on any input, and every accepted
// input's serialisation parses again to the same serialisation, alone and against a base.
// The input is split at its first NUL byte into a base and the text to parse against it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.hpp"

namespace {

void check_idempotent(const lanfan::url::Url& url) {
    auto again = lanfan::url::parse(url.href());
    if (!again || again->href() != url.href()) std::abort();
    // The getters are views into the serialisation; touching them checks their bounds.
    std::size_t total = url.protocol().size() + url.username().size() + url.password().size() + url.host().size() +
                        url.hostname().size() + url.port().size() + url.pathname().size() + url.search().size() +
                        url.hash().size();
    if (total > 3 * url.href().size() + 8) std::abort();
    (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto url = lanfan::url::parse(text)) check_idempotent(*url);

    std::size_t split = text.find('\0');
    if (split != std::string_view::npos) {
        auto base = lanfan::url::parse(text.substr(0, split));
        if (base) {
            if (auto url = lanfan::url::parse(text.substr(split + 1), &*base)) check_idempotent(*url);
        }
    }
    (void)lanfan::url::domain_to_ascii(text);
    return 0;
}
