#pragma once
// Hints to the system about how a block of memory will be used.

#include <cstddef>

namespace lanfan {

// Asks the kernel to back a fresh, not yet touched block with large pages where it can (a hint;
// nothing happens for blocks under a few megabytes or where the kernel does not offer them).
// memory_advice.cpp: madvise; win/memory_advice_win.cpp: nothing (no such hint for ordinary pages).
void advise_large_pages(void* data, std::size_t bytes) noexcept;

}  // namespace lanfan
