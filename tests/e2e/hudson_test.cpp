// Hudson bases through the built programs: a hub packet tossed into several
// boards of one base and the local replies exported back (HUB.REP opened
// with Info-ZIP's unzip), a RemoteAccess area that resolves to a board, a
// Hudson bad-message base, a base out of message numbers and a damaged one
// keeping their packet back, and other processes holding the base's lock.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "msgbase/hudson/hudson_base.h"
#include "platform/posix_dos.h"
#include "testing/classic_lock.h"
#include "testing/qtoss_site.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::BinaryResult;
using testing::runQbase;
using testing::subjectsOf;
using testing::BinaryRun;
using testing::PacketMessage;


// Builds the two bytes of a 16-bit word, low byte first, as the binary tables below store it:
// 0x0250 becomes 50 02, 65534 becomes FE FF. The braces make a string of exactly two characters,
// so le16(0) gives two NUL bytes and not an empty string. Values above 65535 do not fit.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// Reverse of le16(). Each char goes through uint8_t first, because a signed char such as FE would
// otherwise be extended with ones and spoil the result. The caller must make sure that at + 1 lies
// inside the string.
unsigned word(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<unsigned>(static_cast<std::uint8_t>(s[at + 1])) << 8;
}


class HudsonEndToEnd : public ::testing::Test {
 protected:
  // Every test here tosses a packet, which takes zip, and opening HUB.REP takes unzip; without
  // both the tests are skipped, not failed. The base type is set here, ahead of the writeConfig()
  // call in each test body.
  void SetUp() override {
    if (testing::findOnPath("zip").empty() || testing::findOnPath("unzip").empty())
      GTEST_SKIP() << "Info-ZIP zip and unzip are needed";
    site_.setBaseType('H');
  }

  // Reads the file anew on each call, so a copy taken before a run can be compared with the state
  // after it. The name is the lower-case one.
  std::string info() { return testing::readWholeFile(site_.baseDir() / "msginfo.bbs"); }

  // Must stay declared before site_: members are built in this order, and site_ takes its
  // directory from dir_.path().
  testing::ScopedTempDir dir_;
  testing::QtossSite site_{dir_.path(), 3};
};

