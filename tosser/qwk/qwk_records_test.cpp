/*
 * Checks the QWK field parsers, the header block codec, the extended line functions and the path
 * join against literal expected values. The number and length checks run over tables of cases,
 * with a trace naming the failing one. Header decoding starts from a block typed in by offset,
 * while encoding is compared with a second hand-built block and then decoded again, so an offset
 * wrong in both directions still shows up.
 */
#include "tosser/qwk/qwk_records.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/bytes.h"

namespace qtoss::qwk {
namespace {

TEST(QwkFieldsTest, MessageNumberTakesEveryDigitInTurn) {
  struct Case {
    // Cases with NULs pass an explicit length, since a string built from a bare literal would end
    // at the first NUL.
    std::string field;
    std::uint32_t want;
  } cases[] = {
      {"  1234 ", 1234}, {"12-34A ", 1234}, {"1234567", 1234567},
      {"       ", 0},    {"0000042", 42},   {std::string("1\0\0\0\0\0\0", 7), 1},
  };
  for (const auto& c : cases) {
    // The brackets make leading and trailing blanks visible in a failure message.
    SCOPED_TRACE("[" + c.field + "]");
    EXPECT_EQ(parseMessageNumber(c.field), c.want);
  }
}

// Covers blanks on either side, NUL padding, and fields rejected for a sign, a letter or a second
// number after a gap, as in "2 9".
TEST(QwkFieldsTest, BlockCountToleratesBlanksAndKeepsSixDigits) {
  // 0 stands for every field that is not a count.
  struct Case {
    std::string field;
    std::uint32_t want;
  } cases[] = {
      {"5     ", 5},     {"    12", 12},     {"  7   ", 7},
      {"123456", 123456}, {"70000 ", 70000}, {std::string("3\0\0\0\0\0", 6), 3},
      {"      ", 0},      {"abc   ", 0},     {"2 9   ", 0},
      {"-3    ", 0},      {"+3    ", 0},     {"12abc ", 0},
      {"0     ", 0},      {std::string("\0\0\0\0\0\0", 6), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.field + "]");
    EXPECT_EQ(parseBlockCount(c.field), c.want);
  }
}

// A header block typed in from the layout: offsets 0-based.
std::array<std::uint8_t, blockSize> sampleHeader() {
  // Each replace below must put in exactly as many characters as it takes out; otherwise the block
  // changes size and later fields shift.
  std::string b(blockSize, ' ');
  b[0] = '+';
  b.replace(1, 7, "  1234 ");
  b.replace(8, 8, "12-22-26");
  b.replace(16, 5, "13:05");
  b.replace(21, 8, " Jo Doe ");
  b.replace(46, 9, "Ann Other");
  b.replace(71, 5, "Hello");
  b.replace(96, 4, "SECR");
  b.replace(116, 6, "3     ");
  b[122] = '\xE1';
  // The two bytes differ, so reading them in the wrong order would give 0x3412 instead of 0x1234.
  b[123] = '\x34';
  b[124] = '\x12';
  b[127] = '*';
  std::array<std::uint8_t, blockSize> out;
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

TEST(QwkHeaderTest, DecodesEveryFieldAndKeepsLeadingBlanks) {
  // The temporary array lives until the end of this statement, and the header holds its own
  // strings, so h stays valid afterwards.
  const QwkHeader h = decodeHeader(sampleHeader());
  EXPECT_EQ(h.status, '+');
  EXPECT_EQ(h.messageNumber, 1234u);
  EXPECT_EQ(h.date, "12-22-26");
  EXPECT_EQ(h.time, "13:05");
  // The sample holds a blank on both sides of the name; only the trailing one goes.
  EXPECT_EQ(h.to, " Jo Doe");
  EXPECT_EQ(h.from, "Ann Other");
  EXPECT_EQ(h.subject, "Hello");
  EXPECT_EQ(h.password, "SECR");
  EXPECT_EQ(h.blockCount, 3u);
  EXPECT_EQ(h.conference, 0x1234);
  EXPECT_TRUE(h.netTag);
}

TEST(QwkHeaderTest, BlankFieldsAreEmptyAndAShortBlockReadsAsBlankFilled) {
  std::array<std::uint8_t, blockSize> blank;
  blank.fill(' ');
  const QwkHeader h = decodeHeader(blank);
  EXPECT_EQ(h.to, "");
  EXPECT_EQ(h.blockCount, 0u);
  EXPECT_FALSE(h.netTag);

  auto full = sampleHeader();
  // Fifty bytes end four into the From field, leaving "Ann " to be trimmed, while the fields after
  // it are read from the blank fill.
  const QwkHeader cut = decodeHeader(std::span<const std::uint8_t>(full).first(50));
  EXPECT_EQ(cut.from, "Ann");  // 46..49 present
  EXPECT_EQ(cut.subject, "");
  EXPECT_EQ(cut.conference, 0x2020);  // blanks
}

TEST(QwkHeaderTest, ReplyHeaderLayout) {
  QwkHeader h;
  h.status = '-';
  // Conference and message number are both 300 here, so the same value is checked once as decimal
  // text and once as two binary bytes.
  h.messageNumber = 300;
  h.conference = 300;
  h.date = "01-02-03";
  h.time = "04:05";
  h.to = "All";
  h.from = "Me";
  h.subject = "Re: things";
  h.blockCount = 12;
  h.netTag = true;
  std::array<std::uint8_t, blockSize> b;
  encodeReplyHeader(h, b);
  std::string want(blockSize, ' ');
  want[0] = '-';
  want.replace(1, 3, "300");
  want.replace(8, 8, "01-02-03");
  want.replace(16, 5, "04:05");
  want.replace(21, 3, "All");
  want.replace(46, 2, "Me");
  want.replace(71, 10, "Re: things");
  want.replace(116, 2, "12");
  want[122] = '\xE1';
  want[123] = '\x2C';  // 300 = 0x012C
  want[124] = '\x01';
  want[127] = '*';
  // Comparing the whole block also proves that the bytes no field covers stay blank.
  EXPECT_EQ(asText(b), want);

  const QwkHeader back = decodeHeader(b);
  EXPECT_EQ(back.messageNumber, 300u);
  EXPECT_EQ(back.blockCount, 12u);
  EXPECT_EQ(back.subject, "Re: things");
}

TEST(ExtendedLineTest, BuildsSeventyThreeCharactersWithNAtTheEnd) {
  const std::string line = buildExtendedLine("FROM", std::string(30, 'f'));
  ASSERT_EQ(line.size(), extendedLineSize);
  EXPECT_EQ(line.substr(0, 10), "\xFF@FROM   :");
  EXPECT_EQ(line.substr(10, 30), std::string(30, 'f'));
  // The prefix and value take 10 + 30 = 40 characters, so 32 blanks reach index 71 and 'N' lands
  // on index 72.
  EXPECT_EQ(line.substr(40, 32), std::string(32, ' '));
  EXPECT_EQ(line[72], 'N');
}

TEST(ExtendedLineTest, LongValuesRunOverTheNAndAreCutAfterSixtyThree) {
  struct Case {
    // With 62 the value ends at index 71 and 'N' still fits; with 63 it takes index 72 itself, and
    // 80 is cut to that same line.
    std::size_t valueLength;
    std::string wantTail;  // columns 72 and 73
  } cases[] = {{62, "vN"}, {63, "vv"}, {80, "vv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valueLength);
    const std::string line = buildExtendedLine("SUBJECT", std::string(c.valueLength, 'v'));
    ASSERT_EQ(line.size(), extendedLineSize);
    EXPECT_EQ(line.substr(71, 2), c.wantTail);
  }
}

TEST(ExtendedLineTest, ParsesNameAndValueTrimmed) {
  // This line is only 50 characters long and has no 'N': parsing needs neither the full length nor
  // the end mark.
  std::string line = "\xFF@SUBJECT:" + std::string(40, 's');
  ASSERT_TRUE(isExtendedLine(line));
  ExtendedField f = parseExtendedLine(line);
  EXPECT_EQ(f.name, "SUBJECT");
  EXPECT_EQ(f.value, std::string(40, 's'));

  // The value is read from columns 11 to 70 only.
  f = parseExtendedLine(buildExtendedLine("TO", "  " + std::string(70, 't')));
  EXPECT_EQ(f.name, "TO");
  // The 72-character value is cut to 63 when built and to 60 when read; trimming its two leading
  // blanks leaves 58.
  EXPECT_EQ(f.value, std::string(58, 't'));

  EXPECT_FALSE(isExtendedLine("\xFF"));
  EXPECT_FALSE(isExtendedLine("@\xFF"));
  // Four characters are enough for a name; the missing colon and value give an empty value, not an
  // error.
  f = parseExtendedLine("\xFF@TO");
  EXPECT_EQ(f.name, "TO");
  EXPECT_EQ(f.value, "");
}

TEST(PacketFilePathTest, AddsOneSeparator) {
  // The cases cover a missing separator, either kind already present, and an empty directory,
  // which must not gain a leading backslash.
  EXPECT_EQ(packetFilePath("C:\\WORK", "MESSAGES.DAT"), "C:\\WORK\\MESSAGES.DAT");
  EXPECT_EQ(packetFilePath("C:\\WORK\\", "MESSAGES.DAT"), "C:\\WORK\\MESSAGES.DAT");
  EXPECT_EQ(packetFilePath("/tmp/w/", "HUB.MSG"), "/tmp/w/HUB.MSG");
  EXPECT_EQ(packetFilePath("", "HUB.MSG"), "HUB.MSG");
}

}  // namespace
}  // namespace qtoss::qwk
