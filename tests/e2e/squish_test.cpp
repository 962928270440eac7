// Squish bases through the built programs: a hub packet tossed into Squish
// conferences and the local replies exported back (HUB.REP opened with
// Info-ZIP's unzip), a Squish bad-message base, a damaged base that keeps
// its packet back, and two processes writing one base through its lock.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "msgbase/squish/squish_base.h"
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


// A fixture whose site has three conferences, so 1 to 3 have a base and a message for 7 finds
// none. The tests drive it through site_ and read the results back with the built qbase.
class SquishEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp() at once, and googletest then leaves the test body out as well.
    if (testing::findOnPath("zip").empty() || testing::findOnPath("unzip").empty())
      GTEST_SKIP() << "Info-ZIP zip and unzip are needed";
    site_.setBaseType('S');
  }


  testing::ScopedTempDir dir_;
  // Built from dir_'s path, so it has to be declared after dir_: members are constructed in this
  // order and destroyed in reverse, which keeps the directory there for as long as the site.
  testing::QtossSite site_{dir_.path(), 3};
};

TEST_F(SquishEndToEnd, TossedAndExportedBack) {
  site_.writeConfig();
  // Its long message is kept whole.
  site_.dropPacket("HUB.QWK", testing::roundTripPacket());

  BinaryResult r = site_.qtoss(true);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  EXPECT_TRUE(site_.qwkFiles().empty());
  // Hub n belongs to conference n % 3 + 1: Hub 4 goes to 2, Hub 8 to 3. The vectors are compared
  // in order, so a swapped pair fails as a missing message does.
  EXPECT_EQ(subjectsOf(site_.messages(1)), (std::vector<std::string>{"Hub 0", "Hub 3", "Hub 6"}));
  EXPECT_EQ(subjectsOf(site_.messages(2)),
            (std::vector<std::string>{"Hub 1", "Hub 4", "Hub 7", "Long one"}));
  EXPECT_EQ(subjectsOf(site_.messages(3)), (std::vector<std::string>{"Hub 2", "Hub 5", "Hub 8"}));
  for (int c = 1; c <= 3; ++c) {
    const BinaryResult check = site_.checkBase(c);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    for (const char* ext : {".sqd", ".sqi", ".sql"})
      EXPECT_TRUE(fs::exists(site_.baseDir() / ("C" + std::to_string(c) + ext))) << ext;
  }
  const BinaryResult shown = runQbase({"show", site_.baseId(2), "4"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("A long message line number 0\n"), std::string::npos);
  EXPECT_NE(shown.out.find("A long message line number 599\n"), std::string::npos);

  // Conference 2 gets no reply, so an export that picked up tossed messages as well would give
  // more than the two entries expected below.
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
  // Marked sent, so a second export sends nothing again.
  for (int c : {1, 3}) {
    // This covers the tossed Hub messages as well as the reply: one left unsent in the base would
    // be a candidate for the next export.
    for (const auto& m : site_.messages(c)) EXPECT_TRUE(m.sent) << m.subject;
    EXPECT_EQ(site_.checkBase(c).exitCode, 0);
  }
  r = site_.qtoss(false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(site_.replies().size(), 2u);  // the REP not yet collected, unchanged
}

TEST_F(SquishEndToEnd, SquishAsTheBadMessageBase) {
  // A base is named by its type letter and a path without extension. The same string serves the
  // configuration and the qbase calls, so both mean one base.
  const std::string bad = "S" + (site_.baseDir() / "bad").string();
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
  // The text handed to the packet is just "goes to bad", so an AREA: line in the stored message
  // was added by the toss.
  EXPECT_NE(shown.out.find("AREA:"), std::string::npos) << shown.out;
  EXPECT_EQ(runQbase({"check", bad}).exitCode, 0);
}

// A base that cannot be opened keeps the packet, and the run says so.
TEST_F(SquishEndToEnd, ADamagedBaseKeepsThePacket) {
  site_.writeConfig();
  // Posting first puts a real C2.sqd on disk, so there is a file whose header can be damaged.
  ASSERT_TRUE(site_.postLocal(2, "Existing", "x\n"));
  const fs::path sqd = site_.baseDir() / "C2.sqd";
  std::string bytes = testing::readWholeFile(sqd);
  // The length is stored low byte first: 0x90 + 0x01 * 256 = 144 + 256 = 400.
  bytes[0] = static_cast<char>(0x90);  // a header length of 400
  bytes[1] = static_cast<char>(0x01);
  testing::writeWholeFile(sqd, bytes);
  // One message is for a healthy base and one for the damaged one; the packet has to stay even
  // though conference 1 could be served.
  site_.dropPacket("HUB.QWK", {testing::packetMessage(1, "One", {"a"}),
                               testing::packetMessage(2, "Two", {"b"})});
  const BinaryResult r = site_.qtoss(true);
  EXPECT_EQ(r.exitCode, 100) << r.err << site_.logTail();
  EXPECT_EQ(site_.qwkFiles(), std::vector<std::string>{"HUB.QWK"});
  EXPECT_NE(site_.log().find("Cannot open " + site_.baseId(2)), std::string::npos)
      << site_.logTail();
  EXPECT_EQ(testing::readWholeFile(sqd), bytes);  // nothing written into it
  const BinaryResult check = site_.checkBase(2);
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.out.find("base header length 400"), std::string::npos) << check.out;
}

// The concurrency test derives its counts from this, except for the literal 800 in qbase's output,
// which has to be changed along with it.
constexpr int perWriter = 400;

// Runs in a forked child and returns its exit status, which tells the parent where it stopped: 2
// opening, 5 locking, 3 writing, 4 closing. The child opens the base itself, so the two writers
// share no open file or object state.
int writeMessages(const std::string& path, char who) {
  PosixDos dos;
  SharedFiles files(dos);
  squish::SquishBase base(files);
  base.setBasePath(path);
  if (!isOk(base.openBase())) return 2;
  for (int i = 0; i < perWriter; ++i) {
    base.startNewMessage();
    base.setFrom(std::string("Writer ") + who);
    base.setTo("All");
    // Writer and number make the subject unique, A0 to A399 and B0 to B399, which lets the parent
    // tell a lost message from a doubled one.
    base.setSubject(std::string(1, who) + std::to_string(i));
    base.setDate("12-24-26");
    base.setTime("23:00");
    // Every few messages the writer holds the lock across several, as the import does.
    const bool stretch = i % 10 == 0;
    // True for 40 of the 400 messages. writeMessage() then runs while this same object already
    // holds the lock, so it must not block on its own holder.
    if (stretch && !base.lockBase()) return 5;
    base.writeLine("Message " + std::to_string(i) + " of writer " + who);
    if (!isOk(base.writeMessage())) return 3;
    if (stretch) base.unlockBase();
  }
  return isOk(base.closeBase()) ? 0 : 4;
}

TEST(SquishConcurrencyTest, TwoWritersThroughTheLock) {
  testing::ScopedTempDir dir;
  const std::string path = dir.file("busy");
  {
    // The scope ends before fork(), so the children inherit no open base from the parent.
    PosixDos dos;
    SharedFiles files(dos);
    squish::SquishBase base(files);
    base.setBasePath(path);
    ASSERT_EQ(base.createBase(0, 0), DosCode::Ok);
  }
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    // _exit() ends the child here: returning would run the rest of the test twice, and exit()
    // would flush stdio buffers copied from the parent.
    if (kids[k] == 0) _exit(writeMessages(path, static_cast<char>('A' + k)));
  }
  // Both children must be finished before the parent opens the base, or the counts below could be
  // taken halfway. A child ended by a signal has no exit status, hence the WIFEXITED check first.
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(kid, &status, 0), kid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  PosixDos dos;
  SharedFiles files(dos);
  squish::SquishBase base(files);
  base.setBasePath(path);
  ASSERT_EQ(base.openBase(), DosCode::Ok);
  EXPECT_EQ(base.getHighMsgNum(), 2 * perWriter);
  EXPECT_EQ(base.countMessages(), 2 * perWriter);
  // A set, because a count of 800 alone would also fit one message lost and another stored twice.
  std::set<std::string> seen;
  std::int32_t expect = 1;
  for (base.seekFirst(1); base.seekFound(); base.seekNext()) {
    base.readHeader();
    ASSERT_EQ(base.lastError(), DosCode::Ok);
    // Numbers must run 1, 2, 3 and so on without a gap, whichever writer got the lock.
    ASSERT_EQ(base.getMsgNum(), expect++);
    seen.insert(base.getSubject());
  }
  EXPECT_EQ(seen.size(), 2u * perWriter);  // each message once, none lost

  BinaryRun run;
  run.args = {testing::binaryPath("qbase").string(), "check", "S" + path};
  const BinaryResult check = testing::runBinary(run);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "800 messages, 0 damaged, 0 warnings\n");
}


