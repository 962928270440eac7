// Retossing bad messages over MemoryDos: the bad base filled by a real
// import, then the hub's configuration gains the conference.
#include "tosser/retoss.h"

#include <gtest/gtest.h>

#include "msgbase/format_table.h"
#include "tosser/import_test_fixture.h"

namespace qtoss {
namespace {

using testing::msg;

constexpr const char* badBase = "JC:\\MSGS\\BAD";
constexpr const char* twelve = "JC:\\MSGS\\TWELVE";

class RetossTest : public testing::ImportFixture {
 protected:
  RetossTest() {
    run.settings.badMode = BadMode::Keep;
    run.settings.badBaseId = badBase;
    (void)run.conferenceNames.add(12, "Twelve");
    (void)run.conferenceNames.add(3, "Three");
  }

  // A message of conference 12 and one of 3 into the bad base, and one that
  // another hub's import left there.
  void fillBadBase() {
    addPacket("HUB.QWK", {msg(12, {"line one", std::string(200, 'x'), "last"}, "For twelve"),
                          msg(3, {"three"}, "For three")});
    importAll();
    MsgBaseHandle h(run.files);
    ASSERT_TRUE(h.openOrCreate(run.settings.badBaseId));
    h->startNewMessage();
    h->setSubject("Other hub");
    h->writeLine("AREA:@QOTHER 12 Twelve");
    h->writeLine("theirs");
    ASSERT_EQ(h->writeMessage(), DosCode::Ok);
    (void)mem.remove(std::string(qwkDir) + "HUB.QWK");
  }

  std::vector<std::string> subjects(const std::string& baseId) {
    std::vector<std::string> out;
    for (const auto& m : stored(baseId)) out.push_back(m.subject);
    return out;
  }
};

TEST_F(RetossTest, MovesAHubsBadMessagesOnceTheirConferenceHasABase) {
  fillBadBase();
  ASSERT_EQ(subjects(badBase), (std::vector<std::string>{"For twelve", "For three", "Other hub"}));
  const std::vector<std::string> badLines = stored(badBase).at(0).lines;
  ASSERT_EQ(badLines.front(), "AREA:@QHUB 12 Twelve");

  // Nothing moves while conference 12 has no base of its own, nor when its
  // base is the bad base.
  retossBadMessages(run);
  mapConference(3, "jc:\\msgs\\bad");
  retossBadMessages(run);
  EXPECT_EQ(subjects(badBase), (std::vector<std::string>{"For twelve", "For three", "Other hub"}));
  EXPECT_EQ(stored(badBase).at(1).lines.front(), "AREA:@QHUB 3 Three");

  mapConference(12, twelve);
  run.dupes = DupeRing(100);  // as if the ring had let the key go since
  const std::size_t journalBefore = mem.fileText(dupesFileName).size();
  retossBadMessages(run);

  EXPECT_EQ(subjects(badBase), (std::vector<std::string>{"For three", "Other hub"}));
  EXPECT_FALSE(logHas("Retossed bad message to Three"));
  const auto moved = stored(twelve);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].subject, "For twelve");
  EXPECT_TRUE(moved[0].sent);
  EXPECT_FALSE(moved[0].local);
  // The text whole, without the AREA line and the key line.
  EXPECT_EQ(moved[0].lines, (std::vector<std::string>{"line one", std::string(200, 'x'), "last",
                                                       "---"}));
  EXPECT_TRUE(logHas("Retossed bad message to Twelve"));
  EXPECT_EQ(mem.fileText(dupesFileName).size(), journalBefore + dupeKeySize);

  // The hub sends the message again: its key came along, so it is refused.
  addPacket("HUB.QWK", {msg(12, {"line one", std::string(200, 'x'), "last"}, "For twelve")});
  run.totals = {};
  importAll();
  EXPECT_EQ(run.totals.duplicates, 1u);
  EXPECT_EQ(stored(twelve).size(), 1u);
}

// A target that refuses the write leaves the bad message where it was; the
// next run moves it.
TEST_F(RetossTest, AFailedWriteKeepsTheBadMessage) {
  fillBadBase();
  mapConference(12, twelve);
  faulty.failNextFor(FaultyDos::Op::Write, "TWELVE.JDT", DosCode::AccessDenied,
                     FaultyDos::forever);
  retossBadMessages(run);
  faulty.clear();
  EXPECT_EQ(stored(badBase).size(), 3u);
  EXPECT_TRUE(stored(twelve).empty());
  EXPECT_TRUE(logHas("Cannot retoss bad message #1 of JC:\\MSGS\\BAD to JC:\\MSGS\\TWELVE; it "
                     "stays in the bad base (AccessDenied(5))"))
      << ::testing::PrintToString(logLines());
  EXPECT_FALSE(logHas("Retossed bad message to Twelve"));

  retossBadMessages(run);
  EXPECT_EQ(stored(badBase).size(), 2u);
  EXPECT_EQ(stored(twelve).size(), 1u);
}

