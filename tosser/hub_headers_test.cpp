// What today's hubs put beyond the header block, tossed into JAM: control
// lines and whole fields at the top of the text, HEADERS.DAT sections, UTF-8
// texts, and the cases that must stay as they were.
#include <gtest/gtest.h>

#include "tosser/import_test_fixture.h"
#include "tosser/qwk/headers_dat.h"

namespace qtoss {
namespace {

using testing::msg;
using testing::PacketMessage;
using Lines = std::vector<std::string>;

constexpr const char* general = "JC:\\MSGS\\GENERAL";
const std::string origin = " * Origin: the hub (1:2/3)";

// Conference 10 goes to one base, and with an origin line set for the hub, the full texts compared
// below end in "---" and that line.
class HubHeadersTest : public testing::ImportFixture {
 protected:
  void SetUp() override {
    mapConference(10, general);
    run.settings.hubOriginLines[1] = origin;
  }
};

TEST_F(HubHeadersTest, TopLinesBecomeControlLinesAndWholeFields) {
  const std::string to = "Bartholomew Longname-Smithers III";
  const std::string subject = "Re: a subject that the header block cannot hold";
  // The blank line ends the block that is searched for control lines and fields: the second @MSGID
  // and "To: Bob" come after it and must stay body text. The odd spelling and spacing of
  // "subject:" check that its name matches in any case and its value is trimmed.
  PacketMessage m = msg(10, {"@VIA: VERT/HUB", "@MSGID: <5E1A.general@vert.example>",
                             "@REPLY: <5D00.general@vert.example>", "@TZ: 41e0",
                             "To: " + to, "subject:  " + subject + "  ", "@REPLYTO: Ann",
                             "", "Body line", "@MSGID: <not.a.control.line>", "To: Bob"});
  // The header block keeps 25 characters, here "Bartholomew Longname-Smit". The To: line counts as
  // the whole field because it begins with that cut value.
  m.to = to.substr(0, 25);
  m.subject = subject.substr(0, 25);
  // Header fields that are no prefix of the line: both lines are body text.
  PacketMessage plain = msg(10, {"To: Bob", "From: Carl", "rest"});
  plain.to = "All";
  addPacket("HUB.QWK", {m, plain});
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].to, to);
  EXPECT_EQ(got[0].subject, subject);
  // The leading @ turns into the 0x01 that marks a control line, while the lines used as fields
  // leave the text.
  EXPECT_EQ(got[0].lines,
            (Lines{"\x01VIA: VERT/HUB", "\x01MSGID: <5E1A.general@vert.example>",
                   "\x01REPLY: <5D00.general@vert.example>", "\x01TZ: 41e0", "\x01REPLYTO: Ann", "",
                   "Body line", "@MSGID: <not.a.control.line>", "To: Bob", "---", origin}));
  EXPECT_EQ(got[1].to, "All");
  EXPECT_EQ(got[1].lines, (Lines{"To: Bob", "From: Carl", "rest", "---", origin}));
}

TEST_F(HubHeadersTest, LongSysopNamesConvertedOnTheWayInStayConverted) {
  run.settings.convertIncoming = true;
  run.settings.hubSysopName = "Hub Op";
  const std::string from = "SYSOP of the Longest Board Name";
  // The importer replaces the sender with the hub sysop before the text is read. The From: line
  // that follows must not bring the long name back, yet it still has to leave the text.
  PacketMessage m = msg(10, {"From: " + from, "text"});
  m.from = from.substr(0, 25);
  addPacket("HUB.QWK", {m});
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, "Hub Op");
  EXPECT_EQ(got[0].lines, (Lines{"text", "---", origin}));
}