TEST_F(HudsonEndToEnd, BoardsOfOneBaseTossedAndExportedBack) {
  site_.writeConfig();
  // Its long message is longer than the 64 blocks a message holds: cut, and the log says so.
  site_.dropPacket("HUB.QWK", testing::roundTripPacket());

  // Numbers are given out across the whole base in packet order, so the three boards share 1 to 10
  // and the long message, last in the packet, becomes #10.
  BinaryResult r = site_.qtoss(true);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  EXPECT_TRUE(site_.qwkFiles().empty());
  EXPECT_EQ(subjectsOf(site_.messages(1)), (std::vector<std::string>{"Hub 0", "Hub 3", "Hub 6"}));
  EXPECT_EQ(subjectsOf(site_.messages(2)),
            (std::vector<std::string>{"Hub 1", "Hub 4", "Hub 7", "Long one"}));
  EXPECT_EQ(subjectsOf(site_.messages(3)), (std::vector<std::string>{"Hub 2", "Hub 5", "Hub 8"}));
  // 16320 is 64 blocks of 255 characters each; a text block of 256 bytes spends its first byte on
  // the length.
  EXPECT_NE(site_.log().find("Msg #10 of " + site_.baseId(2) + ": text cut to 16320 characters"),
            std::string::npos)
      << site_.logTail();
  // The counters of the whole base, after the run.
  std::string counters = info();
  // Three words, then one count for each of 200 boards: 6 + 2 * 200 = 406 bytes. The count of
  // board b is at 6 + 2 * (b - 1), so boards 1, 2 and 3 are at 6, 8 and 10, and their 3 + 4 + 3
  // messages make up the 10 active ones.
  ASSERT_EQ(counters.size(), 406u);
  EXPECT_EQ(word(counters, 2), 10u);  // highest number
  EXPECT_EQ(word(counters, 4), 10u);  // active, every board
  EXPECT_EQ(word(counters, 6), 3u);
  EXPECT_EQ(word(counters, 8), 4u);
  EXPECT_EQ(word(counters, 10), 3u);
  for (const char* name : {"msginfo.bbs", "msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs"})
    EXPECT_TRUE(fs::exists(site_.baseDir() / name)) << name;
  // Asked through board 2, which holds four messages, the check still reports ten: it covers the
  // whole base.
  const BinaryResult check = site_.checkBase(2);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "10 messages, 0 damaged, 0 warnings\n");
  BinaryRun hubCheck = site_.qtossRun(false);
  hubCheck.args = {testing::binaryPath("qtoss").string(), "--check", "HUB"};
  const BinaryResult checked = testing::runBinary(hubCheck);
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find(site_.baseId(3) + " opens (Hudson)"), std::string::npos) << checked.out;
  // 10 is the message's number in the base, not its place in board 2, which has only four
  // messages.
  const BinaryResult shown = runQbase({"show", site_.baseId(2), "10"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("A long message line number 0\n"), std::string::npos);
  EXPECT_EQ(shown.out.find("A long message line number 599"), std::string::npos);

  ASSERT_TRUE(site_.postLocal(1, "Reply one", "Local text\n"));
  ASSERT_TRUE(site_.postLocal(3, "Reply three", "More local text\n"));
  r = site_.qtoss(false);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  const std::vector<testing::ReplyEntry> replies = site_.replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].conference, 1);
  EXPECT_EQ(replies[0].subject, "Reply one");
  EXPECT_EQ(replies[1].conference, 3);
  EXPECT_EQ(replies[1].subject, "Reply three");
  // Covers the tossed messages as well as the two replies. A tossed message without the sent mark
  // would be a candidate for export back to the hub it came from.
  for (int c : {1, 3}) {
    for (const auto& m : site_.messages(c)) EXPECT_TRUE(m.sent) << m.subject;
  }
  counters = info();
  // The two local messages took numbers 11 and 12, and boards 1 and 3 grew from three messages to
  // four.
  EXPECT_EQ(word(counters, 2), 12u);
  EXPECT_EQ(word(counters, 6), 4u);
  EXPECT_EQ(word(counters, 10), 4u);
  EXPECT_EQ(site_.checkBase(1).exitCode, 0);
  r = site_.qtoss(false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(site_.replies().size(), 2u);  // nothing new went out
}

// Board 200 is the last one the counters have room for. The bad base has a directory of its own,
// so its numbers start again at 1, and the unmapped message of conference 7 is shown as number 1
// there.
TEST_F(HudsonEndToEnd, HudsonAsTheBadMessageBase) {
  const std::string bad = "H200" + (site_.baseDir() / "bad").string() + "/";
  site_.writeConfig("BAD=KEEP\r\nKEEPBAD=" + bad + "\r\n");
  site_.dropPacket("HUB.QWK", {testing::packetMessage(1, "Mapped", {"fine"}),
                               testing::packetMessage(7, "Unmapped", {"goes to bad"})});
  const BinaryResult r = site_.qtoss(true);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  EXPECT_EQ(subjectsOf(site_.messages(1)), std::vector<std::string>{"Mapped"});
  const BinaryResult listed = runQbase({"list", bad});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("Unmapped"), std::string::npos) << listed.out;
  const BinaryResult shown = runQbase({"show", bad, "1"});
  EXPECT_NE(shown.out.find("AREA:"), std::string::npos) << shown.out;
  EXPECT_EQ(runQbase({"check", bad}).exitCode, 0);
}

