#include "app/assets.hpp"

namespace lanfan {

// The Windows build embeds no page (it has no window) and so carries no decoder: every asset
// reads as corrupt.
bool brotli_decompress(std::string_view, std::size_t, std::string& out) {
    out.clear();
    return false;
}

}  // namespace lanfan
