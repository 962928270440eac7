// Export runs of the built qtoss: messages posted with qbase into JAM bases
// go into HUB.REP, which Info-ZIP's unzip opens; every block of HUB.MSG is
// checked against the reply layout. Messages posted through jamnntpd go the
// same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/jam/jam_base.h"
#include "platform/posix_dos.h"
#include "testing/jamnntpd.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::BinaryResult;
using testing::runQbase;
using testing::BinaryRun;

// One message as parseReply cuts it out of HUB.MSG. The fields are trimmed and the text is split
// into lines, while textBlocks keeps the same bytes with their line ends and padding, so that two
// packets can be compared block for block.
struct ReplyMessage {
  char status = ' ';
  std::string numberField, date, time, to, from, subject;
  // Counts the header block too: a message with one block of text has 2 here.
  std::uint32_t blockCount = 0;
  std::uint16_t conference = 0;
  std::vector<std::string> lines;
  std::string textBlocks;  // the raw text blocks
};

// Takes its argument by value and strips blanks at the end alone, so a field of nothing but blanks
// comes back empty and leading blanks stay.
std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Parses HUB.MSG and checks every block's layout on the way.
std::vector<ReplyMessage> parseReply(const std::string& msg, const std::string& bbsId) {
  // The checks are EXPECTs, since gtest's ASSERT macros need a function that returns void. Where
  // going on would read past the data, the function leaves by hand after the failed check.
  std::vector<ReplyMessage> out;
  EXPECT_EQ(msg.size() % 128, 0u);
  EXPECT_GE(msg.size(), 128u);
  if (msg.size() < 128) return out;
  // The first block holds the BBS ID and blanks: "HUB" is followed by 125 of them. The messages
  // start at the second block.
  EXPECT_EQ(msg.substr(0, 128), bbsId + std::string(128 - bbsId.size(), ' '));
  std::size_t at = 128;
  // On each pass `at` stands on a message's header block. A rest shorter than one block ends the
  // loop and is caught by the size check after it.
  while (at + 128 <= msg.size()) {
    const std::string h = msg.substr(at, 128);
    ReplyMessage m;
    m.status = h[0];
    EXPECT_NE(std::string(" -+*").find(m.status), std::string::npos);
    // The fields lie end to end: number 1-7, date 8-15, time 16-20, To 21-45, From 46-70, Subject
    // 71-95, password and reference 96-115, block count 116-121, then six single bytes up to 127.
    m.numberField = h.substr(1, 7);
    m.date = h.substr(8, 8);
    m.time = h.substr(16, 5);
    m.to = trimRight(h.substr(21, 25));
    m.from = trimRight(h.substr(46, 25));
    m.subject = trimRight(h.substr(71, 25));
    EXPECT_EQ(h.substr(96, 20), std::string(20, ' '));  // password, reference
    // The count is read as a number and then written out again and compared, so it must be
    // left-justified without leading zeros: 2 has to stand as "2" and five blanks. A field with no
    // digits at all makes stoul throw, which fails the test.
    m.blockCount = static_cast<std::uint32_t>(std::stoul(trimRight(h.substr(116, 6))));
    EXPECT_EQ(h.substr(116, 6), std::to_string(m.blockCount) +
                                    std::string(6 - std::to_string(m.blockCount).size(), ' '));
    EXPECT_EQ(static_cast<unsigned char>(h[122]), 0xE1);
    // Low byte first: bytes 10 and 0 give conference 10. The casts to unsigned char keep a byte
    // above 0x7F from turning negative and setting the high bits.
    m.conference = static_cast<std::uint16_t>(static_cast<unsigned char>(h[123]) |
                                              (static_cast<unsigned char>(h[124]) << 8));
    const std::string conf = std::to_string(m.conference);
    // In a reply the number field carries the conference, not the message's number: conference 10
    // stands there as "10" and five blanks.
    EXPECT_EQ(m.numberField, conf + std::string(7 - conf.size(), ' '));
    EXPECT_EQ(h.substr(125, 2), "  ");
    EXPECT_EQ(h[127], '*');
    EXPECT_GE(m.blockCount, 2u);
    EXPECT_LE(at + 128 * m.blockCount, msg.size());
    // Repeats the two checks above as a way out. With a count of 0 the loop would stay on the same
    // header for good, and blockCount - 1 would wrap to a huge length.
    if (m.blockCount < 2 || at + 128 * m.blockCount > msg.size()) break;
    m.textBlocks = msg.substr(at + 128, 128 * (m.blockCount - 1));
    std::size_t start = 0;
    // 0xE3 ends a line in the packet. Each find takes the bytes since the last line end, which may
    // be none and then give an empty line; afterwards `start` is just past the last line end.
    for (std::size_t e; (e = m.textBlocks.find('\xE3', start)) != std::string::npos; start = e + 1)
      m.lines.push_back(m.textBlocks.substr(start, e - start));
    // After the last line end only blank padding, less than a block of it.
    const std::string rest = m.textBlocks.substr(start);
    EXPECT_EQ(rest, std::string(rest.size(), ' '));
    // The bounds run from 1 to 128: a text whose last line end falls on the last byte of a block
    // must be followed by a whole block of blanks.
    EXPECT_LE(rest.size(), 128u);
    EXPECT_GT(rest.size(), 0u);
    out.push_back(m);
    at += 128 * m.blockCount;
  }
  // Holds when the block counts add up to the size of the file. It fails as well after the break
  // above, because `at` then still stands on the bad header.
  EXPECT_EQ(at, msg.size());
  return out;
}

