// The JAM bases a qtoss import writes, read back through jamnntpd (an NNTP
// server with a JAM library of its own): every tossed message is served with
// its header and whole text, a 300-character line included. The server
// listens on every interface, so the test first moves itself into a private
// network namespace with only the loopback device up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::writeWholeFile;

constexpr const char* jamnntpdPath = "/usr/sbin/jamnntpd";
constexpr int nntpPort = 11121;

bool writeProc(const char* path, const std::string& s) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  close(fd);
  return ok;
}

std::string enterPrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::strerror(errno);
    writeProc("/proc/self/setgroups", "deny");
    if (!writeProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "cannot map the user";
  }
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  if (s >= 0) close(s);
  return up ? "" : "cannot bring lo up";
}

class NntpClient {
 public:
  ~NntpClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool connectTo(int port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string line() {
    for (;;) {
      if (auto nl = buf_.find("\r\n"); nl != std::string::npos) {
        std::string out = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return out;
      }
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return "<closed>";
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  std::string command(const std::string& s) {
    const std::string all = s + "\r\n";
    if (write(fd_, all.data(), all.size()) != static_cast<ssize_t>(all.size())) return "<failed>";
    return line();
  }
  // Header lines, an empty line, body lines, up to "." (dot-stuffing undone).
  std::vector<std::string> block() {
    std::vector<std::string> lines;
    for (std::string l = line(); l != "." && l != "<closed>"; l = line())
      lines.push_back(l.rfind("..", 0) == 0 ? l.substr(1) : l);
    return lines;
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

class ImportNntp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(jamnntpdPath, X_OK) != 0) GTEST_SKIP() << "jamnntpd is not installed";
    ASSERT_EQ(enterPrivateNetwork(), "");
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      int status = 0;
      waitpid(server_, &status, 0);
    }
  }
  void startServer(const std::string& groups) {
    const fs::path d = dir.path();
    writeWholeFile(d / "groups", groups);
    writeWholeFile(d / "allow", "127.0.0.1 * *\n");
    writeWholeFile(d / "users", "");
    writeWholeFile(d / "xlat", "read * unknown-8bit\npost * \"\"\n");
    const std::vector<std::string> args = {
        jamnntpdPath, "-port", std::to_string(nntpPort), "-noencode", "-noecholog",
        "-def_flowed", "off", "-def_showto", "off", "-groups", (d / "groups").string(),
        "-allow", (d / "allow").string(), "-users", (d / "users").string(), "-xlat",
        (d / "xlat").string(), "-logfile", (d / "nntp.log").string()};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&server_, jamnntpdPath, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_TRUE(nntp.connectTo(nntpPort));
    ASSERT_EQ(nntp.line().substr(0, 3), "200");
  }

  testing::ScopedTempDir dir;
  testing::ScopedTempDir scratch;
  NntpClient nntp;
  pid_t server_ = -1;
};

TEST_F(ImportNntp, TossedMessagesAreServedWhole) {
  const fs::path qwk = dir.path() / "qwk";
  const std::string base = (dir.path() / "msgs" / "GENERAL").string();
  fs::create_directories(qwk);
  writeWholeFile(dir.path() / "QTOSS.CFG", "NAME=Sysop\r\nQWKPATH=" + qwk.string() + "/\r\n");
  writeWholeFile(dir.path() / "HUB.CFG", "1=J" + base + ",1\r\n");
  writeWholeFile(dir.path() / "HUB.CNF", "1\r\n1 General\r\n");

  const std::string longLine = std::string(150, 'a') + std::string(150, 'b');
  std::vector<testing::PacketMessage> msgs(2);
  msgs[0].from = "Ann Archer";
  msgs[0].to = "Bob Baker";
  msgs[0].subject = "First from the hub";
  msgs[0].lines = {"Hello Bob,", "", longLine, "Bye"};
  msgs[0].netTag = true;
  msgs[1].from = "Carl Cooper";
  msgs[1].subject = "Second";
  msgs[1].lines = {"Just one line."};
  msgs[1].netTag = true;
  const fs::path staging = scratch.path() / "staging";
  fs::create_directories(staging);
  testing::writePacketFiles(staging, testing::buildMessagesDat(msgs), "");
  testing::zipPacket(qwk / "HUB.QWK", {staging / "MESSAGES.DAT"});

  testing::BinaryRun run;
  run.args = {testing::binaryPath("qtoss").string(), "HUB", "/I"};
  run.workDir = dir.path();
  run.unsetEnv = {"QTOSS", "RA"};
  run.env = {{"TMPDIR", scratch.path().string()}};
  const testing::BinaryResult r = testing::runBinary(run);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  startServer("HUB.GENERAL A 1:1/1 " + base + "\n");
  const std::string group = nntp.command("GROUP HUB.GENERAL");
  ASSERT_EQ(group.substr(0, 6), "211 2 ") << group;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const std::string reply = nntp.command("ARTICLE " + std::to_string(i + 1));
    ASSERT_EQ(reply.substr(0, 3), "220") << reply;
    const std::vector<std::string> lines = nntp.block();
    std::string subject, from;
    std::size_t at = 0;
    for (; at < lines.size() && !lines[at].empty(); ++at) {
      if (lines[at].starts_with("Subject: ")) subject = lines[at].substr(9);
      if (lines[at].starts_with("From: ")) from = lines[at].substr(6);
    }
    EXPECT_EQ(subject, msgs[i].subject);
    EXPECT_TRUE(from.starts_with(msgs[i].from)) << from;
    const std::vector<std::string> body(lines.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                        lines.end());
    EXPECT_EQ(body, msgs[i].lines);
  }
}

}  // namespace
}  // namespace qtoss
