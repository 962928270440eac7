// Two processes store messages into one JAM base at the same time, each
// message through the base lock; every message arrives, numbered without
// gaps, and the base checks clean.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "msgbase/jam/jam_base.h"
#include "platform/posix_dos.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

// The parent creates an empty base, forks two children that each append this many messages through
// objects of their own, waits for both and then walks the base from message 1. Subjects run from
// A0 to A499 and B0 to B499, so a lost or overwritten message makes the set of subjects too small.
// The final check line spells out 1000 and has to change together with this number.
constexpr int perWriter = 500;

// The child's work; its exit code tells how it went.
int writeMessages(const std::string& path, char who) {
  PosixDos dos;
  SharedFiles files(dos);
  jam::JamBase base(files);
  base.setBasePath(path);
  // Codes 2, 3 and 4 tell the parent whether opening, storing or closing failed.
  if (!isOk(base.openBase())) return 2;
  base.setMailType(MailType::Echo);
  for (int i = 0; i < perWriter; ++i) {
    base.startNewMessage();
    base.setFrom(std::string("Writer ") + who);
    base.setTo("All");
    base.setSubject(std::string(1, who) + std::to_string(i));
    base.writeLine("Message " + std::to_string(i) + " of writer " + who);
    if (!isOk(base.writeMessage())) return 3;
  }
  return isOk(base.closeBase()) ? 0 : 4;
}

TEST(JamConcurrencyTest, TwoWritersThroughTheLock) {
  testing::ScopedTempDir dir;
  const std::string path = dir.file("busy");
  {
    // The block ends before the fork, so the children inherit no live base object from the parent.
    PosixDos dos;
    SharedFiles files(dos);
    jam::JamBase base(files);
    base.setBasePath(path);
    ASSERT_EQ(base.createBase(200, 10), DosCode::Ok);
  }
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    // _exit() ends the child without the exit handlers and buffered output it copied from the
    // parent, and keeps it from running on into the parent's checks.
    if (kids[k] == 0) _exit(writeMessages(path, static_cast<char>('A' + k)));
  }
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(kid, &status, 0), kid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  PosixDos dos;
  SharedFiles files(dos);
  jam::JamBase base(files);
  base.setBasePath(path);
  ASSERT_EQ(base.openBase(), DosCode::Ok);
  EXPECT_EQ(base.getHighMsgNum(), 2 * perWriter);
  EXPECT_EQ(base.countMessages(), 2 * perWriter);
  std::set<std::string> subjects;
  std::int32_t expect = 1;
  for (base.seekFirst(1); base.seekFound(); base.seekNext()) {
    base.readHeader();
    ASSERT_EQ(base.lastError(), DosCode::Ok);
    // The numbers must be 1, 2, 3 and so on; a gap or a repeat stops the walk at once.
    ASSERT_EQ(base.getMsgNum(), expect++);
    subjects.insert(base.getSubject());
  }
  EXPECT_EQ(subjects.size(), 2u * perWriter);  // each message once, none lost

  testing::BinaryRun run;
  run.args = {testing::binaryPath("qbase").string(), "check", "J" + path};
  testing::BinaryResult check = testing::runBinary(run);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "1000 messages, 0 damaged, 0 warnings\n");
}

}  // namespace
}  // namespace qtoss
