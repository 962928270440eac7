/*
 * Checks the parser on built and hand-written texts, and the reader on a file in MemoryDos. The
 * parser tests look at the announced count and the list separately, since the two differ when a
 * file ends early or lists too many conferences.
 */
#include "tosser/qwk/control_dat.h"

#include <gtest/gtest.h>

#include "platform/memory_dos.h"
#include "testing/packet_builder.h"

namespace qtoss {
namespace {

TEST(ControlDatTest, ReadsTheConferenceList) {
  const std::string text = testing::buildControlDat(
      "MYHUB", {{0, "Main Board"}, {12, "General Chatter Forever"}, {40000, " Lead"}});
  const ControlDat c = parseControlDat(text);
  EXPECT_EQ(c.announced, 3u);
  EXPECT_EQ(c.conferences, (std::vector<ControlConference>{
                               {0, "Main Board"}, {12, "General Chatter"}, {40000, " Lead"}}));
}

TEST(ControlDatTest, OddFiles) {
  struct Case {
    std::string name;
    std::string text;
    std::uint32_t announced;
    std::size_t count;
  };
  std::string hubLines;
  for (int i = 0; i < 10; ++i) hubLines += "line\n";
  // 1999 announces 2000 conferences, and 2000 pairs of lines follow, so only the maximum can stop
  // the list at 1024.
  std::string many = hubLines + "1999\n";
  for (int i = 0; i < 2000; ++i) many += std::to_string(i) + "\nname\n";
  const Case cases[] = {
      {"LF lines, number with text after it", hubLines + "1\n7 (local)\nSeven\n8\nEight\n", 2, 2},
      {"fewer than announced", hubLines + "5\n1\nOne\n2\n", 6, 1},
      {"ends before line 11", "a\r\nb\r\n", 0, 0},
      {"Ctrl-Z ends the text", hubLines + "1\n1\nOne\x1A\n2\nTwo\n", 2, 1},
      {"at most 1024 conferences", many, 2000, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlDat d = parseControlDat(c.text);
    EXPECT_EQ(d.announced, c.announced);
    EXPECT_EQ(d.conferences.size(), c.count);
  }
  // Only the leading digits of "7 (local)" make the number.
  EXPECT_EQ(parseControlDat(hubLines + "1\n7 (local)\nSeven\n").conferences[0].number, 7);
}

TEST(ControlDatTest, ReadsThroughDosServices) {
  MemoryDos dos;
  ControlDat c;
  ASSERT_EQ(dos.makeDir("C:\\WORK"), DosCode::Ok);
  EXPECT_EQ(readControlDat(dos, "C:\\WORK\\CONTROL.DAT", c), DosCode::FileNotFound);
  dos.putFile("C:\\WORK\\CONTROL.DAT", testing::buildControlDat("HUB", {{5, "Five"}}));
  ASSERT_EQ(readControlDat(dos, "C:\\WORK\\CONTROL.DAT", c), DosCode::Ok);
  ASSERT_EQ(c.conferences.size(), 1u);
  EXPECT_EQ(c.conferences[0], (ControlConference{5, "Five"}));
  // Neither the failed nor the successful read may leave the file open.
  EXPECT_EQ(dos.openHandles(), 0u);
}

}  // namespace
}  // namespace qtoss
