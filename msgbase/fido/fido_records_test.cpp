/*
 * Pins down the stored form of the header and the rules for dates and names. The layout test reads
 * the encoded bytes at their offsets with its own little-endian helper, so an error made alike in
 * encode and decode would still show; a round trip and cut-off inputs follow. The other tests are
 * tables of texts and names with the results expected of them, refused ones included.
 */
#include "msgbase/fido/fido_records.h"

#include <gtest/gtest.h>

namespace qtoss::fido {
namespace {

Bytes encoded(const FidoMsgHeader& h) {
  Bytes b;
  ByteWriter w(b);
  encode(h, w);
  return b;
}

std::uint16_t word(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(FidoRecordsTest, HeaderFieldsSitAtTheirOffsets) {
  FidoMsgHeader h;
  h.fromName = "Joe Sender";
  h.toName = "All";
  h.subject = std::string(80, 's');  // cut to 71 and a NUL
  h.dateTimeText = "05 Jan 94  13:45:00";
  // Each word gets a different value, so two swapped fields cannot pass.
  h.destNode = 0x0102;
  h.origNode = 0x0304;
  h.cost = 0x0506;
  h.origNet = 0x0708;
  h.destNet = 0x090A;
  // Date word: (1994 - 1980) * 512 + 1 * 32 + 5 = 0x1C25. Time word: 13 * 2048 + 45 * 32 + 0 =
  // 0x6DA0. DOS counts seconds in twos, so the arrived stamp, one higher, is 13:45:02.
  h.writtenStamp = 0x1C256DA0;  // 1994-01-05 13:45:00
  h.arrivedStamp = 0x1C256DA1;
  h.replyToNum = 0x0B0C;
  h.attributes = flag::local | flag::sent;
  h.nextReplyNum = 0x0D0E;
  const Bytes b = encoded(h);
  ASSERT_EQ(b.size(), headerSize);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 11), std::string("Joe Sender\0", 11));
  EXPECT_EQ(b[toAt], 'A');
  // The last kept character sits at 72 + 70 = 142 and the NUL at 143, the last byte before the
  // date text.
  EXPECT_EQ(b[subjectAt + maxSubject - 1], 's');
  EXPECT_EQ(b[subjectAt + maxSubject], 0);
  EXPECT_EQ(std::string(b.begin() + dateTextAt, b.begin() + dateTextAt + 19), h.dateTimeText);
  EXPECT_EQ(word(b, 164), 0);
  EXPECT_EQ(word(b, destNodeAt), 0x0102);
  EXPECT_EQ(word(b, origNodeAt), 0x0304);
  EXPECT_EQ(word(b, costAt), 0x0506);
  EXPECT_EQ(word(b, origNetAt), 0x0708);
  EXPECT_EQ(word(b, destNetAt), 0x090A);
  // Date word first, then time word.
  EXPECT_EQ(word(b, writtenAt), 0x1C25);
  EXPECT_EQ(word(b, writtenAt + 2), 0x6DA0);
  EXPECT_EQ(word(b, arrivedAt), 0x1C25);
  EXPECT_EQ(word(b, arrivedAt + 2), 0x6DA1);
  EXPECT_EQ(word(b, replyToAt), 0x0B0C);
  EXPECT_EQ(word(b, attributesAt), 0x0108);
  EXPECT_EQ(word(b, nextReplyAt), 0x0D0E);

  FidoMsgHeader back;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back.subject, std::string(71, 's'));
  EXPECT_EQ(back.writtenStamp, h.writtenStamp);
  EXPECT_EQ(back.arrivedStamp, h.arrivedStamp);
  EXPECT_EQ(back.attributes, h.attributes);
  EXPECT_EQ(back.nextReplyNum, h.nextReplyNum);

  // Nothing at all, an end inside the subject, and a header one byte short.
  for (std::size_t cut : {std::size_t{0}, std::size_t{100}, headerSize - 1}) {
    ByteReader shortIn(std::span<const std::uint8_t>(b).first(cut));
    EXPECT_FALSE(decode(shortIn, back)) << cut;
  }
}

TEST(FidoRecordsTest, NamesWithoutTheirNulAreCutToTheirLimit) {
  Bytes b(headerSize, 'x');
  FidoMsgHeader h;
  ByteReader in(b);
  // Succeeds, since only the length decides the result; the missing NULs just shorten the texts,
  // names to 35 and the subject to 71.
  ASSERT_TRUE(decode(in, h));
  EXPECT_EQ(h.fromName, std::string(maxName, 'x'));
  EXPECT_EQ(h.toName, std::string(maxName, 'x'));
  EXPECT_EQ(h.subject, std::string(maxSubject, 'x'));
}

TEST(FidoRecordsTest, DateTextIsWrittenInTheUsualForm) {
  EXPECT_EQ(dateTimeTextOf("01-05-94", "13:45"), "05 Jan 94  13:45:00");
  EXPECT_EQ(dateTimeTextOf("12-31-24", "00:01"), "31 Dec 24  00:01:00");
  EXPECT_EQ(dateTimeTextOf("13-01-24", "00:01"), "01 ??? 24  00:01:00");
}

TEST(FidoRecordsTest, DateTextsOfEveryFormParse) {
  // The refused "1994-01-05 13:45" has "9" and "4" as its third and fourth characters, where the
  // accepted forms have a blank or a dash. In " 5 dec 99" the third character is a blank, so it is
  // read as the first form and its leading blank becomes "0".
  struct Case {
    const char* text;
    bool ok;
    const char* date;
    const char* time;
  } cases[] = {
      {"05 Jan 94  13:45:00", true, "01-05-94", "13:45"},
      {"05 Jan 94 13:45:00", true, "01-05-94", "13:45"},   // one blank before the time
      {"Sat  5 Jan 94 13:45", true, "01-05-94", "13:45"},  // weekday form
      {"Sun 31 Dec 23 09:05", true, "12-31-23", "09:05"},
      {"05-01-1994 13:45", true, "01-05-94", "13:45"},     // day-month-year
      {" 5 dec 99  01:02:03", true, "12-05-99", "01:02"},  // month in any case
      {"05 Xyz 94  13:45:00", true, "00-05-94", "13:45"},  // unknown month name
      {"1994-01-05 13:45", false, "", ""},
      {"garbage!", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset values show whether a refused text left the output alone.
    std::string date = "unset", time = "unset";
    EXPECT_EQ(parseDateText(c.text, date, time), c.ok);
    if (c.ok) {
      EXPECT_EQ(date, c.date);
      EXPECT_EQ(time, c.time);
    } else {
      EXPECT_EQ(date, "unset");
    }
  }
}

TEST(FidoRecordsTest, OnlyNumberedMsgNamesInRangeAreMessages) {
  // Covers both ends of the range, 0 and 32000 just outside it, mixed case, a leading zero, and a
  // name of six digits, which is refused for its length.
  struct Case {
    const char* name;
    std::int32_t number;
  } cases[] = {
      {"1.msg", 1},   {"7.MSG", 7},     {"31999.Msg", 31999}, {"0.msg", 0},
      {"32000.msg", 0}, {"X.MSG", 0},   {"12a.msg", 0},       {"5.msg.bak", 0},
      {"5.txt", 0},   {".msg", 0},      {"123456.msg", 0},    {"05.msg", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(messageNumberOf(c.name), c.number) << c.name;
  EXPECT_EQ(messageFileName(8), "8.msg");
}

}  // namespace
}  // namespace qtoss::fido
