// Posting one message: header and attributes, text, tear and origin lines,
// the duplicate test, and what happens when a message cannot be stored.
#include "tosser/post_message.h"

#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "tosser/dupes.h"
#include "tosser/import_test_fixture.h"

namespace qtoss {
namespace {

using testing::msg;
using testing::PacketMessage;
using testing::StoredMessage;

// The bases of conferences 10 and 20; the tests hand the same strings to stored() to read back
// what was posted.
constexpr const char* general = "JC:\\MSGS\\GENERAL";
constexpr const char* tech = "JC:\\MSGS\\TECH";

// Each test sets up packets with addPacket, runs the import over them with importAll and then
// looks at what reached the bases, the run's totals and DUPES.DAT, so postMessage is tested
// through the importer and not by direct calls.
class PostMessageTest : public testing::ImportFixture {
 protected:
  void SetUp() override {
    mapConference(10, general);
    mapConference(20, tech, 2);
    run.settings.hubOriginLines[1] = " * Origin: the hub (1:2/3)";
    run.settings.hubOriginLines[2] = " * Origin: origin two";
  }
  // Reads DUPES.DAT back as its 6-byte keys in file order. Decoding stops at the first record that
  // is not whole, so a test that cares about leftover bytes must check the file's size too.
  std::vector<DupeKey> dupesFile() {
    std::vector<DupeKey> keys;
    const std::string raw = mem.fileText(dupesFileName);
    Bytes bytes(raw.begin(), raw.end());
    ByteReader in(bytes);
    DupeKey k;
    while (decode(in, k)) keys.push_back(k);
    return keys;
  }
};

// Only '*', '+' and '-' set attributes; an unknown character such as 'x' gives the same result as
// a blank, a public message not yet received. Sent is expected for each of them, as it comes from
// the conference and not from the status.
TEST_F(PostMessageTest, StatusCharacterSetsPrivateAndReceived) {
  struct Case {
    char status;
    bool isPrivate, received;
  };
  const Case cases[] = {{'*', true, true}, {'+', true, false}, {'-', false, true},
                        {' ', false, false}, {'x', false, false}};
  std::vector<PacketMessage> msgs;
  for (const Case& c : cases) {
    // The status character goes into the text to make each text different; five equal texts would
    // be one message and four duplicates.
    PacketMessage m = msg(10, {std::string("status ") + c.status});
    m.status = c.status;
    msgs.push_back(m);
  }
  addPacket("HUB.QWK", msgs);
  importAll();
  const std::vector<StoredMessage> got = stored(general);
  // Stops the test here on a wrong count, as the loop below uses the index of a stored message to
  // find its case.
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(std::string("status '") + cases[i].status + "'");
    EXPECT_EQ(got[i].isPrivate, cases[i].isPrivate);
    EXPECT_EQ(got[i].received, cases[i].received);
    EXPECT_TRUE(got[i].sent);
    EXPECT_FALSE(got[i].local);
  }
}

TEST_F(PostMessageTest, HeaderFieldsReachTheBaseAsParsed) {
  PacketMessage m = msg(10, {"Hello"}, "Greetings");
  m.to = "Jane Doe";
  m.from = "Hub Tester";
  m.date = "01-03-01";
  addPacket("HUB.QWK", {m});
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].to, "Jane Doe");
  EXPECT_EQ(got[0].from, "Hub Tester");
  EXPECT_EQ(got[0].subject, "Greetings");
  EXPECT_EQ(got[0].date, "01-03-01");
}

// The tear comes before the origin line. A message with its own tear keeps it and gets only the
// origin, so no second tear appears, and one the hub tagged gets neither.
TEST_F(PostMessageTest, TearAndHubOriginOnlyWhereTheHubDidNotTag) {
  PacketMessage plain = msg(10, {"plain text"});
  PacketMessage torn = msg(10, {"has a tear", "--- SomeEditor 1.0"});
  PacketMessage tagged = msg(10, {"tagged by the hub", " * Origin: elsewhere"});
  tagged.netTag = true;
  // A private status on the tagged message shows that the tag changes only the lines added at the
  // end, not the attributes.
  tagged.status = '+';
  PacketMessage second = msg(20, {"origin two"});
  addPacket("HUB.QWK", {plain, torn, tagged, second});
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].lines,
            (std::vector<std::string>{"plain text", "---", " * Origin: the hub (1:2/3)"}));
  EXPECT_EQ(got[1].lines, (std::vector<std::string>{"has a tear", "--- SomeEditor 1.0",
                                                      " * Origin: the hub (1:2/3)"}));
  EXPECT_EQ(got[2].lines,
            (std::vector<std::string>{"tagged by the hub", " * Origin: elsewhere"}));
  EXPECT_TRUE(got[2].isPrivate);
  EXPECT_FALSE(got[2].received);
  const auto two = stored(tech);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].lines, (std::vector<std::string>{"origin two", "---", " * Origin: origin two"}));
}