// Gives each test an installation of its own in a temporary directory. Tests post messages with
// qbase, run qtoss there and read the result back from the outside: replies() unpacks HUB.REP and
// parses it, isSent() asks qbase, log() reads QTOSS.LOG.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unzip_ = testing::findOnPath("unzip");
    // A skip in SetUp keeps the test body from running, so the helpers can take unzip_ as a usable
    // path.
    if (unzip_.empty()) GTEST_SKIP() << "Info-ZIP unzip is not installed";
    fs::create_directories(dir_.path() / "rep");
    fs::create_directories(dir_.path() / "qwk");
    fs::create_directories(dir_.path() / "msgs");
    writeConfig("");
    // These names appear in the log lines the tests look for, as in "From General" for conference
    // 10.
    put("HUB.CNF", "3\r\n10 General\r\n20 Second\r\n30 Keep\r\n");
  }

  // Writes both configuration files anew, so a test can call it again between two runs to change
  // or restore the settings. REPPATH is taken from rep_ at the time of the call.
  void writeConfig(const std::string& extra, const std::string& hubExtra = "") {
    put("QTOSS.CFG", "NAME=Joe Sysop\r\nQWKPATH=" + dir_.file("qwk") + "/\r\nREPPATH=" + rep_ +
                         "\r\nDUPECHECK=YES\r\n" + extra);
    // The number after a base picks its ORIGIN line: conference 10 signs with "First BBS (1:2/3)",
    // 20 with "Second origin". The U on conference 30 leaves its messages unsent after an export,
    // and conference 40 has no base.
    put("HUB.CFG", "10=" + base("ten") + ",1\r\n20=" + base("twenty") + ",2\r\n30=" +
                       base("thirty") + ",1,U\r\n40=,1\r\nORIGIN=1,First BBS (1:2/3)\r\n"
                       "ORIGIN=2,Second origin\r\n" + hubExtra);
  }

  void put(const std::string& name, const std::string& text) {
    testing::writeWholeFile(dir_.path() / name, text);
  }
  // The leading J marks a JAM base; the rest is the path without extension, so "ten" stands for
  // msgs/ten.jhr, ten.jdt and so on.
  std::string base(const std::string& name) { return "J" + dir_.file("msgs/" + name); }

  // Puts one message into a base, which --create makes if need be. The given flags replace the
  // default: a test that wants --private and still a local message must name --local too.
  void post(const std::string& baseId, const std::string& from, const std::string& to,
            const std::string& subject, const std::string& text,
            std::vector<std::string> flags = {"--local"}) {
    BinaryRun run;
    run.args = {testing::binaryPath("qbase").string(), "post", baseId, "--from", from, "--to",
                to, "--subject", subject, "--create"};
    run.args.insert(run.args.end(), flags.begin(), flags.end());
    run.input = text;
    BinaryResult r = testing::runBinary(run);
    // An ASSERT in a helper leaves the helper, not the test: after a failed post the test goes on
    // and is reported as failed.
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }


  // Returns the result unchecked, because some tests expect a failing exit code. QTOSS and RA are
  // taken out of the environment so that values set in the caller's shell do not reach the run.
  BinaryResult qtoss(std::vector<std::string> args = {"HUB"}) {
    BinaryRun run;
    run.args = {testing::binaryPath("qtoss").string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.workDir = dir_.path();
    run.unsetEnv = {"QTOSS", "RA"};
    return testing::runBinary(run);
  }

  // HUB.MSG as Info-ZIP's unzip takes it out of HUB.REP.
  std::string replyFile() {
    BinaryRun run;
    // With -p unzip writes the bare bytes of the member to standard output, so r.out is HUB.MSG
    // unchanged.
    run.args = {unzip_.string(), "-p", rep_ + "HUB.REP", "HUB.MSG"};
    BinaryResult r = testing::runBinary(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  std::vector<ReplyMessage> replies() { return parseReply(replyFile(), "HUB"); }

  std::string log() { return testing::readWholeFile(dir_.path() / "QTOSS.LOG"); }
  // Looks for the word in the Attributes line alone. Searching all of the output would go wrong
  // with a subject such as "Must stay unsent", which contains "sent" as well.
  bool isSent(const std::string& baseId, int number) {
    BinaryResult r = runQbase({"show", baseId, std::to_string(number)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto at = r.out.find("Attributes:");
    const auto end = r.out.find('\n', at);
    return r.out.substr(at, end - at).find("sent") != std::string::npos;
  }

  testing::ScopedTempDir dir_;
  // Built from dir_, so it must stay declared after it. The slash at the end lets the tests append
  // "HUB.REP" directly.
  std::string rep_ = dir_.file("rep") + "/";
  fs::path unzip_;
};

// Four messages are posted and three go out, which between them cover long header fields,
// wrapping, the status characters, the tear and origin lines, the "NE:" prefix and the Sent mark.
TEST_F(ExportTest, PostedMessagesReachTheReplyPacketAndAreMarkedSent) {
  std::string para;
  // At least 400 characters in words with single blanks between them, so it has to be wrapped into
  // several lines. The last blank is dropped so that the rejoined lines can equal it.
  for (int i = 0; para.size() < 400; ++i) para += "word" + std::to_string(i) + " ";
  para.pop_back();
  post(base("ten"), "A writer with a name of thirty", "Sysop", "A subject line that is longer",
       "First line\n" + para + "\n--- MyEditor 1.0\n * Origin: Own origin (1:1/1)\n");
  post(base("ten"), "Second", "All", "NE: stays here", "Not for the hub\n");
  // Without --local this message counts as not entered here, which is why no origin line is
  // expected below.
  post(base("ten"), "Third", "Someone", "ne: lower case goes", "Private text\n",
       {"--private", "--received"});
  post(base("twenty"), "Fourth", "All", "Conference twenty", "Hello\n",
       {"--received", "--local"});

  BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err << log();
  const auto msgs = replies();
  // Conferences come in ascending order and messages in the order of their base: number 1 and 3 of
  // "ten", then number 1 of "twenty".
  ASSERT_EQ(msgs.size(), 3u) << log();

  const ReplyMessage& a = msgs[0];
  EXPECT_EQ(a.conference, 10);
  EXPECT_EQ(a.status, ' ');
  EXPECT_EQ(a.from, "A writer with a name of t");  // cut to 25
  EXPECT_EQ(a.subject, "A subject line that is lo");
  EXPECT_EQ(a.to, "Sysop");
  ASSERT_GE(a.lines.size(), 4u);
  // The tag takes 10 characters, the full name is padded to 62 and an N closes the line: 10 + 62 +
  // 1 = 73.
  EXPECT_EQ(a.lines[0].size(), 73u);
  EXPECT_EQ(a.lines[0].substr(0, 10), "\xFF@FROM   :");
  EXPECT_EQ(trimRight(a.lines[0].substr(10, 62)), "A writer with a name of thirty");
  EXPECT_EQ(a.lines[0][72], 'N');
  EXPECT_EQ(a.lines[1].substr(0, 10), "\xFF@SUBJECT:");
  EXPECT_EQ(trimRight(a.lines[1].substr(10, 62)), "A subject line that is longer");
  EXPECT_EQ(a.lines[2], "First line");
  std::string rejoined;
  std::size_t i = 3;
  for (; i < a.lines.size() && a.lines[i] != "---"; ++i) {
    EXPECT_LE(a.lines[i].size(), 78u);
    rejoined += (rejoined.empty() ? "" : " ") + a.lines[i];
  }
  EXPECT_EQ(rejoined, para);
  // The tear line and one more line must remain. The editor's name is gone from the tear line, and
  // the message's own origin has made way for that of conference 10.
  ASSERT_EQ(i + 2, a.lines.size());
  EXPECT_EQ(a.lines[i + 1],
            std::string(" \xFE QTOSS ") + QTOSS_VERSION + " \xFE First BBS (1:2/3)");

  EXPECT_EQ(msgs[1].status, '*');
  EXPECT_EQ(msgs[1].subject, "ne: lower case goes");
  // Not entered here: a tear line, and no origin line of ours.
  EXPECT_EQ(msgs[1].lines, (std::vector<std::string>{"Private text", "---"}));
  EXPECT_EQ(msgs[2].conference, 20);
  // Public and received gives '-', private and received gives '*' as in msgs[1], and public and
  // not yet received gives a blank as in msgs[0].
  EXPECT_EQ(msgs[2].status, '-');
  EXPECT_EQ(msgs[2].lines.back(),
            std::string(" \xFE QTOSS ") + QTOSS_VERSION + " \xFE Second origin");

  EXPECT_TRUE(isSent(base("ten"), 1));
  EXPECT_FALSE(isSent(base("ten"), 2));  // "NE:" stays
  EXPECT_TRUE(isSent(base("ten"), 3));
  EXPECT_TRUE(isSent(base("twenty"), 1));
  EXPECT_NE(log().find("Exporting Msg #3 From General"), std::string::npos) << log();
  EXPECT_NE(log().find("Total exported: 3"), std::string::npos);

  // Nothing new: the packet stays as it was.
  const std::string before = testing::readWholeFile(rep_ + "HUB.REP");
  // The first run logged a total of 3, so the line with 0 can come from this run alone.
  r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(log().find("Total exported: 0"), std::string::npos);
  EXPECT_EQ(testing::readWholeFile(rep_ + "HUB.REP"), before);
}

// Both "sysop" and "SYSOP of there" must turn into the NAME of QTOSS.CFG, here in capitals: case
// does not matter, and neither does what follows the word in the second name.
TEST_F(ExportTest, ConvertsOutgoingSysopNames) {
  writeConfig("CNV=OUT,YES\r\nOPTION=UPPERCASE\r\n");
  post(base("ten"), "sysop", "SYSOP of there", "Names", "x\n");
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  const auto msgs = replies();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].from, "JOE SYSOP");
  EXPECT_EQ(msgs[0].to, "JOE SYSOP");
}

// The second run must append: HUB.MSG of the first run has to be the exact beginning of the
// second. Sorting by conference holds within one run, so "Second run ten" comes before "Second
// run" though it was posted later.
TEST_F(ExportTest, EarlierPacketGainsNewMessagesAfterItsOwn) {
  post(base("ten"), "Early", "All", "First run", "one\n");
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  const std::string first = replyFile();
  post(base("twenty"), "Later", "All", "Second run", "two\n");
  post(base("ten"), "Later", "All", "Second run ten", "three\n");
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  const std::string second = replyFile();
  ASSERT_GT(second.size(), first.size());
  EXPECT_EQ(second.substr(0, first.size()), first);
  const auto msgs = parseReply(second, "HUB");
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].subject, "First run");
  EXPECT_EQ(msgs[1].subject, "Second run ten");
  EXPECT_EQ(msgs[2].subject, "Second run");
}