// Another Squish program's lock: byte 0 of the .sqd, a classic POSIX record
// lock, as the Squish library takes it on Unix, held until told to let go.
TEST(SquishLockTest, AWriteWaitsForAnotherProgramsLockOnByteZero) {
  testing::ScopedTempDir dir;
  const std::string path = dir.path().string() + "/locked";
  {
    PosixDos dos;
    SharedFiles files(dos);
    squish::SquishBase base(files);
    base.setBasePath(path);
    ASSERT_EQ(base.createBase(0, 0), DosCode::Ok);
  }
  const std::string sqd = path + ".sqd";
  PosixDos dos;
  SharedFiles files(dos);
  squish::SquishBase base(files);
  base.setBasePath(path);
  ASSERT_EQ(base.openBase(), DosCode::Ok);
  // The message is prepared before the lock is taken, so writeMessage() is the one call that has
  // to wait.
  base.startNewMessage();
  base.setSubject("Waited");
  base.writeLine("text");
  EXPECT_TRUE(testing::nothingWrittenUnderClassicLock(sqd, 0, sqd, [&] {
    // The write must also succeed: giving up with an error would leave the file untouched too, and
    // must not pass for waiting.
    EXPECT_EQ(base.writeMessage(), DosCode::Ok);
  })) << "the message was written while the other program held byte 0";
  // Reading the header back shows that the message did arrive once the lock was released.
  base.seekFirst(1);
  ASSERT_TRUE(base.seekFound());
  base.readHeader();
  EXPECT_EQ(base.getSubject(), "Waited");
  EXPECT_EQ(base.closeBase(), DosCode::Ok);
}

}  // namespace
}  // namespace qtoss
