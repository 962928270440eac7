#include "platform/bytes.h"

#include <gtest/gtest.h>

namespace qtoss {
namespace {

TEST(ByteWriterTest, WritesLittleEndianFieldsInOrder) {
  Bytes out;
  ByteWriter w(out);
  w.u8(0xAB);
  w.le16(0x1234);
  w.le32(0xDEADBEEF);
  w.text("hi");
  w.zeros(2);
  EXPECT_EQ(out, (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 'h', 'i', 0, 0}));
  EXPECT_EQ(w.size(), 11u);
}

TEST(ByteWriterTest, TextFieldsCutAndFill) {
  struct Case {
    const char* what;
    void (ByteWriter::*write)(std::string_view, std::size_t);
    std::string_view in;
    std::size_t n;
    Bytes expect;
  };
  const Case cases[] = {
      {"fixed short", &ByteWriter::fixedText, "ab", 4, {'a', 'b', 0, 0}},
      {"fixed cut keeps a NUL", &ByteWriter::fixedText, "abcdef", 4, {'a', 'b', 'c', 0}},
      {"fixed exact keeps a NUL", &ByteWriter::fixedText, "abcd", 4, {'a', 'b', 'c', 0}},
      {"padded exact", &ByteWriter::paddedText, "abcd", 4, {'a', 'b', 'c', 'd'}},
      {"padded short", &ByteWriter::paddedText, "a", 3, {'a', 0, 0}},
      {"pascal short", &ByteWriter::pascalText, "ab", 4, {2, 'a', 'b', 0, 0}},
      {"pascal cut", &ByteWriter::pascalText, "abcdef", 3, {3, 'a', 'b', 'c'}},
  };
  for (const Case& c : cases) {
    Bytes out;
    ByteWriter w(out);
    (w.*c.write)(c.in, c.n);
    EXPECT_EQ(out, c.expect) << c.what;
  }
}

TEST(ByteReaderTest, ReadsGoldenRecord) {
  const Bytes rec{0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF,
                  'A',  'B',  0,    'X',  3,    'x',  'y',  'z',  'q', 0xFE, 0xFF, 0xFF, 0xFF};
  ByteReader r(rec);
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.le16(), 0x1234);
  EXPECT_EQ(r.le32(), 0x12345678u);
  EXPECT_EQ(r.sle16(), -1);
  EXPECT_EQ(r.fixedText(4), "AB");  // cut at the NUL, the X after it is field padding
  EXPECT_EQ(r.pascalText(4), "xyz");
  EXPECT_EQ(r.sle32(), -2);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReaderTest, PascalLengthBeyondCapacityIsCut) {
  const Bytes rec{9, 'a', 'b'};
  ByteReader r(rec);
  EXPECT_EQ(r.pascalText(2), "ab");
  EXPECT_TRUE(r.ok());
}

TEST(ByteReaderTest, TruncationFailsForGoodAndYieldsZeros) {
  const Bytes rec{0x11, 0x22, 0x33};
  ByteReader r(rec);
  EXPECT_EQ(r.le16(), 0x2211);
  EXPECT_EQ(r.le32(), 0u);  // only one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0);  // the remaining byte is not handed out after a failure
  EXPECT_TRUE(r.bytes(1).empty());
  EXPECT_EQ(r.fixedText(1), "");
  EXPECT_FALSE(r.ok());
}

TEST(ByteReaderTest, SkipPastEndFails) {
  const Bytes rec{1, 2};
  ByteReader r(rec);
  r.skip(2);
  EXPECT_TRUE(r.ok());
  r.skip(1);
  EXPECT_FALSE(r.ok());
}

TEST(BytesTest, PatchHelpersRoundTrip) {
  Bytes buf(6, 0);
  putLe16(buf, 0xBEEF);
  putLe32(std::span(buf).subspan(2), 0x01020304);
  EXPECT_EQ(buf, (Bytes{0xEF, 0xBE, 4, 3, 2, 1}));
  EXPECT_EQ(getLe16(buf), 0xBEEF);
  EXPECT_EQ(getLe32(std::span<const std::uint8_t>(buf).subspan(2)), 0x01020304u);
}

}  // namespace
}  // namespace qtoss