// Two runs leave two copies of the one message in the packet, since the U on conference 30 keeps
// it from being marked Sent.
TEST_F(ExportTest, LeaveUnsentConferenceIsExportedEveryRun) {
  post(base("thirty"), "Kept", "All", "Again and again", "text\n");
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  const auto msgs = replies();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].subject, "Again and again");
  EXPECT_EQ(msgs[1].subject, "Again and again");
  EXPECT_FALSE(isSent(base("thirty"), 1));
}

// Message 40001 does not fit a signed 16-bit number, where it would show as -25535. The seed
// message is exported first, so the second run has just the big number to send.
TEST_F(ExportTest, NumberAbove32767IsLoggedInFull) {
  post(base("ten"), "Seed", "All", "Seed", "seed\n");
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  // Move the base's numbering on: its header's base message number (offset 20).
  const fs::path jhr = dir_.path() / "msgs" / "ten.jhr";
  std::string h = testing::readWholeFile(jhr);
  const std::uint32_t baseNum = 40000;
  // JAM stores the number low byte first: 40000 is 0x9C40 and becomes 40 9C 00 00. The seed then
  // counts as 40000 and the next message posted gets 40001.
  for (std::size_t b = 0; b < 4; ++b) h[20 + b] = static_cast<char>((baseNum >> (8 * b)) & 0xFF);
  testing::writeWholeFile(jhr, h);
  post(base("ten"), "Big", "All", "Big number", "big\n");
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  EXPECT_NE(log().find("Exporting Msg #40001 From General"), std::string::npos) << log();
  EXPECT_TRUE(isSent(base("ten"), 40001));
}

