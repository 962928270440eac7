// The built qtoss on a disk that fills in the middle of a run: the bases,
// the work directory, the configuration directory and the REP directory
// each on a small tmpfs of their own, full from the start or filling as the
// run writes. The run must stop with exit code 39, say "disk full" and the
// file on stderr and in the log, keep the packet and mark nothing Sent; once
// space is freed, a re-run stores everything, with at most one duplicate,
// and every base checks clean.
//
// The mounts live in a mount namespace of this test process alone (as root,
// or in a user namespace otherwise); where neither is allowed the tests skip.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/qtoss_site.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::QtossSite;

constexpr int conferenceCount = 20;
constexpr std::uint64_t page = 4096;

bool writeProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Moves this process into a mount namespace of its own, once. Empty on
// success, otherwise why not.
std::string enterPrivateMounts() {
  static const std::string why = [] () -> std::string {
    if (unshare(CLONE_NEWNS) != 0) {
      const uid_t uid = getuid();
      const gid_t gid = getgid();
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
      writeProcFile("/proc/self/setgroups", "deny");
      if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "cannot map the user into the new namespace";
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    return "";
  }();
  return why;
}

// A tmpfs of the given size over dir, unmounted again at the end.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& dir, std::uint64_t bytes) : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      problem_ = "mount -t tmpfs on " + dir.string() + ": " + std::strerror(errno);
    }
  }
  ~TmpfsMount() {
    if (problem_.empty()) umount2(dir_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  const std::string& problem() const { return problem_; }

  // Fills the file system with one file until room bytes are left (or
  // nothing, for 0).
  void fillLeaving(std::uint64_t room) {
    const fs::path filler = dir_ / "filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string chunk(64 * 1024, 'f');
    for (;;) {
      const std::uint64_t free = freeBytes();
      if (free <= room) break;
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(chunk.size(), std::max<std::uint64_t>(free - room, page)));
      if (write(fd, chunk.data(), n) <= 0) break;  // full
    }
    close(fd);
  }
  void freeSpace() { fs::remove(dir_ / "filler"); }

 private:
  std::uint64_t freeBytes() const {
    struct statvfs st {};
    if (statvfs(dir_.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }

  fs::path dir_;
  std::string problem_;
};

enum class Where { Bases, Work, Config, Rep };

struct DiskFullCase {
  const char* name;
  Where where;
  bool import;
  std::uint64_t size;  // of the tmpfs
  std::uint64_t room;  // left free when the run starts
  // 39: the disk filled; 100: the built-in unpacker refused a packet that
  // would not fit (it weighs the members against the free space first).
  int exitCode = 39;
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }

std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A line of text that says "disk full" and names a file of dir: its path,
// or the name of a file in it.
bool saysDiskFullNaming(const std::string& text, const fs::path& dir) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (lowerCase(line).find("disk full") == std::string::npos) continue;
    if (line.find(dir.string()) != std::string::npos) return true;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name != "filler" && line.find(name) != std::string::npos) return true;
    }
  }
  return false;
}

class DiskFull : public ::testing::TestWithParam<DiskFullCase> {
 protected:
  testing::ScopedTempDir dir;
  QtossSite site{dir.path(), conferenceCount};
  std::mt19937 rng{11};

  fs::path mountPoint(Where w) const {
    switch (w) {
      case Where::Bases: return site.baseDir();
      case Where::Work: return site.workDir();
      case Where::Config: return site.configDir();
      case Where::Rep: return site.repDir();
    }
    return {};
  }
};