// A bad message with control lines, which a JAM bad base gives ahead of the
// AREA line: it is still retossed, and the lines reach the target as its own
// control information, not as text.
TEST_F(RetossTest, ControlLinesOfABadMessageStayControlLines) {
  addPacket("HUB.QWK", {msg(12, {"@MSGID: 1:2/3 0badc0de", "the body"}, "With an id")});
  importAll();
  (void)mem.remove(std::string(qwkDir) + "HUB.QWK");
  ASSERT_EQ(stored(badBase).size(), 1u);

  mapConference(12, twelve);
  retossBadMessages(run);
  EXPECT_TRUE(stored(badBase).empty());
  const auto moved = stored(twelve);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].lines.front(), "\x01MSGID: 1:2/3 0badc0de");
  EXPECT_EQ(moved[0].lines.at(1), "the body");
  // In a MSGID subfield of the header, not in the text file.
  EXPECT_EQ(mem.fileText("C:\\MSGS\\TWELVE.JDT").find("MSGID"), std::string::npos);
  EXPECT_NE(mem.fileText("C:\\MSGS\\TWELVE.JHR").find("0badc0de"), std::string::npos);
}

// A bad base of one format, the conference's base of another: the message
// moves whole, with its header, whatever the two formats are (Ezycom serves
// as the bad base only).
TEST_F(RetossTest, BetweenBasesOfDifferentFormats) {
  struct Sample {
    char letter;
    const char* bad;
    const char* target;
  };
  const Sample samples[] = {
      {'J', "JC:\\MSGS\\JBAD", "JC:\\MSGS\\JTWELVE"},
      {'S', "SC:\\MSGS\\SBAD", "SC:\\MSGS\\STWELVE"},
      {'H', "H001C:\\MSGS\\HUDSON\\", "H002C:\\MSGS\\HUDSON\\"},
      {'F', "FC:\\MSGS\\FBAD", "FC:\\MSGS\\FTWELVE"},
      {'E', "E0001C:\\EZY\\", nullptr},
  };
  (void)mem.makeDir("C:\\EZY");
  std::vector<const Sample*> built;
  for (const Sample& s : samples) {
    const BaseFormat* f = findBaseFormat(s.letter);
    if (f != nullptr && f->build != nullptr) built.push_back(&s);
  }
  std::uint16_t conference = 100;
  std::map<std::string, std::size_t> moved;  // target -> messages moved into it
  for (const Sample* from : built) {
    for (const Sample* to : built) {
      if (from == to || to->target == nullptr) continue;
      SCOPED_TRACE(std::string(1, from->letter) + " to " + to->letter);
      ++conference;  // each pair a conference of its own, so no key is a duplicate
      run.settings.badBaseId = from->bad;
      const std::vector<std::string> text{"pair " + std::to_string(conference), "second line"};
      addPacket("HUB.QWK", {msg(conference, text, "Moving")});
      importAll();
      (void)mem.remove(std::string(qwkDir) + "HUB.QWK");
      const std::size_t inBad = stored(from->bad).size();
      ASSERT_GE(inBad, 1u);
      const std::size_t inTarget = stored(to->target).size();

      mapConference(conference, to->target);
      retossBadMessages(run);
      EXPECT_EQ(stored(from->bad).size(), inBad - 1);
      auto got = stored(to->target);
      ASSERT_EQ(got.size(), inTarget + 1);
      // Some formats end a text with a NUL, which the reader here shows as a line.
      if (!got.back().lines.empty() && got.back().lines.back() == std::string(1, '\0')) {
        got.back().lines.pop_back();
      }
      EXPECT_EQ(got.back().subject, "Moving");
      EXPECT_EQ(got.back().from, "Hub Tester");
      EXPECT_EQ(got.back().date, "12-22-26");
      EXPECT_EQ(got.back().lines, (std::vector<std::string>{text[0], text[1], "---"}));
      moved[to->target] += 1;
    }
  }
  // Nothing was moved twice by the later walks through the same bad bases.
  for (const auto& [target, count] : moved) {
    SCOPED_TRACE(target);
    EXPECT_EQ(stored(target).size(), count);
  }
  EXPECT_GE(built.size(), 2u);  // JAM and Squish at least
}

TEST_F(RetossTest, NoBadBaseOrNoneYetIsNothingToDo) {
  mapConference(12, twelve);
  retossBadMessages(run);  // KEEPBAD names a base that does not exist
  EXPECT_TRUE(mem.list("C:\\MSGS").empty());
  run.settings.badBaseId.clear();
  retossBadMessages(run);
  EXPECT_TRUE(mem.list("C:\\MSGS").empty());
}

}  // namespace
}  // namespace qtoss
