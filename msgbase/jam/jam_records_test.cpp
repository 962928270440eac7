/*
 * Pins the disk form of the JAM records by comparing encoded bytes with hex written out by hand,
 * so that a swapped field or a changed byte order shows even when encode and decode agree with
 * each other. Further tests cut records short, spoil signatures, and check the name checksum and
 * the rule for empty index entries. The two helpers at the top build the expected and the actual
 * bytes.
 */
#include "msgbase/jam/jam_records.h"

#include <gtest/gtest.h>

namespace qtoss::jam {
namespace {

// Blanks may stand between byte pairs but not inside one. A single digit left at the end is
// ignored, and a pair that doesn't start with a hex digit makes stoi throw, failing the test.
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

// The record's type picks the encode overload, so one helper serves them all.
template <typename Record>
Bytes encoded(const Record& r) {
  Bytes b;
  ByteWriter w(b);
  encode(r, w);
  return b;
}

TEST(JamRecordsTest, BaseHeaderGoldenBytes) {
  BaseHeader h{0x5F5E1000, 7, 3, noChecksum, 1};
  Bytes b = encoded(h);
  ASSERT_EQ(b.size(), baseHeaderSize);
  // Low byte first: 0x5F5E1000 is stored as 00 10 5E 5F.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 24),
            hex("4A414D00 00105E5F 07000000 03000000 FFFFFFFF 01000000"));
  for (std::size_t i = 24; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
  BaseHeader back;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back, h);
}

TEST(JamRecordsTest, MsgHeaderGoldenBytesAndRoundTrip) {
  MsgHeader h;
  h.subfieldLen = 0x14;
  h.msgNum = 0x0102;
  // The bits add up to 0x01000005, stored as 05 00 00 01.
  h.attribute = attr::local | attr::privateMsg | attr::typeEcho;
  h.textOffset = 0x30;
  h.textLen = 10;
  h.cost = 0x0203;
  h.dateWritten = 0x11223344;
  Bytes b = encoded(h);
  ASSERT_EQ(b.size(), msgHeaderSize);
  EXPECT_EQ(b, hex("4A414D00 0100 0000 14000000 00000000 FFFFFFFF FFFFFFFF"
                   "00000000 00000000 00000000 44332211 00000000 00000000"
                   "02010000 05000001 00000000 30000000 0A000000 FFFFFFFF 03020000"));
  MsgHeader back;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back, h);
}

TEST(JamRecordsTest, SmallRecordsGoldenBytes) {
  // The checksum is the one the JamCrc test expects for "All", and 1024 is the first offset after
  // the base header.
  EXPECT_EQ(encoded(IndexEntry{0xC4E78E22, 1024}), hex("228EE7C4 00040000"));
  EXPECT_EQ(encoded(LastRead{5, 5, 9, 9}), hex("05000000 05000000 09000000 09000000"));
  Bytes sf;
  appendSubfield(sub::receiverName, "All", sf);
  // Kind 3, a zero high word, length 3, then the three letters.
  EXPECT_EQ(sf, hex("0300 0000 03000000 416C6C"));
}

// A record cut at any byte does not decode.
TEST(JamRecordsTest, TruncatedRecordsFail) {
  const Bytes base = encoded(BaseHeader{});
  const Bytes msg = encoded(MsgHeader{});
  const Bytes idx = encoded(IndexEntry{1, 2});
  const Bytes lr = encoded(LastRead{1, 2, 3, 4});
  // Lengths up to 40 go one by one, which covers a cut at each byte of the fields; after that
  // steps of 97 (137, 234 and so on) sample the reserved part.
  for (std::size_t n = 0; n < base.size(); n += (n < 40 ? 1 : 97)) {
    BaseHeader h;
    ByteReader in(std::span<const std::uint8_t>(base.data(), n));
    EXPECT_FALSE(decode(in, h)) << n;
  }
  for (std::size_t n = 0; n < msg.size(); ++n) {
    MsgHeader h;
    ByteReader in(std::span<const std::uint8_t>(msg.data(), n));
    EXPECT_FALSE(decode(in, h)) << n;
  }
  for (std::size_t n = 0; n < idx.size(); ++n) {
    IndexEntry e;
    ByteReader in(std::span<const std::uint8_t>(idx.data(), n));
    EXPECT_FALSE(decode(in, e)) << n;
  }
  for (std::size_t n = 0; n < lr.size(); ++n) {
    LastRead r;
    ByteReader in(std::span<const std::uint8_t>(lr.data(), n));
    EXPECT_FALSE(decode(in, r)) << n;
  }
}

TEST(JamRecordsTest, WrongSignatureFails) {
  Bytes b = encoded(MsgHeader{});
  b[2] = 'X';
  MsgHeader h;
  ByteReader in(b);
  EXPECT_FALSE(decode(in, h));
  Bytes base = encoded(BaseHeader{});
  // Offset 3 holds the signature's zero byte, so this shows that it is compared as well.
  base[3] = 1;
  BaseHeader bh;
  ByteReader in2(base);
  EXPECT_FALSE(decode(in2, bh));
}

TEST(JamRecordsTest, JamCrc) {
  const struct {
    std::string_view text;
    std::uint32_t crc;
  } cases[] = {
      {"", 0xFFFFFFFF},
      {"abc", 0xCADBBE3D},
      {"ABC", 0xCADBBE3D},  // lower-cased first
      {"All", 0xC4E78E22},
      {"SysOp", 0x754FADB6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(jamCrc(c.text), c.crc);
  }
  // Only A-Z are lower-cased; other bytes pass unchanged.
  EXPECT_NE(jamCrc("\x8E"), jamCrc("\x84"));
}

TEST(JamRecordsTest, EmptyEntryIsDecidedByOffsetOnly) {
  EXPECT_FALSE(IndexEntry{}.holdsMessage());
  // 0x80000000 is negative when read as signed, so the entry is empty although its offset isn't
  // 0xFFFFFFFF.
  EXPECT_FALSE((IndexEntry{0x1234, 0x80000000}.holdsMessage()));
  // No receiver: checksum 0xFFFFFFFF, still a message.
  EXPECT_TRUE((IndexEntry{0xFFFFFFFF, 1024}.holdsMessage()));
}

}  // namespace
}  // namespace qtoss::jam
