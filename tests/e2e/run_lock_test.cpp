// The run lock between processes: this test holds QTOSS.LCK the way a run
// does (an open-file-description write lock on its first byte) while the
// built qtoss starts. It gives up after LOCKWAIT with 102, or, when the lock
// is let go during its wait, goes on and does its work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "testing/qtoss_site.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;

// Holds the first byte of a file as a run holds QTOSS.LCK.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot open " + file.string());
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0)
      throw std::runtime_error("cannot lock " + file.string());
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// True once the process runs qtoss (not the test's fork before its exec,
// which still has the test's own handle) and has the file open.
bool qtossHasOpen(pid_t pid, const fs::path& file) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  if (fs::read_symlink(proc / "exe", ec) != fs::canonical(testing::binaryPath("qtoss"), ec)) {
    return false;
  }
  for (const auto& e : fs::directory_iterator(proc / "fd", ec)) {
    if (fs::read_symlink(e.path(), ec) == fs::canonical(file, ec)) return true;
  }
  return false;
}

class RunLockRun : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir;
  testing::QtossSite site{dir.path(), 2};
  std::mt19937 rng{11};

  fs::path lockFile() const { return site.configDir() / "QTOSS.LCK"; }
  std::size_t stored() {
    std::size_t n = 0;
    for (const auto& [subject, count] : site.storedSubjects()) n += static_cast<std::size_t>(count);
    return n;
  }
};

TEST_F(RunLockRun, ARunThatCannotHaveTheLockGivesUpWith102) {
  site.writeConfig("LOCKWAIT=1\r\n");
  site.dropPacket("HUB.QWK", testing::markedMessages("A", 20, 2, rng));
  ASSERT_TRUE(site.postLocal(1, "Local one", "A local message\n"));
  HeldLock held(lockFile());
  for (bool import : {true, false}) {
    SCOPED_TRACE(import ? "import" : "export");
    const testing::BinaryResult r = site.qtoss(import);
    EXPECT_EQ(r.exitCode, 102) << r.err;
    EXPECT_NE(r.err.find("Another qtoss run holds QTOSS.LCK; gave up after 1 second"),
              std::string::npos)
        << r.err;
    EXPECT_NE(site.log().find("Run stopped: Another qtoss run holds QTOSS.LCK"), std::string::npos)
        << site.logTail();
    EXPECT_EQ(site.qwkFiles(), std::vector<std::string>{"HUB.QWK"});
    EXPECT_EQ(stored(), 1u);  // the local message alone
    EXPECT_FALSE(fs::exists(site.repDir() / "HUB.REP"));
    EXPECT_TRUE(fs::is_empty(site.workDir()));
  }

  held.release();
  const testing::BinaryResult r = site.qtoss(true);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(stored(), 21u);
  EXPECT_TRUE(fs::exists(lockFile()));
}

TEST_F(RunLockRun, AWaitingRunGoesOnWhenTheLockIsLetGo) {
  site.writeConfig();  // LOCKWAIT as it comes: 60 seconds
  site.dropPacket("HUB.QWK", testing::markedMessages("A", 20, 2, rng));
  HeldLock held(lockFile());
  testing::BackgroundBinary waiting(site.qtossRun(true), site.scratchDir());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!qtossHasOpen(waiting.pid(), lockFile()) && waiting.running() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(waiting.running()) << waiting.wait().err;
  ASSERT_TRUE(qtossHasOpen(waiting.pid(), lockFile())) << "the run never opened QTOSS.LCK";
  // It waits without a word in the log and without touching the packet.
  EXPECT_FALSE(fs::exists(site.configDir() / "QTOSS.LOG"));
  EXPECT_EQ(site.qwkFiles(), std::vector<std::string>{"HUB.QWK"});

  held.release();
  const testing::BinaryResult r = waiting.wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(stored(), 20u);
  EXPECT_TRUE(site.qwkFiles().empty());
}

}  // namespace
}  // namespace qtoss
