/*
 * Feeds INI texts to HeadersDat and looks the sections up again by offset. A section appears in
 * size() only after a known key was stored for it, so a count of 0 shows that a line or a section
 * was passed over.
 */
#include "tosser/qwk/headers_dat.h"

#include <gtest/gtest.h>

#include <string>

namespace qtoss::qwk {
namespace {

// 12,800 bytes, or 0x3200: the last offset a header can have is 0x3180, the start of block 100.
constexpr std::uint64_t messagesSize = 128 * 100;  // blocks 1 to 100

HeadersDat parse(std::string_view text) {
  HeadersDat h(messagesSize);
  h.feed(text);
  h.finish();
  return h;
}

TEST(HeadersDatTest, SectionsByHeaderOffsetWithTheKeysRead) {
  // The sections mix both line ends, both separators, a tab and keys in other cases, and are not
  // in order of offset.
  const HeadersDat h = parse(
      "[80]\r\n"
      "To = Bartholomew Longname-Smithers\r\n"
      "Sender:\tAnnabelle Featherstonehaugh\r\n"
      "Subject = A subject far longer than twenty-five characters\r\n"
      "Message-ID = <1A2B.general@vert.example>\r\n"
      "WhenWritten = 20261222130000-0500 41e0\r\n"
      "\r\n"
      "[1A00]\n"
      "  utf8 = TRUE\n"
      "in-reply-to = <1A2B.general@vert.example>\n"
      "[100]\n"
      "Utf8 = false\n"
      "To=Ed");  // no line end at the end of the file
  ASSERT_EQ(h.size(), 3u);
  const ExtraHeader* first = h.find(0x80);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->to, "Bartholomew Longname-Smithers");
  EXPECT_EQ(first->sender, "Annabelle Featherstonehaugh");
  EXPECT_EQ(first->subject, "A subject far longer than twenty-five characters");
  EXPECT_EQ(first->messageId, "<1A2B.general@vert.example>");
  EXPECT_TRUE(first->inReplyTo.empty());
  EXPECT_FALSE(first->utf8);
  const ExtraHeader* second = h.find(0x1a00);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->utf8);
  EXPECT_EQ(second->inReplyTo, "<1A2B.general@vert.example>");
  const ExtraHeader* third = h.find(0x100);
  ASSERT_NE(third, nullptr);
  EXPECT_FALSE(third->utf8);
  EXPECT_EQ(third->to, "Ed");
  // 0x180 could be a header block, but the text has no section for it.
  EXPECT_EQ(h.find(0x180), nullptr);
}

TEST(HeadersDatTest, WhatIsPassedOver) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Most cases break one rule that "[80]" with "To = X" keeps. 0x81 is 129, one byte into a block;
  // 0x3200 is the size itself, just past the last block; and the 17 digits are refused although
  // their value is 0x80.
  const Case cases[] = {
      {"offset of the packet header", "[0]\nTo = X\n"},
      {"offset inside a block", "[81]\nTo = X\n"},
      {"offset past MESSAGES.DAT", "[3200]\nTo = X\n"},
      {"offset that is not hexadecimal", "[8g]\nTo = X\n"},
      {"offset of too many digits", "[00000000000000080]\nTo = X\n"},
      {"section name not closed", "[80\nTo = X\n"},
      {"key before any section", "To = X\n[80]\n"},
      {"line without a separator", "[80]\nTo X\n"},
      {"comments", "[80]\n; To = X\n# To = X\n"},
      {"unknown keys only", "[80]\nConference = 7\nWhenImported = 2026\n"},
      {"a line past the longest kept", "[80]\nTo = " + std::string(maxHeadersLine, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text).size(), 0u);
  }
}

// Fed whole, lines are read straight from the text; byte by byte, each one is first put together
// in partial_. Both ways must cut the value and skip the long line alike.
TEST(HeadersDatTest, FedInPiecesReadsAsWhole) {
  const std::string text =
      "[80]\r\nTo = Someone with a name of many letters\r\n" + std::string(200, ';') +
      "\r\n[200]\r\nSubject = " + std::string(300, 's') + "\r\nTo = " +
      std::string(maxHeadersLine + 5, 'o') + "\r\nSender = after the long line\r\n";
  const HeadersDat whole = parse(text);
  HeadersDat bytes(messagesSize);
  for (char c : text) bytes.feed(std::string_view(&c, 1));
  bytes.finish();
  ASSERT_EQ(whole.size(), 2u);
  ASSERT_EQ(bytes.size(), 2u);
  for (std::uint64_t offset : {0x80u, 0x200u}) {
    ASSERT_NE(bytes.find(offset), nullptr);
    EXPECT_EQ(*bytes.find(offset), *whole.find(offset));
  }
  // A value is kept to its longest; a line too long to keep is not read.
  EXPECT_EQ(whole.find(0x200)->subject, std::string(maxHeadersValue, 's'));
  // Skipping the overlong line does not end its section, so the Sender after it still counts.
  EXPECT_TRUE(whole.find(0x200)->to.empty());
  EXPECT_EQ(whole.find(0x200)->sender, "after the long line");
}

TEST(HeadersDatTest, LimitGrowsWithThePacket) {
  EXPECT_EQ(headersDatLimit(0), 1u << 20);
  // 64,000 * 16 is 1,024,000, below 1 MB, so the minimum holds; the 10 MB below are well past it
  // and give 160 MB.
  EXPECT_EQ(headersDatLimit(128 * 500), 1u << 20);
  EXPECT_EQ(headersDatLimit(10u << 20), 160u << 20);
}

}  // namespace
}  // namespace qtoss::qwk
