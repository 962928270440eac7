// Fido *.MSG directories through the built programs: a hub packet tossed
// into *.MSG conferences and the local replies exported back (HUB.REP opened
// with Info-ZIP's unzip), a *.MSG bad-message base, a directory with no
// number left keeping its packet, and two processes writing one directory.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <set>
#include <string>

#include "msgbase/fido/fido_base.h"
#include "platform/posix_dos.h"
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



// Each test gets its own temporary tree with three conferences, all stored as *.MSG directories.
// The base type is set here, ahead of the writeConfig call that each test makes for itself. If zip
// or unzip is not found, the skip leaves SetUp early and gtest does not run the test body.
class FidoEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::findOnPath("zip").empty() || testing::findOnPath("unzip").empty())
      GTEST_SKIP() << "Info-ZIP zip and unzip are needed";
    site_.setBaseType('F');
  }

  // Must stay above site_: members are built in declaration order, and site_ takes its path from
  // dir_. Destruction runs the other way, so site_ goes first.
  testing::ScopedTempDir dir_;
  testing::QtossSite site_{dir_.path(), 3};
};

// The run with true takes in the packet and the later one with false exports. Hub n lands in
// conference n % 3 + 1, so Hub 4 goes to 2, and "Long one" is the fourth message there.
TEST_F(FidoEndToEnd, TossedAndExportedBack) {
  site_.writeConfig();
  site_.dropPacket("HUB.QWK", testing::roundTripPacket());

  BinaryResult r = site_.qtoss(true);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  EXPECT_TRUE(site_.qwkFiles().empty());
  EXPECT_EQ(subjectsOf(site_.messages(1)), (std::vector<std::string>{"Hub 0", "Hub 3", "Hub 6"}));
  EXPECT_EQ(subjectsOf(site_.messages(2)),
            (std::vector<std::string>{"Hub 1", "Hub 4", "Hub 7", "Long one"}));
  EXPECT_EQ(subjectsOf(site_.messages(3)), (std::vector<std::string>{"Hub 2", "Hub 5", "Hub 8"}));
  for (int c = 1; c <= 3; ++c) {
    const BinaryResult check = site_.checkBase(c);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
  // One lower-case file per message, and nothing else left in the directory.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(site_.baseDir() / "C2")) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  const BinaryResult shown = runQbase({"show", site_.baseId(2), "4"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("A long message line number 0\n"), std::string::npos);
  EXPECT_NE(shown.out.find("A long message line number 599\n"), std::string::npos);

  ASSERT_TRUE(site_.postLocal(1, "Reply one", "Local text\n"));
  ASSERT_TRUE(site_.postLocal(3, "Reply three", "More local text\n"));
  r = site_.qtoss(false);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  // Just the two local replies may come out; a third entry would mean that tossed hub mail was
  // sent back.
  const std::vector<testing::ReplyEntry> replies = site_.replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].conference, 1);
  EXPECT_EQ(replies[0].subject, "Reply one");
  EXPECT_EQ(replies[1].conference, 3);
  EXPECT_EQ(replies[1].subject, "Reply three");
  for (int c : {1, 3}) {
    // This covers the tossed messages as well as the replies, so imported mail must read as sent
    // too.
    for (const auto& m : site_.messages(c)) EXPECT_TRUE(m.sent) << m.subject;
    EXPECT_EQ(site_.checkBase(c).exitCode, 0);
  }
}

