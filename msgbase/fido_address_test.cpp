/*
 * Checks the text form of an address in both directions. One table drives the parser through
 * complete, shortened and bad texts, comparing both the result and every field, since a failed
 * parse still fills the address. The last test ties the two directions together by reading back
 * what was written.
 */
#include "msgbase/fido_address.h"

#include <gtest/gtest.h>

#include <string>

namespace qtoss {
namespace {

TEST(FidoAddressTest, Format) {
  EXPECT_EQ(formatAddress({2, 280, 1, 0}), "2:280/1");
  EXPECT_EQ(formatAddress({2, 280, 1, 5}), "2:280/1.5");
  EXPECT_EQ(formatAddress({65535, 65535, 65535, 65535}), "65535:65535/65535.65535");
  EXPECT_EQ(formatAddress3D({2, 280, 1, 5}), "2:280/1");
  EXPECT_EQ(formatAddress3D({0, 0, 0, 0}), "0:0/0");
}

TEST(FidoAddressTest, Parse) {
  struct Case {
    std::string text;
    FidoAddress defaults;
    bool ok;
    FidoAddress expected;
  };
  const Case cases[] = {
      {"2:280/1.5@net", {1, 1, 1, 0}, true, {2, 280, 1, 5}},
      {"280/1", {2, 0, 0, 0}, true, {2, 280, 1, 0}},
      {"99", {2, 280, 0, 0}, true, {2, 280, 99, 0}},
      {"  1:2/3  ", {0, 0, 0, 0}, true, {1, 2, 3, 0}},
      {"1:2/3.x", {0, 0, 0, 7}, true, {1, 2, 3, 0}},    // bad point is point 0, no failure
      {"1:2/", {9, 9, 9, 9}, true, {1, 2, 9, 0}},       // node from the defaults
      {".4", {2, 280, 1, 0}, true, {2, 280, 1, 4}},
      {"", {2, 280, 1, 3}, true, {2, 280, 1, 0}},       // the point is never defaulted
      {"21:1/100@fidonet.org", {0, 0, 0, 0}, true, {21, 1, 100, 0}},
      {"x:1/1", {2, 280, 1, 0}, false, {0, 1, 1, 0}},
      {"1:y/1", {2, 280, 1, 0}, false, {1, 0, 1, 0}},
      {"1:1/z", {2, 280, 1, 0}, false, {1, 1, 0, 0}},
      {":1/1", {2, 280, 1, 0}, false, {0, 1, 1, 0}},
      {"1:-1/1", {2, 280, 1, 0}, false, {1, 0, 1, 0}},
      {"1:70000/1", {2, 280, 1, 0}, false, {1, 0, 1, 0}},  // beyond a 16-bit word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    // Starts at 11 in each field, a value no case expects, so a field parseAddress forgets to set
    // shows up as a mismatch.
    FidoAddress got{11, 11, 11, 11};
    EXPECT_EQ(parseAddress(c.text, c.defaults, got), c.ok);
    EXPECT_EQ(got, c.expected) << formatAddress(got);
  }
}

// What formatAddress writes, parseAddress reads back unchanged.
TEST(FidoAddressTest, RoundTrip) {
  const FidoAddress samples[] = {{1, 1, 1, 0}, {2, 280, 1, 5}, {65535, 0, 65535, 1}};
  for (const FidoAddress& a : samples) {
    FidoAddress back;
    // The defaults of 9 match no sample field, so a part lost on the way would show; {1, 1, 1, 0}
    // is written without a point and must still come back as 0, not 9.
    ASSERT_TRUE(parseAddress(formatAddress(a), {9, 9, 9, 9}, back));
    EXPECT_EQ(back, a);
  }
}

}  // namespace
}  // namespace qtoss
