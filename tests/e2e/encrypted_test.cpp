// Encrypted packets through the built qtoss: archives made by Info-ZIP's
// zip -P with their key file beside them, plain packets unpacked by a
// PKUNZIP of our own along PATH (a script over unzip), and the password
// looked for everywhere it must not be: in the arguments of every program
// the run starts (read from /proc while they run, and as each one saw
// them), in the log, on standard output and error, and in every file the
// run leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;
using testing::writeWholeFile;

constexpr const char* password = "#2. Sesame \"open\" 42";
constexpr const char* secretWord = "Sesame";

// A /proc file of a process that may end while it is read: what could be
// read (a stream would throw when the process is gone between two reads).
std::string procText(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The pid's parent, from /proc/<pid>/stat; -1 when it is gone.
pid_t parentOf(pid_t pid) {
  const std::string stat = procText(pid, "stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

// Collects the command lines of every process below root while it runs.
class ChildWatcher {
 public:
  explicit ChildWatcher(pid_t root) : root_(root), thread_([this] { watch(); }) {}
  ~ChildWatcher() { stop(); }
  ChildWatcher(const ChildWatcher&) = delete;
  ChildWatcher& operator=(const ChildWatcher&) = delete;

  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Each process seen with its arguments joined by blanks, once for every
  // program it ran (a script that execs another shows two).
  const std::set<std::pair<pid_t, std::string>>& seen() const { return seen_; }

 private:
  void watch() {
    while (!done_) {
      std::set<pid_t> below{root_};
      std::map<pid_t, pid_t> parents;
      // Processes come and go while /proc is read: no step may throw.
      std::error_code ec;
      for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
        parents[pid] = parentOf(pid);
      }
      for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
          if (below.contains(parent) && below.insert(pid).second) grew = true;
        }
      }
      for (pid_t pid : below) {
        if (pid == root_) continue;
        std::string args = procText(pid, "cmdline");
        std::replace(args.begin(), args.end(), '\0', ' ');
        if (!args.empty()) seen_.emplace(pid, args);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  pid_t root_;
  std::atomic<bool> done_{false};
  std::set<std::pair<pid_t, std::string>> seen_;
  std::thread thread_;
};

class EncryptedRun : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir;
  testing::ScopedTempDir scratch;  // TMPDIR, and the staging of the archives

  void SetUp() override {
    fs::create_directories(dir.path() / "qwk");
    fs::create_directories(dir.path() / "enc");
    fs::create_directories(dir.path() / "bin");
    put("QTOSS.CFG", "NAME=Sysop\r\nQWKPATH=" + path("qwk") + "/\r\n");
    put("HUB.CFG", "ENCRYPT=YES," + path("enc") + "/,*.*\r\n1=J" + path("GENERAL") + ",1\r\n");
    put("HUB.CNF", "1\r\n1 General\r\n");
    put("CODEKEYS.LST", std::string("#1.first key\r\n") + password + "\r\n");
    // A PKUNZIP along PATH: it notes the arguments it got and sleeps a
    // little, so that the watcher sees it, then lets unzip do the work.
    const fs::path script = dir.path() / "bin" / "pkunzip";
    writeWholeFile(script,
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$*\" >> \"" + path("args.log") + "\"\n"
                   "sleep 0.2\n"
                   "while [ \"${1#-}\" != \"$1\" ]; do shift; done\n"
                   "archive=$1; target=$2; shift 2\n"
                   "exec /usr/bin/unzip -o -qq \"$archive\" \"$@\" -d \"$target\"\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  std::string path(const std::string& rel) const { return (dir.path() / rel).string(); }
  void put(const std::string& rel, std::string_view text) { writeWholeFile(dir.path() / rel, text); }

  // A ZIP packet of one message, made by Info-ZIP.
  fs::path packet(const fs::path& where, const std::string& subject) {
    const fs::path staging = scratch.path() / ("staging-" + subject);
    fs::create_directories(staging);
    testing::writePacketFiles(
        staging, testing::buildMessagesDat({testing::packetMessage(1, subject, {"Hi, " + subject})}), "");
    testing::zipPacket(where, {staging / "MESSAGES.DAT"});
    fs::remove_all(staging);
    return where;
  }

  void zip(const fs::path& archive, const std::vector<std::string>& options,
           const fs::path& member) {
    testing::BinaryRun run;
    run.args = {"/usr/bin/zip", "-q", "-j"};
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.args.push_back(archive.string());
    run.args.push_back(member.string());
    const testing::BinaryResult r = testing::runBinary(run);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // enc/name: HUB.Q01 encrypted with key, and key_id naming key 2.
  void encrypted(const std::string& name, const std::string& subject, const std::string& key) {
    const fs::path staging = scratch.path() / ("enc-" + name);
    fs::create_directories(staging);
    packet(staging / "HUB.Q01", subject);
    writeWholeFile(staging / "key_id", "K 2 .\r\n");
    zip(dir.path() / "enc" / name, {"-P", key}, staging / "HUB.Q01");
    zip(dir.path() / "enc" / name, {}, staging / "key_id");
    fs::remove_all(staging);
  }

  testing::BinaryRun qtossRun() const {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qtoss").string(), "HUB", "/I"};
    run.workDir = dir.path();
    run.unsetEnv = {"QTOSS", "RA"};
    run.env = {{"TMPDIR", scratch.path().string()},
               {"PATH", path("bin") + ":/usr/bin:/bin"}};
    return run;
  }

  std::vector<std::string> subjects() {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qbase").string(), "list", "J" + path("GENERAL"), "--json"};
    const testing::BinaryResult r = testing::runBinary(run);
    std::vector<std::string> out;
    static const std::regex subject(R"re("subject":"([^"]*)")re");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), subject), end; it != end; ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }

  // Every file below root that holds the secret word, CODEKEYS.LST aside.
  std::vector<std::string> filesWithSecret(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file() || e.path().filename() == "CODEKEYS.LST") continue;
      if (readWholeFile(e.path()).find(secretWord) != std::string::npos) {
        out.push_back(e.path().string());
      }
    }
    return out;
  }
};

TEST_F(EncryptedRun, OpensZipDashPPacketsWithoutThePasswordLeavingTheProcess) {
  packet(dir.path() / "qwk" / "HUB.QWK", "Plain");
  encrypted("HUB1.ENC", "First secret", password);
  encrypted("HUB2.ENC", "Second secret", password);

  testing::BackgroundBinary qtoss(qtossRun(), scratch.path());
  ChildWatcher watcher(qtoss.pid());
  const testing::BinaryResult r = qtoss.wait();
  watcher.stop();
  ASSERT_EQ(r.exitCode, 0) << r.err << readWholeFile(path("QTOSS.LOG"));

  EXPECT_EQ(subjects(), (std::vector<std::string>{"Plain", "First secret", "Second secret"}));
  EXPECT_TRUE(fs::is_empty(dir.path() / "enc"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "qwk"));
  // Every packet went through the PKUNZIP along PATH; the archives did not.
  const std::string args = readWholeFile(path("args.log"));
  EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 3) << args;
  EXPECT_EQ(args.find(".ENC"), std::string::npos) << args;
  bool sawUnpacker = false;
  for (const auto& [pid, line] : watcher.seen()) {
    EXPECT_EQ(line.find(secretWord), std::string::npos) << pid << ": " << line;
    sawUnpacker = sawUnpacker || line.find("pkunzip") != std::string::npos;
  }
  EXPECT_TRUE(sawUnpacker);  // the watcher does see the run's children
  EXPECT_EQ(r.out.find(secretWord), std::string::npos);
  EXPECT_EQ(r.err.find(secretWord), std::string::npos);
  EXPECT_EQ(filesWithSecret(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(filesWithSecret(scratch.path()), std::vector<std::string>{});
  const std::vector<std::string> log = testing::logTexts(path("QTOSS.LOG"));
  EXPECT_NE(std::find(log.begin(), log.end(), "Opened " + path("enc") + "/HUB2.ENC: HUB.Q01"),
            log.end());
}

TEST_F(EncryptedRun, AWrongKeyExitsOneAndKeepsTheFile) {
  encrypted("HUB1.ENC", "Secret", "#2.not the key");
  const fs::path archive = dir.path() / "enc" / "HUB1.ENC";
  const std::string before = readWholeFile(archive);
  const testing::BinaryResult r = testing::runBinary(qtossRun());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("qtoss: Invalid code key in " + archive.string()), std::string::npos)
      << r.err;
  EXPECT_EQ(readWholeFile(archive), before);
  EXPECT_TRUE(fs::is_empty(dir.path() / "qwk"));
  EXPECT_EQ(filesWithSecret(dir.path()), std::vector<std::string>{});

  fs::remove(dir.path() / "CODEKEYS.LST");
  const testing::BinaryResult missing = testing::runBinary(qtossRun());
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("CODEKEYS.LST not found in"), std::string::npos) << missing.err;
  EXPECT_EQ(readWholeFile(archive), before);
}

}  // namespace
}  // namespace qtoss
