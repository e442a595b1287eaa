#pragma once
// Random version-4 UUIDs over the operating system's random source.

#include <array>
#include <cstdint>
#include <string>

namespace lanfan {

using Uuid = std::array<std::uint8_t, 16>;

Uuid new_uuid_v4();

// 36 lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by "-".
std::string uuid_text(const Uuid& uuid);

}  // namespace lanfan