// Both values are too long for the 25 characters of a header field (40 and 32), so they can only
// have come from the extended lines. The COLOR line replaces no field, yet it is kept out of the
// text as well.
TEST_F(PostMessageTest, ExtendedHeaderLinesReplaceTheShortFields) {
  const std::string subject(40, 'S');
  const std::string from = "A Rather Long Sender Name Indeed";
  PacketMessage m = msg(10, {qwk::buildExtendedLine("SUBJECT", subject),
                             qwk::buildExtendedLine("FROM", from),
                             qwk::buildExtendedLine("COLOR", "blue"), "body"});
  addPacket("HUB.QWK", {m});
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].subject, subject);
  EXPECT_EQ(got[0].from, from);
  EXPECT_EQ(got[0].lines.front(), "body");  // no extended line is written
}

TEST_F(PostMessageTest, NoCharacterOfTheTextIsDropped) {
  // 600 characters run over several 128-byte text blocks; the changes from a to b to c would show
  // a piece lost or out of order.
  const std::string longLine = std::string(200, 'a') + std::string(100, 'b') + std::string(300, 'c');
  PacketMessage lng = msg(10, {"before", longLine, "after"});
  // Tagged messages get no tear or origin, so the lines compared below are the packet's text
  // alone.
  lng.netTag = true;
  PacketMessage unended = msg(10, {});
  // 0xE3 ends a line in QWK text. The escape stops before the 'l', which is no hexadecimal digit;
  // a letter from a to f there would become part of it.
  unended.rawText = std::string("first\xE3last line without end");
  unended.netTag = true;
  PacketMessage padded = msg(10, {});
  // These 4 bytes leave 124 of the 128-byte block to the blank fill, which must not turn into a
  // line of its own after "Bye".
  padded.rawText = std::string("Bye\xE3");
  padded.netTag = true;
  addPacket("HUB.QWK", {lng, unended, padded});
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].lines, (std::vector<std::string>{"before", longLine, "after"}));
  EXPECT_EQ(got[1].lines, (std::vector<std::string>{"first", "last line without end"}));
  EXPECT_EQ(got[2].lines, (std::vector<std::string>{"Bye"}));  // the blank fill is dropped
}

// The text ends without 0xE3, 16 characters into its fourth block (400 = 3 * 128 + 16). Unless the
// line is ended first, the tear would be joined to the x's and no longer be a line.
TEST_F(PostMessageTest, UnterminatedLongLastLineIsEndedBeforeTheTear) {
  PacketMessage m = msg(10, {});
  m.rawText = std::string(400, 'x');
  addPacket("HUB.QWK", {m});
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lines,
            (std::vector<std::string>{std::string(400, 'x'), "---", " * Origin: the hub (1:2/3)"}));
}

// The second message is a duplicate in spite of its other subject, the third in spite of its other
// conference. So for a message with text the subject does not count, and one ring serves both
// conferences: 4 messages give 2 stored and 2 duplicates.
TEST_F(PostMessageTest, DuplicatesInOnePacketAndAcrossConferences) {
  const std::vector<std::string> text = {"the same words"};
  addPacket("HUB.QWK", {msg(10, text), msg(10, text, "other subject"), msg(20, text),
                        msg(20, {"new words"})});
  importAll();
  EXPECT_EQ(stored(general).size(), 1u);
  EXPECT_EQ(stored(tech).size(), 1u);  // only "new words"
  EXPECT_EQ(run.totals.duplicates, 2);
  EXPECT_EQ(run.totals.totalImported, 2);
  EXPECT_EQ(run.screen.grid().text(11, 45, 12), "Duplicates:2");
  EXPECT_EQ(run.dupes.size(), 2u);
}

TEST_F(PostMessageTest, TextsDifferingOnlyInTheirLastTwoBlocksAreOneDuplicate) {
  // Three text blocks each, the first (127 characters and 0xE3) alike: only
  // it is in the key.
  PacketMessage a = msg(10, {std::string(127, 'k'), std::string(126, 'A'), std::string(100, 'B')});
  // After the first block come 126 + 1 and 100 + 1 bytes, 228 in all, which end in the third
  // block. A and b differ only there, so b is refused.
  PacketMessage b = msg(10, {std::string(127, 'k'), std::string(126, 'C'), std::string(100, 'D')});
  addPacket("HUB.QWK", {a, b});
  importAll();
  EXPECT_EQ(stored(general).size(), 1u);
  EXPECT_EQ(run.totals.duplicates, 1);
}