// RemoteAccess 2.50 tables: area 40 is a Hudson area, so board 40 of the
// message base directory CONFIG.RA names.
TEST_F(HudsonEndToEnd, ARemoteAccessAreaResolvesToABoard) {
  const fs::path ra = dir_.path() / "ra";
  const std::string msgbase = (dir_.path() / "ramsgs").string() + "/";
  fs::create_directories(ra);
  // Only the fields this test needs are filled in; the rest stays zero. The path is stored as a
  // length byte at 995 with its characters from 996 on, which is why it is limited to 60
  // characters.
  std::string config(6331, '\0');
  config.replace(0, 2, le16(0x0250));
  ASSERT_LE(msgbase.size(), 60u) << "the temporary directory is too deep for CONFIG.RA";
  config[995] = static_cast<char>(msgbase.size());
  config.replace(996, msgbase.size(), msgbase);
  testing::writeWholeFile(ra / "CONFIG.RA", config);
  // One area record: the area number in the first two bytes, then the name with its length byte at
  // 4 and its characters from 5.
  std::string area(224, '\0');
  area.replace(0, 2, le16(40));
  area[4] = 5;
  area.replace(5, 5, "Forty");
  testing::writeWholeFile(ra / "MESSAGES.RA", area);
  testing::writeWholeFile(ra / "MESSAGES.RDX", le16(1) + le16(0));
  site_.writeConfig();
  // Written after writeConfig(), so that nothing it writes can replace this mapping. Conference 4
  // is given as the bare number 40, without a format letter or path, so the base can only be found
  // through the RemoteAccess tables.
  testing::writeWholeFile(site_.configDir() / "HUB.CFG", "ORIGIN=1,Test BBS (1:2/3)\r\n4=40,1\r\n");
  site_.dropPacket("HUB.QWK", {testing::packetMessage(4, "Via RA", {"through the tables"})});

  BinaryRun run = site_.qtossRun(true);
  // Nothing may be unset for this run, or RA, set on the next line, could be taken away from the
  // program again.
  run.unsetEnv.clear();
  run.env["RA"] = ra.string();
  const BinaryResult r = testing::runBinary(run);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  const std::string board = "H040" + msgbase;
  const BinaryResult listed = runQbase({"list", board});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("Via RA"), std::string::npos) << listed.out;
  const std::string counters = testing::readWholeFile(fs::path(msgbase) / "msginfo.bbs");
  // The count of board 40 is at 6 + 2 * 39 = 84.
  EXPECT_EQ(word(counters, 6 + 2 * 39), 1u);
}

// A base copied from DOS has upper-case names: they are found as they are,
// and no second set of files is made beside them.
TEST_F(HudsonEndToEnd, UpperCaseFilesAreUsedAsTheyAre) {
  site_.writeConfig();
  // Posting a message first makes the base's files, so that there is something to rename.
  ASSERT_TRUE(site_.postLocal(1, "Existing", "x\n"));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(site_.baseDir())) {
    std::string upper = e.path().filename().string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fs::rename(e.path(), site_.baseDir() / upper);
    names.insert(upper);
  }
  site_.dropPacket("HUB.QWK", {testing::packetMessage(1, "Tossed", {"a"})});
  const BinaryResult r = site_.qtoss(true);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  std::set<std::string> after;
  for (const auto& e : fs::directory_iterator(site_.baseDir())) after.insert(e.path().filename());
  // A second, lower-case set of files would show up here as extra names.
  EXPECT_EQ(after, names);
  EXPECT_EQ(subjectsOf(site_.messages(1)), (std::vector<std::string>{"Existing", "Tossed"}));
}

