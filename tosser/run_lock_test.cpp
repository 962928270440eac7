/*
 * Checks how RunLock waits, hands over and treats links. The waiting tests run on MemoryDos, whose
 * count of sleeps and slept time shows what an acquire did; the link test works on real files
 * through PosixDos in a temporary directory.
 */
#include "tosser/run_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/forwarding_dos.h"
#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;

TEST(RunLock, ASecondHolderWaitsItsTimeThenGivesUp) {
  MemoryDos dos;
  RunLock first(dos), second(dos);
  ASSERT_EQ(first.acquire("/cfg/QTOSS.LCK", 60), DosCode::PathNotFound);  // no directory
  (void)dos.makeDir("/cfg");
  ASSERT_EQ(first.acquire("/cfg/QTOSS.LCK", 60), DosCode::Ok);
  EXPECT_TRUE(first.held());
  EXPECT_EQ(dos.sleepCount(), 0u);

  // The name in lower case meets the same lock, and a wait of 0 means one try and no sleep.
  EXPECT_EQ(second.acquire("/cfg/qtoss.lck", 0), DosCode::LockViolation);
  EXPECT_EQ(dos.sleepCount(), 0u);
  EXPECT_EQ(second.acquire("/cfg/QTOSS.LCK", 3), DosCode::LockViolation);
  EXPECT_FALSE(second.held());
  // 3 seconds in steps of 100 ms are 30 sleeps; one more try follows the last of them before
  // acquire gives up.
  EXPECT_EQ(dos.sleptMs(), 3000u);

  // Letting go keeps the file; the next one gets the lock at once.
  first.release();
  EXPECT_TRUE(dos.exists("/cfg/QTOSS.LCK"));
  EXPECT_EQ(second.acquire("/cfg/QTOSS.LCK", 3), DosCode::Ok);
  EXPECT_EQ(dos.sleptMs(), 3000u);
  EXPECT_EQ(dos.fileText("/cfg/QTOSS.LCK"), "");
}

// The first holder lets go after a while: the waiting one gets the lock
// then, not at the end of its wait.
class ReleasingDos : public ForwardingDos {
 public:
  ReleasingDos(DosServices& inner, RunLock& holder, std::uint64_t afterMs)
      : ForwardingDos(inner), holder_(holder), afterMs_(afterMs) {}
  // Lets the first holder go in the middle of the other's acquire, after the sleep, so that the
  // very next try finds the lock free.
  void sleepMs(std::uint32_t ms) override {
    ForwardingDos::sleepMs(ms);
    slept_ += ms;
    if (slept_ >= afterMs_) holder_.release();
  }

 private:
  RunLock& holder_;
  std::uint64_t afterMs_;
  std::uint64_t slept_ = 0;
};

TEST(RunLock, AWaitingHolderGetsTheLockWhenTheFirstLetsGo) {
  MemoryDos memory;
  RunLock first(memory);
  ASSERT_EQ(first.acquire("QTOSS.LCK", 0), DosCode::Ok);
  ReleasingDos dos(memory, first, 2500);
  RunLock second(dos);
  EXPECT_EQ(second.acquire("QTOSS.LCK", 60), DosCode::Ok);
  // 2500 ms are 25 polls of 100 ms: the release falls in the 25th sleep and the try after it
  // succeeds, long before the 60 seconds are over.
  EXPECT_EQ(memory.sleptMs(), 2500u);
}

TEST(RunLock, ALinkInThePlaceOfTheFileIsNotFollowed) {
  testing::ScopedTempDir dir;
  testing::writeWholeFile(dir.path() / "target", "precious");
  fs::create_symlink(dir.path() / "target", dir.path() / "QTOSS.LCK");
  // A link to a missing file must be refused too; following it while making the lock file would
  // create the target, which the last check rules out.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "DANGLING.LCK");
  PosixDos dos;
  RunLock lock(dos);
  EXPECT_EQ(lock.acquire(dir.file("QTOSS.LCK"), 0), DosCode::LinkNotFollowed);
  EXPECT_EQ(lock.acquire(dir.file("DANGLING.LCK"), 0), DosCode::LinkNotFollowed);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(testing::readWholeFile(dir.path() / "target"), "precious");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

}  // namespace
}  // namespace qtoss