// Without text, the subject is what tells these two apart; otherwise the second would be lost as a
// copy of the first. The repeat in the next packet is still caught, and a duplicate does not
// change the exit code.
TEST_F(PostMessageTest, EmptyMessagesAreDuplicatesOnlyOfTheirOwnCopies) {
  const PacketMessage first = msg(10, {}, "first empty");
  const PacketMessage second = msg(10, {}, "second empty");
  addPacket("HUB.QWK", {first, second});
  addPacket("HUB.Q01", {first});  // the hub sends the first one again
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].subject, "first empty");
  EXPECT_EQ(got[1].subject, "second empty");
  EXPECT_EQ(run.totals.totalImported, 2);
  EXPECT_EQ(run.totals.duplicates, 1);
  EXPECT_EQ(run.outcome.exitCode(), 0);
}

TEST_F(PostMessageTest, KeysReachDupesDatAsTheyAreAddedUnderTheLimit) {
  // With room for 3 keys, the ring ends up with those of messages 3, 4 and 5, while the file holds
  // all five because the journal only appends.
  run.dupes.setLimit(3);
  std::vector<PacketMessage> msgs;
  for (int i = 1; i <= 5; ++i) msgs.push_back(msg(10, {"message " + std::to_string(i)}));
  addPacket("HUB.QWK", msgs);
  importAll();
  ASSERT_EQ(run.dupes.size(), 3u);
  // Every stored key was appended; loading the file back gives the ring.
  const std::vector<DupeKey> onDisk = dupesFile();
  ASSERT_EQ(onDisk.size(), 5u);
  DupeRing reloaded(3);
  ASSERT_EQ(loadDupes(mem, dupesFileName, reloaded), DosCode::Ok);
  EXPECT_EQ(reloaded.keys(), run.dupes.keys());
  // The oldest key left in the ring is the third one written, that of message 3.
  EXPECT_EQ(run.dupes.keys().front(), onDisk[2]);
}

// The journal must append at a multiple of 6 bytes, or each key after the partial record would be
// read from the wrong place.
TEST_F(PostMessageTest, JournalCutsAPartialRecordBeforeAppending) {
  // Nine bytes: one whole record, conference 10 and CRC 0x04030201 with the low byte first, then 3
  // bytes of a broken one. The length is given because the data holds zero bytes, which would
  // otherwise end the string.
  mem.putFile(dupesFileName, std::string("\x0A\x00\x01\x02\x03\x04\x0A\x00\x09", 9));
  addPacket("HUB.QWK", {msg(10, {"fresh"})});
  importAll();
  const std::vector<DupeKey> keys = dupesFile();
  // 6 bytes kept and 6 appended; 15 would mean the broken record was left in. Two whole records
  // also make keys[1] below valid.
  ASSERT_EQ(mem.fileText(dupesFileName).size(), 12u);
  EXPECT_EQ(keys[0], (DupeKey{10, 0x04030201}));
  EXPECT_EQ(keys[1], run.dupes.keys().back());
}

TEST_F(PostMessageTest, DupeCheckOffRefusesNothingAndWritesNoFile) {
  run.settings.dupeCheck = false;
  addPacket("HUB.QWK", {msg(10, {"twice"}), msg(10, {"twice"})});
  importAll();
  EXPECT_EQ(stored(general).size(), 2u);
  EXPECT_EQ(run.totals.duplicates, 0);
  uint8_t attributes = 0;
  // The file must not even be created, since the journal would otherwise make it on first use.
  EXPECT_EQ(mem.fileAttributes(dupesFileName, attributes), DosCode::FileNotFound);
}

TEST_F(PostMessageTest, AFailedWriteKeepsNoKeyAndCountsNothing) {
  addPacket("HUB.QWK", {msg(10, {"first"})});
  importer();
  // The base opens; every later write to its text file fails.
  faulty.failNextFor(FaultyDos::Op::Write, "GENERAL.JDT", DosCode::DiskFull, FaultyDos::forever);
  importAll();
  // A key kept for a message that was not stored would make the next toss refuse that message as a
  // duplicate, and it would be lost.
  EXPECT_EQ(run.dupes.size(), 0u);
  EXPECT_EQ(run.totals.totalImported, 0);
  EXPECT_EQ(mem.fileText(dupesFileName), "");
  EXPECT_TRUE(stored(general).empty());
}

}  // namespace
}  // namespace qtoss
