#include "platform/memory_advice.hpp"

namespace lanfan {

void advise_large_pages(void*, std::size_t) noexcept {}

}  // namespace lanfan
