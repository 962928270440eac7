/*
 * Checks name file parsing, writing and row texts against literal strings. The helpers turn tables
 * into plain pairs, so one comparison covers the numbers, the names and their order.
 */
#include "editor/conference_names.h"

#include <gtest/gtest.h>

#include "platform/memory_dos.h"

namespace qtoss::editor {
namespace {

// Expects each add to succeed, so a refused entry shows up here and not as a puzzling mismatch
// later.
ConferenceNameTable namesOf(std::initializer_list<std::pair<std::uint16_t, std::string_view>> l) {
  ConferenceNameTable t;
  for (const auto& [n, name] : l) EXPECT_TRUE(t.add(n, name));
  return t;
}

using Names = std::vector<std::pair<std::uint16_t, std::string>>;

Names pairs(const ConferenceNameTable& t) {
  Names out;
  for (const ConferenceName& n : t.entries()) out.emplace_back(n.conference, n.name);
  return out;
}

// Starts from a table holding an old entry, so every parse also proves that earlier names are
// dropped.
Names parsed(std::string_view text, std::vector<std::string>& problems) {
  ConferenceNameTable t = namesOf({{99, "old"}});
  parseConferenceNameFile(text, t, problems);
  return pairs(t);
}

TEST(ConferenceNameFile, EntriesAreANumberAndTheTrimmedRestCutTo15) {
  std::vector<std::string> problems;
  // The input mixes CR LF with bare LF line ends and puts blanks before a number. In the last
  // entry the 15-character cut falls just after the blank following N, so 14 characters remain.
  EXPECT_EQ(parsed("4\r\n5  MAIN   \r\n7 ABCDEFGHIJKLMNOPQRST\n  12 Two Words \r\n"
                   "9 ABCDEFGHIJKLMN OPQ\r\n",
                   problems),
            (Names{{5, "MAIN"}, {7, "ABCDEFGHIJKLMNO"}, {12, "Two Words"}, {9, "ABCDEFGHIJKLMN"}}));
  EXPECT_TRUE(problems.empty());
}

TEST(ConferenceNameFile, WhatTheFileCannotGiveIsSaidAndTheRestKept) {
  struct Case {
    std::string text;
    std::size_t entries;
    std::string problem;  // a word of the one problem expected
  };
  // 1030 entries against room for 1024: the first six too many must yield a single message.
  std::string big = "1030\r\n";
  for (int i = 0; i < 1030; ++i) big += std::to_string(i) + " C" + std::to_string(i) + "\r\n";
  // Each case has exactly one problem. In the third, 70000 and -1 are both out of range, yet they
  // share one message that counts 2 lines.
  const Case cases[] = {
      {"4\r\n1 A\r\n2 B\r\n", 2, "announces 4"},
      {"3\r\n1 A\r\nX B\r\n3 C\r\n", 2, "without a conference number"},
      {"3\r\n1 A\r\n70000 B\r\n-1 C\r\n", 1, "2 lines"},
      {"many\r\n1 A\r\n", 0, "no count"},
      {"", 0, "no count"},
      {big, 1024, "first 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    std::vector<std::string> problems;
    EXPECT_EQ(parsed(c.text, problems).size(), c.entries);
    // ASSERT, because the next line indexes the first problem.
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
  }
}

TEST(ConferenceNameFile, WrittenWholeAndReadBack) {
  MemoryDos dos;
  dos.putFile("HUB.CNF", "old file that is longer than the new one\r\n");
  // Number 0 and an empty name are the edge values that must survive the round trip.
  const ConferenceNameTable names = namesOf({{0, "Main"}, {12, "Tech Talk"}, {7, ""}});
  ASSERT_EQ(writeConferenceNames(dos, "HUB", names), DosCode::Ok);
  EXPECT_EQ(dos.fileText("HUB.CNF"), "3\r\n0 Main\r\n12 Tech Talk\r\n7 \r\n");
  EXPECT_EQ(dos.list("C:\\"), std::vector<std::string>{"HUB.CNF"});  // no temporary left
  std::vector<std::string> problems;
  ConferenceNameTable back;
  parseConferenceNameFile(dos.fileText("HUB.CNF"), back, problems);
  EXPECT_EQ(pairs(back), pairs(names));
}

TEST(ConferenceRows, NameFoundByNumberPaddedTo17ThenTheBaseId) {
  // Number 5 appears twice to show that the lookup takes the first match, and 4 is absent to show
  // the fallback to the first entry.
  const ConferenceNameTable names = namesOf({{1, "Main"}, {5, "Tech"}, {5, "Second"}, {9, "Last"}});
  EXPECT_EQ(findConferenceName(names, 9), 3U);  // the last entry
  EXPECT_EQ(findConferenceName(names, 5), 1U);  // the first of two
  EXPECT_EQ(findConferenceName(names, 4), 0U);  // none: the first
  EXPECT_EQ(conferenceRow(names, {"JC:\\MSGS\\LAST", 9, 1}), "Last             JC:\\MSGS\\LAST");
  EXPECT_EQ(conferenceRow(names, {"J/x", 4, 1}), "Main             J/x");
  // Without names a row shows its number; a long base id is cut at 60 in all.
  const ConferenceNameTable none;
  EXPECT_EQ(findConferenceName(none, 3), 0U);
  // "321" plus 14 blanks fills the 17-column name field, which leaves 43 of the 60 columns for the
  // base id.
  const std::string row = conferenceRow(none, {std::string(70, 'b'), 321, 1});
  EXPECT_EQ(row, "321" + std::string(14, ' ') + std::string(43, 'b'));
}

}  // namespace
}  // namespace qtoss::editor