// The site has conferences 1 to 3 only, so the message for 7 has no base of its own and must end
// up in KEEPBAD. The leading F of the base name selects the *.MSG format.
TEST_F(FidoEndToEnd, FidoAsTheBadMessageBase) {
  const std::string bad = "F" + (site_.baseDir() / "bad").string();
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

// 31999 in use: nothing wraps, the message is not stored and the packet stays.
TEST_F(FidoEndToEnd, ADirectoryWithNoNumberLeftKeepsThePacket) {
  site_.writeConfig();
  ASSERT_TRUE(site_.postLocal(2, "Existing", "x\n"));
  // Renaming the only message makes 31999 the highest number in use, while 1 to 31998 are free.
  // New mail must not fall back on those free numbers.
  fs::rename(site_.baseDir() / "C2" / "1.msg", site_.baseDir() / "C2" / "31999.msg");
  // Conference 1 has room for its message, yet the one refusal in conference 2 is enough to keep
  // the whole packet.
  site_.dropPacket("HUB.QWK", {testing::packetMessage(1, "One", {"a"}),
                               testing::packetMessage(2, "Two", {"b"})});
  const BinaryResult r = site_.qtoss(true);
  EXPECT_EQ(r.exitCode, 100) << r.err << site_.logTail();
  EXPECT_EQ(site_.qwkFiles(), std::vector<std::string>{"HUB.QWK"});
  EXPECT_NE(site_.log().find("Not stored"), std::string::npos) << site_.logTail();
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(site_.baseDir() / "C2")) names.insert(e.path().filename());
  EXPECT_EQ(names, std::set<std::string>{"31999.msg"});
}

// The check output expected at the end of the concurrency test spells out the total, 2 * 400 =
// 800, so it must change along with this value.
constexpr int perWriter = 400;

// Runs in a forked child and opens its own PosixDos, SharedFiles and base, so the writers meet
// only in the directory. Subjects are the writer's letter and a counter, A0 to A399 and B0 to
// B399, hence unique. The result becomes the exit status: 2 for a failed open, 3 for a failed
// write, 4 for a failed sync.
int writeMessages(const std::string& path, char who) {
  PosixDos dos;
  SharedFiles files(dos);
  fido::FidoMsgBase base(files);
  base.setBasePath(path);
  if (!isOk(base.openBase())) return 2;
  for (int i = 0; i < perWriter; ++i) {
    base.startNewMessage();
    base.setFrom(std::string("Writer ") + who);
    base.setTo("All");
    base.setSubject(std::string(1, who) + std::to_string(i));
    base.writeLine("Message " + std::to_string(i) + " of writer " + who);
    if (DosCode rc = base.writeMessage(); !isOk(rc)) {
      // The parent sees only the exit status, so the details go to stderr, which is unbuffered and
      // therefore not lost at _exit.
      std::fprintf(stderr, "writer %c: message %d: %s\n", who, i, dosCodeName(rc).c_str());
      return 3;
    }
  }
  return isOk(base.syncBase()) ? 0 : 4;
}

// No lock: every message finds its own number, none is overwritten.
TEST(FidoConcurrencyTest, TwoWritersInOneDirectory) {
  testing::ScopedTempDir dir;
  const std::string path = dir.file("busy");
  fs::create_directories(path);
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    // _exit keeps the child from returning into gtest and from running the destructor of dir,
    // which the parent still uses. Both children are started before either is waited for, so that
    // their writes can overlap.
    if (kids[k] == 0) _exit(writeMessages(path, static_cast<char>('A' + k)));
  }
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(kid, &status, 0), kid);
    // A child killed by a signal has no exit status to read, so this has to hold before
    // WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  PosixDos dos;
  SharedFiles files(dos);
  fido::FidoMsgBase base(files);
  base.setBasePath(path);
  ASSERT_EQ(base.openBase(), DosCode::Ok);
  EXPECT_EQ(base.countMessages(), 2 * perWriter);
  // With 800 messages and a highest number of 800, the numbers run from 1 without a gap.
  EXPECT_EQ(base.getHighMsgNum(), 2 * perWriter);
  std::set<std::string> seen;
  for (base.seekFirst(1); base.seekFound(); base.seekNext()) {
    base.readHeader();
    ASSERT_EQ(base.lastError(), DosCode::Ok);
    seen.insert(base.getSubject());
  }
  // A set drops duplicates, so 800 different subjects prove that each message of both writers
  // survived; an overwritten one would be missing here.
  EXPECT_EQ(seen.size(), 2u * perWriter);
  const BinaryResult check = runQbase({"check", "F" + path});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "800 messages, 0 damaged, 0 warnings\n");
}

}  // namespace
}  // namespace qtoss
