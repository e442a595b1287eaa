#pragma once
// Bytes from the operating system's random source.

#include <cstddef>
#include <cstdint>

namespace lanfan {

// Fills the buffer with random bytes; aborts when the system has no random source.
void fill_random(std::uint8_t* data, std::size_t size);

}  // namespace lanfan
