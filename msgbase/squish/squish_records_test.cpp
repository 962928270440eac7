/*
 * Pins the stored byte layout of the Squish records and the values of the name hash and date
 * helpers. Each golden test fills a record, encodes it through a ByteWriter, compares chosen
 * ranges with hex text, then decodes the same bytes and expects an equal record. Other tests feed
 * cut or NUL-less bytes to the decoders, so both failure and field limits are covered. Offsets in
 * the checks are absolute positions within one encoded record.
 */
#include "msgbase/squish/squish_records.h"

#include <gtest/gtest.h>

namespace qtoss::squish {
namespace {

// Blanks may stand between byte pairs but not inside one. Pairs are taken in file order, so the
// 32-bit value 3 is written "03000000". A lone last digit is ignored.
Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size();) {
    if (h[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

template <typename Record>
Bytes encoded(const Record& r) {
  Bytes b;
  ByteWriter w(b);
  encode(r, w);
  return b;
}

// The range is not checked: at + n must not exceed b.size().
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

TEST(SquishRecordsTest, BaseHeaderGoldenBytes) {
  BaseHeader h;
  h.msgCount = 3;
  h.highMsg = 3;
  h.nextUmsgId = 9;
  h.baseName = "/srv/bbs/general";
  h.firstFrame = 0x100;
  h.lastFrame = 0x2A0;
  h.endOfData = 0x400;
  h.maxMsgs = 200;
  h.keepDays = 10;
  Bytes b = encoded(h);
  ASSERT_EQ(b.size(), baseHeaderSize);
  EXPECT_EQ(slice(b, 0, 24), hex("0001 0000 03000000 03000000 00000000 00000000 09000000"));
  EXPECT_EQ(slice(b, 24, 17), hex("2F7372762F6262732F67656E6572616C 00"));
  // The name field fills bytes 24 to 103, so the next fields start at 104. Six 32-bit and two
  // 16-bit values make 28 bytes, ending at 132. The final 1C00 is 28, which the test does not set
  // itself.
  EXPECT_EQ(slice(b, 104, 28),
            hex("00010000 A0020000 00000000 00000000 00040000 C8000000 0A00 1C00"));
  for (std::size_t i = 132; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
  BaseHeader back;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back, h);
}

TEST(SquishRecordsTest, BaseNameIsCutTo77Characters) {
  BaseHeader h;
  h.baseName = std::string(100, 'n');
  Bytes b = encoded(h);
  // Byte 100 holds the 77th character and byte 101 the NUL.
  EXPECT_EQ(b[24 + 76], 'n');
  EXPECT_EQ(b[24 + 77], 0);
}

TEST(SquishRecordsTest, FrameHeaderGoldenBytes) {
  FrameHeader h{frameId, 0x500, 0x100, 300, 290, 0, freeFrame, 0};
  Bytes b = encoded(h);
  // Low byte first: 300 is 0x012C and becomes 2C010000, 290 is 0x0122 and becomes 22010000.
  EXPECT_EQ(b, hex("5344AEAF 00050000 00010000 2C010000 22010000 00000000 0100 0000"));
  FrameHeader back;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back, h);
}

TEST(SquishRecordsTest, MsgHeaderLayout) {
  MsgHeader h;
  h.attributes = attr::privateMsg | attr::local | attr::scanned;
  h.fromName = "Sender";
  h.toName = "Receiver";
  h.subject = "Subject";
  h.orig[0] = 2;
  h.orig[1] = 280;
  h.dest[2] = 7;
  h.dateWritten = 0xBF60279F;
  h.replyTo = 5;
  h.replies[0] = 6;
  h.ftsDate = "31 Dec 99  23:59:00";
  Bytes b = encoded(h);
  ASSERT_EQ(b.size(), msgHeaderSize);
  EXPECT_EQ(slice(b, 0, 4), hex("01010100"));
  EXPECT_EQ(slice(b, 4, 7), hex("53656E64657200"));
  // The names start at 4 and 40 and the subject at 76, giving fields of 36, 36 and 72 bytes.
  EXPECT_EQ(b[40], 'R');
  EXPECT_EQ(b[76], 'S');
  // Two addresses of four 16-bit words: 280 is 0x0118, stored 1801, and dest[2] lands at 148 + 8 +
  // 4 = 160.
  EXPECT_EQ(slice(b, 148, 16), hex("0200 1801 0000 0000 0000 0000 0700 0000"));
  EXPECT_EQ(slice(b, 164, 4), hex("9F2760BF"));
  EXPECT_EQ(slice(b, 174, 8), hex("05000000 06000000"));
  EXPECT_EQ(b[218], '3');
  // The date text has 19 characters from 218 on, so its NUL is at 237.
  EXPECT_EQ(b[237], 0);
  MsgHeader back;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back, h);
}

TEST(SquishRecordsTest, IndexEntryGoldenBytes) {
  IndexEntry e{0x100, 42, 0x6783};
  Bytes b = encoded(e);
  EXPECT_EQ(b, hex("00010000 2A000000 83670000"));
  IndexEntry back;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back, e);
}

TEST(SquishRecordsTest, ShortInputFailsAtEveryFieldBoundary) {
  const Bytes base = encoded(BaseHeader{});
  // 131 is one byte short of the last field, 103 one short of the end of the name.
  for (std::size_t n : {0u, 2u, 4u, 23u, 103u, 131u}) {
    SCOPED_TRACE(n);
    BaseHeader h;
    const Bytes cut = slice(base, 0, n);
    ByteReader in(cut);
    EXPECT_FALSE(decode(in, h));
  }
  BaseHeader fieldsOnly;
  const Bytes fields = slice(base, 0, baseHeaderFields);
  ByteReader in(fields);
  EXPECT_TRUE(decode(in, fieldsOnly));  // what follows the fields is not needed
  const Bytes frame = encoded(FrameHeader{});
  const Bytes msg = encoded(MsgHeader{});
  for (std::size_t n : {0u, 4u, 24u, 27u}) {
    FrameHeader h;
    const Bytes cut = slice(frame, 0, n);
    ByteReader r(cut);
    EXPECT_FALSE(decode(r, h)) << n;
  }
  for (std::size_t n : {0u, 40u, 148u, 218u, 237u}) {
    MsgHeader h;
    const Bytes cut = slice(msg, 0, n);
    ByteReader r(cut);
    EXPECT_FALSE(decode(r, h)) << n;
  }
}

// Names that fill their field without a NUL read back one short of it.
TEST(SquishRecordsTest, FullFieldsReadBackCut) {
  Bytes b = encoded(MsgHeader{});
  for (std::size_t i = 4; i < 76; ++i) b[i] = 'x';
  for (std::size_t i = 76; i < 148; ++i) b[i] = 's';
  MsgHeader h;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, h));
  // The two names are adjacent with no NUL between them, so each must stop at its own field. The
  // subject, by contrast, returns all 72 bytes.
  EXPECT_EQ(h.fromName, std::string(35, 'x'));
  EXPECT_EQ(h.toName, std::string(35, 'x'));
  EXPECT_EQ(h.subject, std::string(72, 's'));
}