// Three messages at offsets 0x80, 0x200 and 0x300 (the first has two text
// blocks); the section [100] names a text block and is no message's.
TEST_F(HubHeadersTest, HeadersDatGivesFieldsIdsAndUtf8) {
  const std::string sender = "Annabelle Featherstonehaugh-Smythe";
  const std::string subject = "A subject of more than twenty-five characters";
  // The text takes 215 bytes and so two blocks: header at 0x80, text at 0x100 and 0x180, next
  // header at 0x200. Its @MSGID and To: lines disagree with section [80] on purpose.
  PacketMessage first = msg(10, {"@MSGID: <line.id@vert>", "To: " + std::string(30, 'q'),
                                 "Hello", std::string(150, '.')});
  first.from = sender.substr(0, 25);
  first.to = "qqqqq";
  PacketMessage utf8 = msg(10, {});
  // Lines end in \n here because 0xE3, the usual QWK line end, is also the first byte of both
  // Japanese characters. The e is written \x65 since a plain e after \x9F would be read as one
  // more hex digit.
  utf8.rawText = "Gr\xC3\xBC\xC3\x9F\x65\n\xE3\x81\x93\xE3\x82\x93\nlast\xE3";
  PacketMessage none = msg(10, {"no section"});
  none.to = "Carl";
  addPacket("HUB.QWK", {first, utf8, none});
  addPacketFile("HUB.QWK", "HEADERS.DAT",
                "[80]\r\nSender = " + sender + "\r\nTo = Everybody Who Reads This Echo\r\n"
                "Subject = " + subject + "\r\nMessage-ID = <5E1A.general@vert.example>\r\n"
                "In-Reply-To = <5D00.general@vert.example>\r\nWhenWritten = 20261222\r\n"
                "[100]\r\nTo = Wrong\r\n"
                "[200]\r\nUtf8 = true\r\n");
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].from, sender);
  EXPECT_EQ(got[0].to, "Everybody Who Reads This Echo");  // ahead of the To: line
  EXPECT_EQ(got[0].subject, subject);
  // The id from the section replaces the one in the text, so only one MSGID is stored, and the To:
  // line is dropped although its value lost.
  EXPECT_EQ(got[0].lines,
            (Lines{"\x01MSGID: <5E1A.general@vert.example>",
                   "\x01REPLY: <5D00.general@vert.example>", "Hello", std::string(150, '.'),
                   "---", origin}));
  // Octal \001 is needed: in "\x01CHRS" the C would be taken as a hex digit.
  EXPECT_EQ(got[1].lines, (Lines{"\001CHRS: UTF-8 4", "Gr\xC3\xBC\xC3\x9F\x65",
                                 "\xE3\x81\x93\xE3\x82\x93", "last", "---", origin}));
  EXPECT_EQ(got[2].to, "Carl");
  EXPECT_EQ(got[2].lines, (Lines{"no section", "---", origin}));

  // The same MESSAGES.DAT without HEADERS.DAT gives the same keys.
  ASSERT_EQ(mem.remove(std::string(qwkDir) + "HUB.QWK"), DosCode::Ok);
  // Fields taken from HEADERS.DAT must not enter the duplicate key, or a packet sent again without
  // that file would be stored twice.
  addPacket("HUB.Q01", {first, utf8, none});
  importAll();
  EXPECT_EQ(stored(general).size(), 3u);
  EXPECT_EQ(run.totals.duplicates, 3);
}

TEST_F(HubHeadersTest, AFieldLongerThanTheBaseKeepsIsCutAndLogged) {
  const std::string to(70, 't');  // JAM keeps 65 characters of a name
  PacketMessage m = msg(10, {"text"});
  // Set only so that the log line checked below can name the message.
  m.number = 7;
  addPacket("HUB.QWK", {m});
  // Bare \n line ends are accepted as well as \r\n.
  addPacketFile("HUB.QWK", "HEADERS.DAT", "[80]\nTo = " + to + "\n");
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].to, to.substr(0, 65));
  EXPECT_TRUE(logHas("Message #7 (conference 10): To cut to 65 characters, the most " +
                     std::string(general) + " holds: " + to));
}

// Both messages have their header at 0x80, so a HEADERS.DAT left in the work directory would match
// the second packet too. HUB.QWK is tossed before HUB.Q01, which puts the packet without the file
// last.
TEST_F(HubHeadersTest, NoPacketGetsTheHeadersOfThePacketBefore) {
  PacketMessage a = msg(10, {"first packet"});
  PacketMessage b = msg(10, {"second packet"});
  b.to = "Bob";
  addPacket("HUB.QWK", {a});
  addPacketFile("HUB.QWK", "HEADERS.DAT", "[80]\nTo = Somebody Else Entirely\n");
  addPacket("HUB.Q01", {b});
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].to, "Somebody Else Entirely");
  EXPECT_EQ(got[1].to, "Bob");
}

TEST_F(HubHeadersTest, HeadersDatTooLargeForItsPacketKeepsThePacket) {
  addPacket("HUB.QWK", {msg(10, {"kept"})});
  // Three blocks of 128 bytes: the packet's first block, one message header and one text block.
  // One byte above the limit for that size is enough to be refused.
  const std::uint64_t limit = qwk::headersDatLimit(3 * 128);
  addPacketFile("HUB.QWK", "HEADERS.DAT", std::string(limit + 1, 'x'));
  // A refused packet must not stop the run: this one is still tossed, and the exit code tells that
  // mail was kept.
  addPacket("HUB.Q01", {msg(10, {"tossed"})});
  importAll();
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lines.front(), "tossed");
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
  EXPECT_TRUE(logHas("Refused HUB.QWK: HEADERS.DAT of " + std::to_string(limit + 1) +
                     " bytes is larger than its MESSAGES.DAT of 384 bytes allows (" +
                     std::to_string(limit) + ")"));
}

}  // namespace
}  // namespace qtoss
