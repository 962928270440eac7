#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

namespace qtoss {
namespace {

// glibc's own CP437 converter, which nobody here wrote, must agree with our
// table for every printable byte (it maps 0x00-0x1F and 0x7F to controls).
TEST(Cp437, AgreesWithIconvForPrintableBytes) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  // iconv_open's documented failure value is (iconv_t)-1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "iconv has no CP437";
  for (unsigned b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;
    char in = static_cast<char>(b);
    char out[8] = {};
    char* inp = &in;
    char* outp = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1)) << b;
    std::string expected(out, sizeof out - outLeft);
    EXPECT_EQ(cp437ToUtf8(std::string(1, in)), expected) << std::hex << b;
  }
  iconv_close(cd);
}

TEST(Cp437, GraphicsAndRoundTrip) {
  EXPECT_EQ(cp437ToUtf8("\xDA\xC4\xBF\xB3\xC0\xD9"), "┌─┐│└┘");
  EXPECT_EQ(cp437ToUtf8(std::string("\x01\x7F\x00", 3)), "☺⌂ ");
  std::set<char32_t> seen;
  for (unsigned b = 1; b < 256; ++b) {
    char32_t u = cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(u).second) << "glyph used twice: " << b;
    std::uint8_t back = 0;
    ASSERT_TRUE(unicodeToCp437(u, back)) << b;
    EXPECT_EQ(back, b);
  }
  std::uint8_t none = 0;
  EXPECT_FALSE(unicodeToCp437(U'€', none));
}

}  // namespace
}  // namespace qtoss