// Cutting ten.jdt to 6 bytes leaves the header in ten.jhr asking for more text than there is. The
// message is still exported and the run ends with 0, but without the Sent mark it goes out once
// more in the next run.
TEST_F(ExportTest, MessageWhoseTextCannotBeReadWholeStaysUnsent) {
  post(base("ten"), "Cut", "All", "Cut short", "a text that will not be there in full\n");
  const fs::path jdt = dir_.path() / "msgs" / "ten.jdt";
  testing::writeWholeFile(jdt, testing::readWholeFile(jdt).substr(0, 6));
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  EXPECT_NE(log().find("Msg #1 of " + base("ten") + " could not be read whole"),
            std::string::npos)
      << log();
  // Still unsent: the next run sends it again.
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  const auto msgs = replies();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].subject, "Cut short");
  EXPECT_EQ(msgs[1].subject, "Cut short");
}

// One way in which making HUB.REP fails: by a packer command from extraConfig, or by a REPPATH
// that cannot exist.
struct FailingPacker {
  const char* name;
  std::string extraConfig;  // QTOSS.CFG lines
  bool badRepPath;
};

TEST_F(ExportTest, FailingPackerLeavesEverythingUnsent) {
  // The first part of a ZIP= line is the command that packs. `false` ends with an error; `true`
  // ends with 0 and writes nothing, so a good exit code alone must not count as a packed reply.
  const std::vector<FailingPacker> cases = {
      {"packer ends with an error", "ZIP=false,PKUNZIP -e -o\r\n", false},
      {"packer makes no archive", "ZIP=true,PKUNZIP -e -o\r\n", false},
      {"REP directory cannot be written", "", true},
  };
  // Each case first packs one message properly, so that there is an earlier HUB.REP to lose, then
  // posts two more and lets the packing fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    post(base("ten"), "Early", "All", "Already packed", "one\n");
    writeConfig("");
    ASSERT_EQ(qtoss().exitCode, 0) << log();
    const std::string earlier = testing::readWholeFile(rep_ + "HUB.REP");
    post(base("ten"), "Late", "All", "Must stay unsent", "two\n");
    post(base("twenty"), "Late", "All", "Also unsent", "three\n");
    if (c.badRepPath) {
      testing::writeWholeFile(dir_.path() / "plainfile", "x");
      // writeConfig takes REPPATH from rep_, so rep_ is changed for that one call and put back;
      // the checks below must look at the real packet. A path below a plain file cannot be
      // created, whatever the user's rights.
      const std::string saved = rep_;
      rep_ = dir_.file("plainfile") + "/rep/";
      writeConfig(c.extraConfig);
      rep_ = saved;
    } else {
      writeConfig(c.extraConfig);
    }
    BinaryResult r = qtoss();
    EXPECT_EQ(r.exitCode, 101) << log();
    EXPECT_NE(log().find("no message marked Sent"), std::string::npos) << log();
    EXPECT_EQ(testing::readWholeFile(rep_ + "HUB.REP"), earlier);
    // "Early" is number 1 in base "ten" and "Late" number 2. This holds in each round because the
    // bases are deleted at its end.
    const int last = 2;
    EXPECT_FALSE(isSent(base("ten"), last));
    EXPECT_FALSE(isSent(base("twenty"), 1));

    // With a working packer the same messages go out.
    writeConfig("");
    ASSERT_EQ(qtoss().exitCode, 0) << log();
    const auto msgs = replies();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[1].subject, "Must stay unsent");
    EXPECT_TRUE(isSent(base("ten"), last));
    // The next case posts the same messages again. Old bases would shift the numbers, an old
    // HUB.REP would break the count of three, and DUPES.DAT would carry over the keys of this
    // round.
    fs::remove_all(dir_.path() / "msgs");
    fs::remove(rep_ + "HUB.REP");
    fs::remove(dir_.path() / "DUPES.DAT");
  }
}

