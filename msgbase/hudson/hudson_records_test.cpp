/*
 * Pins the byte layout of the Hudson records and their behaviour on short input. Known values are
 * encoded and compared with bytes written out by hand, which catches an error that encode and
 * decode share and a round trip would miss. The shared helper then checks size, round trip and
 * truncation for a record of any type that has both functions.
 */
#include "msgbase/hudson/hudson_records.h"

#include <gtest/gtest.h>

#include <string>

namespace qtoss::hudson {
namespace {

template <class Record>
Bytes encoded(const Record& r) {
  Bytes out;
  ByteWriter w(out);
  encode(r, w);
  return out;
}

// Tries each shorter length from 0 to size - 1, so even a record lacking just its last byte must
// be refused.
template <class Record>
void expectRoundTripAndTruncation(const Record& r, std::size_t size) {
  const Bytes raw = encoded(r);
  ASSERT_EQ(raw.size(), size);
  Record back;
  ByteReader in(raw);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back, r);
  for (std::size_t cut = 0; cut < size; ++cut) {
    ByteReader shortIn(std::span<const std::uint8_t>(raw).first(cut));
    Record partial;
    EXPECT_FALSE(decode(shortIn, partial)) << "cut at " << cut;
  }
}

// The numbers mostly have two different bytes, so swapped bytes or fields show up: 0x0102 must be
// stored as 02 01, and 280, which is 0x0118, as 18 01.
TEST(HudsonRecordsTest, HeaderFieldsSitAtTheirOffsets) {
  HudsonMsgHeader h;
  h.msgNumber = 0x0102;
  h.replyToNum = 0x0304;
  h.firstReplyNum = 0x0506;
  h.firstBlock = 0x0708;
  h.blockCount = 2;
  h.destNet = 280;
  h.destNode = 1;
  h.origNet = 0x1122;
  h.origNode = 0x3344;
  h.destZone = 2;
  h.origZone = 3;
  h.cost = 0xBEEF;
  h.msgFlags = msgflag::local | msgflag::privateMsg;
  h.netFlags = netflag::sent;
  h.boardNum = 7;
  h.timeText = "13:45";
  h.dateText = "05-06-24";
  h.toName = "All";
  h.fromName = "Sysop";
  h.subject = "Hello";
  const Bytes raw = encoded(h);
  const std::string text = asText(raw);
  EXPECT_EQ(text.substr(0, 27), std::string("\x02\x01\x04\x03\x06\x05\x00\x00\x08\x07\x02\x00"
                                            "\x18\x01\x01\x00\x22\x11\x44\x33\x02\x03\xEF\xBE"
                                            "\x48\x02\x07",
                                            27));
  // The literal is split after the length byte because a hex escape would take the digits that
  // follow as its own.
  EXPECT_EQ(text.substr(27, 6), "\x05" "13:45");
  EXPECT_EQ(text.substr(33, 9), "\x08" "05-06-24");
  EXPECT_EQ(text.substr(42, 4), "\x03" "All");
  // "All" and its length byte use 4 of the 36 bytes; the rest must be zero.
  EXPECT_EQ(text.substr(46, 32), std::string(32, '\0'));
  EXPECT_EQ(text.substr(78, 6), "\x05" "Sysop");
  EXPECT_EQ(text.substr(114, 6), "\x05" "Hello");
  expectRoundTripAndTruncation(h, msgHeaderSize);
}

TEST(HudsonRecordsTest, SmallRecordsRoundTrip) {
  HudsonMsgInfo info;
  info.highestNum = 0x1234;
  info.totalActive = 9;
  info.activePerBoard[6] = 0xABCD;
  const std::string raw = asText(encoded(info));
  EXPECT_EQ(raw.substr(0, 6), std::string("\x01\x00\x34\x12\x09\x00", 6));
  EXPECT_EQ(raw.substr(18, 2), "\xCD\xAB");  // board 7 at 6 + 2 * 6
  expectRoundTripAndTruncation(info, msgInfoSize);

  expectRoundTripAndTruncation(HudsonIdxEntry{0xFFFF, 200}, idxEntrySize);
  EXPECT_EQ(asText(encoded(HudsonIdxEntry{0x0203, 7})), std::string("\x03\x02\x07", 3));
  expectRoundTripAndTruncation(HudsonToIdxEntry{std::string(deletedMark)}, toIdxEntrySize);

  HudsonLastRead lr;
  // The last board, 200, fills the final two bytes of the record.
  lr.lastRead[199] = 0x0102;
  expectRoundTripAndTruncation(lr, lastReadSize);
}

TEST(HudsonRecordsTest, TextBlocksAndLongTexts) {
  Bytes raw;
  ByteWriter w(raw);
  encodeBlock(std::string(300, 'x'), w);  // a block holds 255 characters
  ASSERT_EQ(raw.size(), textBlockSize);
  EXPECT_EQ(raw[0], 255);
  EXPECT_EQ(decodeBlock(raw), std::string(255, 'x'));
  raw.clear();
  encodeBlock("abc", w);
  EXPECT_EQ(asText(raw), std::string("\x03" "abc") + std::string(252, '\0'));

  HudsonMsgHeader h;
  // A name too long must be cut to 35 characters, or it would run into the sender's name at 78.
  h.toName = std::string(50, 't');
  HudsonMsgHeader back;
  const Bytes header = encoded(h);
  ByteReader in(header);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back.toName, std::string(maxName, 't'));
}

}  // namespace
}  // namespace qtoss::hudson