TEST(SquishRecordsTest, NameHash) {
  struct Case {
    std::string_view text;
    std::uint32_t hash;
  };
  // 0x6783 is (0x61 * 16 + 0x62) * 16 + 0x63, from the lower-case codes of "abc".
  const Case cases[] = {
      {"", 0},
      {"abc", 0x6783},
      {"ABC", 0x6783},
      // Long enough for the top nibble to fold back and the result to be cut to 31 bits.
      {"abcdefgh", 0x789ABEF8},
      {"John Q. Sysop", squishHash("JOHN Q. SYSOP")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(squishHash(c.text), c.hash);
    EXPECT_EQ(squishHash(c.text) & 0x80000000u, 0u);
  }
}

TEST(SquishRecordsTest, DatesAreStoredDateWordFirst) {
  const DateTimeRec dt{1999, 12, 31, 23, 59, 0};
  const std::uint32_t dos = packDosTime(dt);
  // The date word is 19 * 512 + 12 * 32 + 31 = 0x279F, the time word 23 * 2048 + 59 * 32 = 0xBF60.
  // The stored form swaps the two halves.
  EXPECT_EQ(dos, 0x279FBF60u);
  EXPECT_EQ(toStoredDate(dos), 0xBF60279Fu);
  EXPECT_EQ(fromStoredDate(toStoredDate(dos)), dos);
  EXPECT_EQ(ftsDateText(dt, "23:59"), "31 Dec 99  23:59:00");
  // Seconds in the time text are dropped and written as 00.
  EXPECT_EQ(ftsDateText({1994, 1, 5, 13, 45, 0}, "13:45:30"), "05 Jan 94  13:45:00");
  EXPECT_EQ(ftsDateText({2024, 13, 5, 0, 0, 0}, "00:00"), "05 ??? 24  00:00:00");
}

}  // namespace
}  // namespace qtoss::squish
