#include "msgbase/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qtoss {
namespace {

// Each entry is the CRC of its own index, computed bit by bit.
TEST(Crc32Test, TableMatchesBitwiseDefinition) {
  EXPECT_EQ(crc32Table[1], 0x77073096u);
  EXPECT_EQ(crc32Table[255], 0x2D02EF8Du);
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    ASSERT_EQ(crc32Table[i], c) << "entry " << i;
  }
}

TEST(Crc32Test, KnownStrings) {
  struct Case {
    std::string text;
    std::uint32_t start;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"abc", 0xFFFFFFFFu, 0xCADBBE3Du},         // no final inversion: ~0x352441C2
      {"123456789", 0xFFFFFFFFu, ~0xCBF43926u},  // the usual check value, uninverted
      {"", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"", 0x12345678u, 0x12345678u},
      {"a", 0u, crc32Table['a']},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(crc32Over(c.text, c.start), c.expected);
    const std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(crc32Over(bytes, c.start), c.expected);
  }
}

TEST(Crc32Test, StepChainsAcrossCalls) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : std::string("abc")) crc = crc32Update(static_cast<std::uint8_t>(ch), crc);
  EXPECT_EQ(crc, 0xCADBBE3Du);
  // High CP437 bytes must not sign-extend into the table index.
  EXPECT_EQ(crc32Over(std::string("\xE9"), 0), crc32Table[0xE9]);
}

// The run over many bytes at once gives what the single step gives byte by
// byte, whatever the start value, length and alignment of the run.
TEST(Crc32Test, RunsAgreeWithTheStepByteByByte) {
  std::vector<std::uint8_t> bytes(5000);
  std::uint32_t seed = 12345;
  for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0x89ABCDEFu}) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      for (std::size_t length : {std::size_t{1}, std::size_t{31}, std::size_t{128}, std::size_t{4993}}) {
        std::uint32_t stepped = start;
        for (std::size_t i = offset; i < offset + length; ++i) stepped = crc32Update(bytes[i], stepped);
        ASSERT_EQ(crc32Over(std::span(bytes).subspan(offset, length), start), stepped)
            << "start " << start << " offset " << offset << " length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace qtoss