// Number 65535 marks a deleted message: a base that has given out 65534
// stores nothing more, and the packet stays.
TEST_F(HudsonEndToEnd, ABaseOutOfNumbersKeepsThePacket) {
  site_.writeConfig();
  ASSERT_TRUE(site_.postLocal(1, "Existing", "x\n"));
  std::string counters = info();
  // Only the highest number, the word at offset 2, is changed; the base still holds its one
  // message. The next number would be 65535.
  counters.replace(2, 2, le16(65534));
  testing::writeWholeFile(site_.baseDir() / "msginfo.bbs", counters);
  const std::string headers = testing::readWholeFile(site_.baseDir() / "msghdr.bbs");
  site_.dropPacket("HUB.QWK", {testing::packetMessage(1, "One", {"a"})});
  const BinaryResult r = site_.qtoss(true);
  EXPECT_EQ(r.exitCode, 100) << r.err << site_.logTail();
  EXPECT_EQ(site_.qwkFiles(), std::vector<std::string>{"HUB.QWK"});
  EXPECT_NE(site_.log().find("Not stored: HUB.QWK message #1 (conference 1) in " + site_.baseId(1)),
            std::string::npos)
      << site_.logTail();
  // Neither a header nor a counter may change when the message is refused.
  EXPECT_EQ(testing::readWholeFile(site_.baseDir() / "msghdr.bbs"), headers);
  EXPECT_EQ(info(), counters);
  // Not left locked.
  PosixDos dos;
  SharedFiles files(dos);
  files.setLockRetryDelay(0);
  hudson::HudsonBase base(files);
  // baseId() starts with the format letter H, which HudsonBase does not take: its path is three
  // board digits followed by the directory.
  base.setBasePath(site_.baseId(1).substr(1));
  ASSERT_EQ(base.openBase(), DosCode::Ok);
  EXPECT_TRUE(base.lockBase());
}

TEST_F(HudsonEndToEnd, ADamagedBaseIsReportedAndKeepsThePacket) {
  site_.writeConfig();
  ASSERT_TRUE(site_.postLocal(2, "Existing", "x\n"));
  ASSERT_TRUE(site_.postLocal(2, "Second", "y\n"));
  const fs::path idx = site_.baseDir() / "msgidx.bbs";
  const std::string bytes = testing::readWholeFile(idx);
  // An index entry is three bytes, so the first three of six leave one entry for two headers.
  testing::writeWholeFile(idx, bytes.substr(0, 3));
  const BinaryResult check = site_.checkBase(2);
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.out.find("record counts differ: 2 headers, 1 index entries"), std::string::npos)
      << check.out;

  site_.dropPacket("HUB.QWK", {testing::packetMessage(2, "Two", {"b"})});
  const BinaryResult r = site_.qtoss(true);
  EXPECT_EQ(r.exitCode, 100) << r.err << site_.logTail();
  EXPECT_EQ(site_.qwkFiles(), std::vector<std::string>{"HUB.QWK"});
  EXPECT_NE(site_.log().find("Cannot open " + site_.baseId(2)), std::string::npos)
      << site_.logTail();
  EXPECT_EQ(testing::readWholeFile(idx), bytes.substr(0, 3));  // nothing written into it
}

// ----------------------------------------------------------------- locking

std::string hudsonDir(const testing::ScopedTempDir& d) { return d.path().string() + "/"; }

// Another Hudson program's lock: one byte at 407 of msginfo.bbs, a classic
// POSIX record lock, held until told to let go.
TEST(HudsonLockTest, AWriteWaitsForAnotherProgramsLockOnByte407) {
  testing::ScopedTempDir dir;
  {
    // Opening a base in an empty directory creates its files. The block ends before the test
    // proper, so msginfo.bbs exists to be locked and this first base is gone.
    PosixDos dos;
    SharedFiles files(dos);
    hudson::HudsonBase base(files);
    base.setBasePath("001" + hudsonDir(dir));
    ASSERT_EQ(base.openBase(), DosCode::Ok);
  }
  const std::string info = hudsonDir(dir) + "msginfo.bbs";
  const std::string hdr = hudsonDir(dir) + "msghdr.bbs";
  PosixDos dos;
  SharedFiles files(dos);
  hudson::HudsonBase base(files);
  base.setBasePath("001" + hudsonDir(dir));
  // Opened before the other program takes its lock, so that only writeMessage() has to wait.
  ASSERT_EQ(base.openBase(), DosCode::Ok);
  base.setMailType(MailType::Echo);
  base.startNewMessage();
  base.setSubject("Waited");
  base.writeLine("text");
  // The file is 406 bytes long, so byte 407 lies past its end; a POSIX record lock may cover bytes
  // that do not exist. Such locks do not conflict within one process, so the holder has to be
  // another one.
  EXPECT_TRUE(testing::nothingWrittenUnderClassicLock(info, 407, hdr, [&] {
    EXPECT_EQ(base.writeMessage(), DosCode::Ok);
  })) << "the message was written while the other program held byte 407";
  base.seekFirst(1);
  ASSERT_TRUE(base.seekFound());
  base.readHeader();
  EXPECT_EQ(base.getSubject(), "Waited");
}

