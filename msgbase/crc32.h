// The reflected CRC-32 step (polynomial 0xEDB88320, the ISO 3309 / IEEE 802.3
// table). No initial value and no final inversion are applied here: JAM name
// checksums and the duplicate keys each choose their own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qtoss {

extern const std::array<std::uint32_t, 256> crc32Table;

inline std::uint32_t crc32Update(std::uint8_t b, std::uint32_t crc) {
  return crc32Table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
}

// crc32Update over every byte in order, starting from start.
std::uint32_t crc32Over(std::span<const std::uint8_t> data, std::uint32_t start);
std::uint32_t crc32Over(std::string_view text, std::uint32_t start);

}  // namespace qtoss