// The export has to leave keys in DUPES.DAT that the import finds again when the hub returns the
// texts. The three texts differ in length, so short and many-block messages are both covered.
TEST_F(ExportTest, OwnRepliesComingBackAreRefusedAsDuplicates) {
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "Line " + std::to_string(i) + " of a longer reply\n";
  post(base("ten"), "Writer", "All", "Short one", "short\n");
  post(base("ten"), "Writer", "All", "Long one", longText);
  post(base("twenty"), "Writer", "All", "Medium", "a\nb\nc\nd\n" + std::string(200, 'm') + "\n");
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  const auto msgs = replies();
  ASSERT_EQ(msgs.size(), 3u);

  // The hub sends the same texts back under its own headers.
  std::vector<testing::PacketMessage> back;
  std::uint32_t n = 1;
  for (const auto& m : msgs) {
    testing::PacketMessage p;
    p.number = n++;
    p.conference = m.conference;
    p.from = m.from;
    p.to = m.to;
    p.subject = m.subject;
    p.lines = m.lines;
    // Makes sure the packet built here carries exactly the text bytes that were exported;
    // otherwise the duplicate check below would be tried on a different text.
    EXPECT_EQ(testing::textBlocks(p), m.textBlocks);
    back.push_back(p);
  }
  const fs::path work = dir_.path() / "packet";
  fs::create_directories(work);
  testing::writePacketFiles(work, testing::buildMessagesDat(back),
                            testing::buildControlDat("HUB", {{10, "General"}, {20, "Second"}}));
  testing::zipPacket(dir_.path() / "qwk" / "HUB.QWK", {work / "MESSAGES.DAT", work / "CONTROL.DAT"});

  BinaryResult r = qtoss({"HUB", "/I"});
  ASSERT_EQ(r.exitCode, 0) << r.err << log();
  EXPECT_NE(log().find("Dupes: 3"), std::string::npos) << log();
  BinaryResult list = runQbase({"list", base("ten"), "--json"});
  std::size_t count = 0;
  // Each message in the list has one "number" key. Two were posted to "ten", so a third would mean
  // that a returned reply was stored.
  for (auto at = list.out.find("\"number\""); at != std::string::npos;
       at = list.out.find("\"number\"", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << list.out;
}

// A hub that reads QWKE gets long fields as To: and Subject: lines and the
// message ids as @MSGID / @REPLY lines, no 0xFF lines; without OPTION=QWKE
// the packet stays as it was. The QWKE packet, sent back as the hub's and
// tossed by another installation, gives the same fields and ids again.
TEST_F(ExportTest, QwkeHubGetsQwkeLinesAndMessageIds) {
  // Name and subject have 33 and 42 characters: too long for the 25 of the header, short enough
  // for the 62 of a 0xFF line.
  const std::string longTo = "Bartholomew Longname-Smithers III";
  const std::string longSubject = "A subject far longer than the header holds";
  const std::string origin = std::string(" \xFE QTOSS ") + QTOSS_VERSION + " \xFE First BBS (1:2/3)";
  // Conference 30 leaves its messages unsent: every run exports them again.
  post(base("thirty"), "Short", longTo, longSubject,
       "\x01MSGID: 1:2/3 1a2b3c4d\n\x01REPLY: 1:4/5 0badcafe\nHello\n");
  post(base("thirty"), "Writer", "All", "Private to all", "x\n", {"--private", "--local"});
  post(base("thirty"), "Writer", "sbbs", "A command", "y\n");

  ASSERT_EQ(qtoss().exitCode, 0) << log();
  const auto classic = replies();
  ASSERT_EQ(classic.size(), 3u);
  // TO, SUBJECT, "Hello", the tear line and the origin: the MSGID and REPLY of the message do not
  // show in a packet without QWKE.
  ASSERT_EQ(classic[0].lines.size(), 5u);
  EXPECT_EQ(classic[0].lines[0].substr(0, 10), "\xFF@TO     :");
  EXPECT_EQ(classic[0].lines[1].substr(0, 10), "\xFF@SUBJECT:");
  EXPECT_EQ(classic[0].lines[2], "Hello");
  EXPECT_EQ(log().find("Warning:"), std::string::npos) << log();

  // Without this the QWKE run would append to the classic packet, and qwke[0] would be a classic
  // message.
  fs::remove(rep_ + "HUB.REP");
  writeConfig("", "OPTION=QWKE\r\n");
  ASSERT_EQ(qtoss().exitCode, 0) << log();
  const std::string reply = replyFile();
  const auto qwke = parseReply(reply, "HUB");
  ASSERT_EQ(qwke.size(), 3u);
  EXPECT_EQ(qwke[0].to, longTo.substr(0, 25));
  EXPECT_EQ(qwke[0].subject, longSubject.substr(0, 25));
  EXPECT_EQ(qwke[0].lines,
            (std::vector<std::string>{"@MSGID: 1:2/3 1a2b3c4d", "@REPLY: 1:4/5 0badcafe",
                                      "To: " + longTo, "Subject: " + longSubject, "Hello", "---",
                                      origin}));
  // Nothing long and no ids: the same blocks as without QWKE.
  EXPECT_EQ(qwke[1].textBlocks, classic[1].textBlocks);
  EXPECT_EQ(qwke[2].textBlocks, classic[2].textBlocks);
  EXPECT_NE(log().find("Warning: Msg #2 of " + base("thirty") +
                       " is private and addressed to All: a QWKE hub drops such a message "
                       "without a word"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("Warning: Msg #3 of " + base("thirty") + " is addressed to sbbs"),
            std::string::npos)
      << log();

  // Round trip through another installation.
  const fs::path back = dir_.path() / "back";
  // The second installation has its own directory and so its own DUPES.DAT; the keys of the
  // exporting side cannot turn the returned messages away.
  fs::create_directories(back / "qwk");
  const fs::path staging = back / "staging";
  fs::create_directories(staging);
  testing::writePacketFiles(staging, testing::messagesDatFromReply(reply), "");
  testing::zipPacket(back / "qwk" / "HUB.QWK", {staging / "MESSAGES.DAT"});
  const std::string backBase = "J" + (back / "thirty").string();
  testing::writeWholeFile(back / "QTOSS.CFG",
                          "NAME=Other Sysop\r\nQWKPATH=" + (back / "qwk").string() + "/\r\n");
  // There is no OPTION=QWKE here: the toss is expected to take up the QWKE lines without it.
  testing::writeWholeFile(back / "HUB.CFG", "30=" + backBase + ",1\r\n");
  testing::writeWholeFile(back / "HUB.CNF", "1\r\n30 Thirty\r\n");
  BinaryRun run;
  run.args = {testing::binaryPath("qtoss").string(), "HUB", "/I"};
  run.workDir = back;
  run.unsetEnv = {"QTOSS", "RA"};
  const BinaryResult tossed = testing::runBinary(run);
  ASSERT_EQ(tossed.exitCode, 0) << tossed.err << testing::readWholeFile(back / "QTOSS.LOG");
  const BinaryResult shown = runQbase({"show", backBase, "1", "--json"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("\"to\":\"" + longTo + "\""), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\"subject\":\"" + longSubject + "\""), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(R"("controlLines":["MSGID: 1:2/3 1a2b3c4d","REPLY: 1:4/5 0badcafe"])"),
            std::string::npos)
      << shown.out;
  // The text must begin with "Hello": the id, To: and Subject: lines have moved into the header
  // and control lines and are gone from the body.
  EXPECT_NE(shown.out.find(R"("text":"Hello\n---\n)"), std::string::npos) << shown.out;
}

// What newsreaders post through jamnntpd, a program with its own JAM code,
// goes out like our own messages, and only once.
TEST_F(ExportTest, PostedThroughJamnntpdAreExportedOnce) {
  if (!testing::jamnntpdInstalled()) GTEST_SKIP() << "jamnntpd is not installed";
  for (const char* name : {"ten", "twenty"}) {  // jamnntpd posts into existing bases only
    // Each object works through the one before it, so the order of declaration matters. All three
    // end with the pass, before the server starts on the bases.
    PosixDos dos;
    SharedFiles files(dos);
    jam::JamBase jam(files);
    jam.setBasePath(dir_.file(std::string("msgs/") + name));
    ASSERT_EQ(jam.createBase(0, 0), DosCode::Ok);
  }
  testing::JamnntpdServer server(dir_.path() / "nntp");
  ASSERT_EQ(server.start({{"HUB.GENERAL", dir_.file("msgs/ten")},
                          {"HUB.SECOND", dir_.file("msgs/twenty")}}),
            "");
  struct NewsPost {
    std::string from, group, subject;
    std::vector<std::string> body;
  };
  std::string para;
  for (int i = 0; para.size() < 300; ++i) para += "news" + std::to_string(i) + " ";
  para.pop_back();
  // The second post has a name and a subject of 31 characters and one long paragraph; the others
  // fit the header. The 8-bit bytes in the first must arrive unchanged.
  const std::vector<NewsPost> posts = {
      {"Ann Reader", "HUB.GENERAL", "Through the news server",
       {"Hello from a newsreader.", "", "Second paragraph, 8-bit: \x84\x94\x81."}},
      {"Bert Longname Of The Newsgroups", "HUB.SECOND", "A subject of more than 25 chars",
       {para}},
      {"Ann Reader", "HUB.GENERAL", "Second one here", {"Short."}},
  };
  for (const auto& p : posts) {
    const std::string reply = server.client().post(
        {"From: " + p.from + " <reader@example.org>", "Newsgroups: " + p.group,
         "Subject: " + p.subject, "MIME-Version: 1.0",
         "Content-Type: text/plain; charset=ibm437", "Content-Transfer-Encoding: 8bit"},
        p.body);
    // 240 is the NNTP reply for an article that was accepted.
    ASSERT_EQ(reply.substr(0, 3), "240") << reply << server.log();
  }
  // The server goes first, so that qtoss has the bases to itself while it reads and marks them.
  server.stop();

  BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err << log();
  const auto msgs = replies();
  ASSERT_EQ(msgs.size(), 3u) << log();
  // Conferences in ascending order, each base's messages in their order.
  const std::vector<std::size_t> order = {0, 2, 1};
  // The conference expected at each place of the packet. Together with `order` it says that posts
  // 0 and 2 come from conference 10 and post 1 from 20.
  const std::vector<std::uint16_t> conferences = {10, 10, 20};
  for (std::size_t k = 0; k < msgs.size(); ++k) {
    SCOPED_TRACE(k);
    const NewsPost& p = posts[order[k]];
    const ReplyMessage& m = msgs[k];
    EXPECT_EQ(m.conference, conferences[k]);
    EXPECT_EQ(m.status, ' ');
    EXPECT_EQ(m.from, p.from.substr(0, 25));
    EXPECT_EQ(m.subject, p.subject.substr(0, 25));
    EXPECT_EQ(m.to, "All");
    // Counts the 0xFF lines passed so far and so ends at the first line of text: 2 for the post
    // with the long name and subject, 0 for the other two.
    std::size_t at = 0;
    if (p.from.size() > 25) {
      ASSERT_GE(m.lines.size(), 1u);
      EXPECT_EQ(m.lines[at].substr(0, 10), "\xFF@FROM   :");
      EXPECT_EQ(trimRight(m.lines[at++].substr(10, 62)), p.from);
    }
    if (p.subject.size() > 25) {
      ASSERT_GE(m.lines.size(), at + 1);
      EXPECT_EQ(m.lines[at].substr(0, 10), "\xFF@SUBJECT:");
      EXPECT_EQ(trimRight(m.lines[at++].substr(10, 62)), p.subject);
    }
    // jamnntpd stores the body, an empty line, its tear line and an origin
    // line of its own; ours takes that origin's place.
    ASSERT_GE(m.lines.size(), at + 3);
    EXPECT_EQ(m.lines[m.lines.size() - 3], "");
    EXPECT_EQ(m.lines[m.lines.size() - 2], "---");
    EXPECT_EQ(m.lines.back(), std::string(" \xFE QTOSS ") + QTOSS_VERSION + " \xFE " +
                                  (m.conference == 10 ? "First BBS (1:2/3)" : "Second origin"));
    // What lies between the 0xFF lines and the last three. For "Short." the message has four lines
    // and one is left.
    const std::vector<std::string> text(m.lines.begin() + static_cast<std::ptrdiff_t>(at),
                                        m.lines.end() - 3);
    // One body line longer than 78 characters is compared after joining, like para in the first
    // test; other bodies must match line by line, empty lines included.
    if (p.body.size() == 1 && p.body[0].size() > 78) {  // re-flowed
      std::string rejoined;
      for (const auto& l : text) {
        EXPECT_LE(l.size(), 78u);
        rejoined += (rejoined.empty() ? "" : " ") + l;
      }
      EXPECT_GT(text.size(), 1u);
      EXPECT_EQ(rejoined, p.body[0]);
    } else {
      EXPECT_EQ(text, p.body);
    }
  }
  EXPECT_NE(log().find("Total exported: 3"), std::string::npos) << log();
  EXPECT_TRUE(isSent(base("ten"), 1));
  EXPECT_TRUE(isSent(base("ten"), 2));
  EXPECT_TRUE(isSent(base("twenty"), 1));

  // Sent now: a second run adds nothing to the packet.
  const std::string before = testing::readWholeFile(rep_ + "HUB.REP");
  r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err << log();
  EXPECT_NE(log().find("Total exported: 0"), std::string::npos) << log();
  EXPECT_EQ(testing::readWholeFile(rep_ + "HUB.REP"), before);
  // Both jamnntpd and qtoss have written to these bases, so qbase checks at the end that they are
  // still sound.
  EXPECT_EQ(runQbase({"check", base("ten")}).exitCode, 0);
  EXPECT_EQ(runQbase({"check", base("twenty")}).exitCode, 0);
}

}  // namespace
}  // namespace qtoss