// The check at the end of the two-writer test expects the literal text "600 messages", twice this
// number; change both together.
constexpr int perWriter = 300;

// Runs in a forked child, where a failed gtest check would not reach the parent, so each failing
// step has its own exit code: 2 open, 5 lock, 3 write, 4 close. The base is opened here, after the
// fork, so that each writer has its own file handles and locks.
int writeMessages(const std::string& location, char who) {
  PosixDos dos;
  SharedFiles files(dos);
  hudson::HudsonBase base(files);
  base.setBasePath(location);
  if (!isOk(base.openBase())) return 2;
  base.setMailType(MailType::Echo);
  for (int i = 0; i < perWriter; ++i) {
    base.startNewMessage();
    base.setFrom(std::string("Writer ") + who);
    base.setTo("All");
    // Subjects run from A0 to A299 and B0 to B299, all different, which lets the test count them
    // in a set.
    base.setSubject(std::string(1, who) + std::to_string(i));
    // Every few messages the writer holds the lock across several, as the import does.
    const bool stretch = i % 10 == 0;
    // For i = 0, 10, 20 and so on, writeMessage() runs with the lock already held by its caller;
    // for the other nine of ten it is called without one. Both ways must work.
    if (stretch && !base.lockBase()) return 5;
    base.writeLine("Message " + std::to_string(i) + " of writer " + who);
    if (!isOk(base.writeMessage())) return 3;
    if (stretch) base.unlockBase();
  }
  return isOk(base.closeBase()) ? 0 : 4;
}

// Two writers, each on a board of its own, through the one lock of the base.
TEST(HudsonLockTest, TwoWritersThroughTheLock) {
  testing::ScopedTempDir dir;
  pid_t kids[2];
  {
    // The files are made once, before the fork, so the two writers do not race to create them.
    PosixDos dos;
    SharedFiles files(dos);
    hudson::HudsonBase base(files);
    base.setBasePath("001" + hudsonDir(dir));
    ASSERT_EQ(base.openBase(), DosCode::Ok);
  }
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      // _exit() ends the child without running destructors, so it cannot delete the temporary
      // directory its parent and the other writer still use. Writer A gets board 001, writer B
      // board 002.
      _exit(writeMessages("00" + std::to_string(k + 1) + hudsonDir(dir), static_cast<char>('A' + k)));
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(kid, &status, 0), kid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::set<std::string> seen;
  for (int board = 1; board <= 2; ++board) {
    PosixDos dos;
    SharedFiles files(dos);
    hudson::HudsonBase base(files);
    base.setBasePath("00" + std::to_string(board) + hudsonDir(dir));
    ASSERT_EQ(base.openBase(), DosCode::Ok);
    // The highest number belongs to the base and is 600 through either board, while the count is
    // the board's own 300. A number given out twice or skipped would show here.
    EXPECT_EQ(base.getHighMsgNum(), 2 * perWriter);
    EXPECT_EQ(base.countMessages(), perWriter);
    for (base.seekFirst(1); base.seekFound(); base.seekNext()) {
      base.readHeader();
      ASSERT_EQ(base.lastError(), DosCode::Ok);
      seen.insert(base.getSubject());
    }
  }
  EXPECT_EQ(seen.size(), 2u * perWriter);  // each message once, none lost
  const BinaryResult check = runQbase({"check", "H001" + hudsonDir(dir)});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "600 messages, 0 damaged, 0 warnings\n");
}

}  // namespace
}  // namespace qtoss
