#include <brotli/decode.h>

#include "app/assets.hpp"

namespace lanfan {

bool brotli_decompress(std::string_view compressed, std::size_t plain_size, std::string& out) {
    out.assign(plain_size, '\0');
    std::size_t size = plain_size;
    const auto result = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()),
                                                &size, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != plain_size) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace lanfan