TEST_P(DiskFull, StopsKeepingTheMailAndARerunStoresIt) {
  const DiskFullCase& c = GetParam();
  if (c.where == Where::Rep || !c.import) {
    if (testing::findOnPath("unzip").empty()) GTEST_SKIP() << "Info-ZIP unzip is not installed";
  }
  if (const std::string why = enterPrivateMounts(); !why.empty())
    GTEST_SKIP() << "cannot mount a tmpfs here (" << why << ")";
  TmpfsMount disk(mountPoint(c.where), c.size);
  if (!disk.problem().empty()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.problem() << ")";
  site.writeConfig();

  std::set<std::string> expected;
  if (c.import) {
    const auto messages = testing::markedMessages("D", 2000, conferenceCount, rng);
    for (const auto& m : messages) expected.insert(m.subject);
    site.dropPacket("HUB.QWK", messages);
  } else {
    // Texts of random letters, so that the REP does not pack small.
    std::uniform_int_distribution<int> conference(1, conferenceCount), letter('a', 'z');
    for (int i = 0; i < 300; ++i) {
      const std::string subject = "L-" + std::to_string(i);
      std::string text = "Local " + subject + "\n";
      for (int k = 0; k < 200; ++k) text += k % 8 == 7 ? ' ' : static_cast<char>(letter(rng));
      ASSERT_TRUE(site.postLocal(conference(rng), subject, text + "\n"));
      expected.insert(subject);
    }
  }
  disk.fillLeaving(c.room);
  if (HasFatalFailure()) return;

  const testing::BinaryResult full = site.qtoss(c.import);
  EXPECT_EQ(full.exitCode, c.exitCode) << full.err << site.logTail();
  if (c.exitCode == 39) {
    EXPECT_TRUE(saysDiskFullNaming(full.err, mountPoint(c.where))) << "stderr: " << full.err;
    EXPECT_TRUE(saysDiskFullNaming(site.log(), mountPoint(c.where))) << "log: " << site.logTail();
  } else {  // the refused packet is named
    EXPECT_NE(full.err.find("HUB.QWK"), std::string::npos) << "stderr: " << full.err;
    bool logged = false;
    std::istringstream log(site.log());
    for (std::string line; std::getline(log, line);)
      logged |= line.find("HUB.QWK") != std::string::npos && line.find("Processing") == std::string::npos;
    EXPECT_TRUE(logged) << "log: " << site.logTail();
  }
  if (c.import) {
    EXPECT_EQ(site.qwkFiles(), std::vector<std::string>{"HUB.QWK"});
  } else {
    for (int conf = 1; conf <= conferenceCount; ++conf) {
      for (const auto& m : site.messages(conf)) EXPECT_FALSE(m.sent) << m.subject << " marked Sent";
    }
  }

  disk.freeSpace();
  const testing::BinaryResult again = site.qtoss(c.import);
  ASSERT_EQ(again.exitCode, 0) << again.err << site.logTail();
  if (c.import) {
    const std::map<std::string, int> stored = site.storedSubjects();
    int lost = 0, doubled = 0;
    for (const std::string& s : expected) {
      const auto it = stored.find(s);
      if (it == stored.end()) {
        ++lost;
      } else {
        doubled += it->second - 1;
      }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_LE(doubled, 1);
    EXPECT_TRUE(site.qwkFiles().empty());
  } else {
    std::map<std::string, int> times;
    for (const auto& e : site.replies()) times[e.subject] += 1;
    int wrong = 0;
    for (const std::string& s : expected) wrong += times[s] != 1;
    EXPECT_EQ(wrong, 0) << "local messages not in HUB.REP exactly once";
    for (int conf = 1; conf <= conferenceCount; ++conf) {
      for (const auto& m : site.messages(conf)) EXPECT_TRUE(m.sent) << m.subject;
    }
  }
  for (int conf = 1; conf <= conferenceCount; ++conf) {
    if (!fs::exists(site.baseDir() / ("C" + std::to_string(conf) + ".jhr"))) continue;
    const testing::BinaryResult r = site.checkBase(conf);
    EXPECT_EQ(r.exitCode, 0) << site.baseId(conf) << ": " << r.out << r.err;
  }
}

constexpr std::uint64_t mib = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    EachDirectory, DiskFull,
    ::testing::Values(
        // A base being created on a full disk, and bases filling up.
        DiskFullCase{"BasesFullFromTheStart", Where::Bases, true, 8 * mib, 0},
        DiskFullCase{"BasesFillingUp", Where::Bases, true, 8 * mib, 96 * page},
        // The packet's MESSAGES.DAT does not fit (refused before unpacking); the
        // export's HUB.MSG fills the disk as it is written.
        DiskFullCase{"WorkTooSmallForThePacket", Where::Work, true, 2 * mib, 64 * page, 100},
        DiskFullCase{"WorkFullOnExport", Where::Work, false, 2 * mib, 0},
        // DUPES.DAT grows past its room while the packet is tossed; the log
        // keeps room in its first page for the reason.
        DiskFullCase{"ConfigFillingUp", Where::Config, true, 2 * mib, 3 * page},
        // The new HUB.REP does not fit.
        DiskFullCase{"RepFullOnExport", Where::Rep, false, 2 * mib, 0},
        DiskFullCase{"RepFillingUpOnExport", Where::Rep, false, 2 * mib, 4 * page}),
    [](const ::testing::TestParamInfo<DiskFullCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qtoss
