// JAM bases against jamnntpd, an NNTP server with a JAM library of its own:
// what qbase posts is served back whole, and what is posted through the
// server is listed and shown by qbase. The server listens on every
// interface, so each test moves itself into a private network namespace
// with only the loopback device up before starting it.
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
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::binaryPath;
using testing::BinaryResult;
using testing::BinaryRun;
using testing::ScopedTempDir;

constexpr const char* jamnntpdPath = "/usr/sbin/jamnntpd";
constexpr int nntpPort = 11119;

void writeText(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

bool writeProcFile(const char* path, const std::string& s) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  close(fd);
  return ok;
}

// Moves this process into a fresh network namespace (a user namespace too
// when not root) and brings the loopback device up. Empty on success.
std::string enterPrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      return std::string("unshare: ") + std::strerror(errno);
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "cannot map the user into the new namespace";
  }
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return "socket failed";
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  close(s);
  return up ? "" : std::string("cannot bring lo up: ") + std::strerror(errno);
}

// A line-based NNTP client over one connection.
class Nntp {
 public:
  ~Nntp() {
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
    std::string out;
    for (;;) {
      auto nl = buf_.find("\r\n");
      if (nl != std::string::npos) {
        out = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return out;
      }
      char chunk[4096];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return "<closed>";
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void send(const std::string& s) {
    const std::string all = s + "\r\n";
    ASSERT_EQ(write(fd_, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  }
  std::string command(const std::string& s) {
    send(s);
    return line();
  }
  // A multi-line answer up to ".", dot-stuffing undone.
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

struct Article {
  std::map<std::string, std::string> headers;
  std::vector<std::string> body;
};

Article parseArticle(const std::vector<std::string>& lines) {
  Article a;
  std::size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    auto colon = lines[i].find(": ");
    if (colon != std::string::npos) a.headers[lines[i].substr(0, colon)] = lines[i].substr(colon + 2);
  }
  for (++i; i < lines.size(); ++i) a.body.push_back(lines[i]);
  return a;
}

class JamInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(jamnntpdPath, X_OK) != 0)
      GTEST_SKIP() << "jamnntpd is not installed (apt-get install jamnntpd:i386)";
    const std::string why = enterPrivateNetwork();
    ASSERT_EQ(why, "") << "cannot give jamnntpd a private network";
    base_ = dir_.file("general");
    baseId_ = "J" + base_;
  }

  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      int status = 0;
      waitpid(server_, &status, 0);
    }
  }

  void startServer() {
    const fs::path d = dir_.path();
    writeText(d / "groups", "TEST.AREA A 1:1/1 " + base_ + "\n");
    writeText(d / "allow", "127.0.0.1 * *\n");
    writeText(d / "users", "");
    // No character translation: articles carry the stored bytes.
    writeText(d / "xlat", "read * unknown-8bit\npost * \"\"\n");
    const std::vector<std::string> args = {
        jamnntpdPath, "-port", std::to_string(nntpPort), "-noencode", "-noecholog",
        "-def_flowed", "off", "-def_showto", "off", "-groups", (d / "groups").string(),
        "-allow", (d / "allow").string(), "-users", (d / "users").string(), "-xlat",
        (d / "xlat").string(), "-logfile", (d / "log").string()};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (d / "stdout").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (d / "stderr").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(posix_spawn(&server_, jamnntpdPath, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_TRUE(nntp_.connectTo(nntpPort)) << "jamnntpd did not start listening";
    const std::string greeting = nntp_.line();
    ASSERT_EQ(greeting.substr(0, 3), "200")
        << greeting << "\n" << testing::readWholeFile(d / "log");
  }

  BinaryResult qbase(std::vector<std::string> args, const std::string& input = "") {
    BinaryRun run;
    run.args = {binaryPath("qbase").string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.input = input;
    return testing::runBinary(run);
  }

  ScopedTempDir dir_;
  std::string base_, baseId_;
  pid_t server_ = -1;
  Nntp nntp_;
};

struct Posted {
  std::string from, to, subject;
  std::vector<std::string> flags;
  std::vector<std::string> lines;  // body lines
  std::vector<std::string> kludges;
};

std::vector<Posted> samples() {
  std::vector<Posted> v;
  v.push_back({"Sysop", "All", "A first message", {}, {"Hello there.", "", "Second paragraph."}, {}});
  std::vector<std::string> longText;
  for (int i = 0; longText.size() * 60 < 21000; ++i)
    longText.push_back("Line " + std::to_string(i) + " of a long text that goes on past 8192 chars");
  v.push_back({"Long Writer", "Reader", "Long text", {"--echo"}, longText,
               {"\x01MSGID: 1:1/1 12345678", "\x01PID: qbase", "\x01TZUTC: 0100"}});
  v.push_back({std::string(65, 'F'), std::string(65, 'T'), std::string(100, 'S'),
               {"--private", "--received"}, {"At the limits."}, {}});
  return v;
}

TEST_F(JamInteropTest, PostedByQbaseServedByJamnntpd) {
  const auto posts = samples();
  for (const auto& p : posts) {
    std::vector<std::string> args = {"post", baseId_, "--from", p.from, "--to", p.to, "--subject",
                                     p.subject};
    args.insert(args.end(), p.flags.begin(), p.flags.end());
    std::string input;
    for (const auto& k : p.kludges) input += k + "\n";
    for (const auto& l : p.lines) input += l + "\n";
    BinaryResult r = qbase(args, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  ASSERT_EQ(qbase({"check", baseId_}).exitCode, 0);
  EXPECT_NE(qbase({"show", baseId_, "3"}).out.find("Subject:    " + posts[2].subject + "\n"),
            std::string::npos);
  startServer();
  const std::string group = nntp_.command("GROUP TEST.AREA");
  ASSERT_EQ(group.substr(0, 3), "211") << group;
  EXPECT_EQ(group.substr(4, 2), "3 ") << group;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const std::string reply = nntp_.command("ARTICLE " + std::to_string(i + 1));
    ASSERT_EQ(reply.substr(0, 3), "220") << reply;
    Article a = parseArticle(nntp_.block());
    // jamnntpd shows at most 99 characters of a subject (its own buffer);
    // the base holds all 100, as qbase check and show confirm.
    EXPECT_EQ(a.headers["Subject"], posts[i].subject.substr(0, 99));
    EXPECT_EQ(a.headers["From"].rfind("\"" + posts[i].from + "\"", 0) == 0 ||
                  a.headers["From"].rfind(posts[i].from + " ", 0) == 0,
              true)
        << a.headers["From"];
    const std::string& attrs = a.headers["X-JAM-Attributes"];
    const bool priv = posts[i].flags.size() == 2;  // the third: --private --received
    EXPECT_EQ(attrs.find("Private") != std::string::npos, priv) << attrs;
    EXPECT_EQ(attrs.find("Read") != std::string::npos, priv) << attrs;
    EXPECT_NE(attrs.find(i == 1 ? "TypeEcho" : "TypeLocal"), std::string::npos) << attrs;
    ASSERT_GE(a.body.size(), posts[i].lines.size());
    for (std::size_t l = 0; l < posts[i].lines.size(); ++l)
      ASSERT_EQ(a.body[l], posts[i].lines[l]) << "line " << l;
  }
}

TEST_F(JamInteropTest, PostedThroughJamnntpdReadByQbase) {
  // jamnntpd needs the base to exist: an empty one from our side.
  ASSERT_EQ(qbase({"post", baseId_, "--from", "Seed", "--to", "All", "--subject", "seed"}, "x\n")
                .exitCode,
            0);
  startServer();
  std::vector<std::string> body;
  for (int i = 0; body.size() * 50 < 12000; ++i)
    body.push_back("Posted line " + std::to_string(i) + " through the news server.");
  body.push_back("Last line, with 8-bit text: \x84\x94\x81.");
  ASSERT_EQ(nntp_.command("POST").substr(0, 3), "340");
  nntp_.send("From: Joe Newsreader <joe@example.org>");
  nntp_.send("Newsgroups: TEST.AREA");
  nntp_.send("Subject: Through the server");
  nntp_.send("MIME-Version: 1.0");
  nntp_.send("Content-Type: text/plain; charset=ibm437");
  nntp_.send("Content-Transfer-Encoding: 8bit");
  nntp_.send("");
  for (const auto& l : body) nntp_.send(l);
  const std::string posted = nntp_.command(".");
  ASSERT_EQ(posted.substr(0, 3), "240") << posted;
  nntp_.send("QUIT");

  BinaryResult list = qbase({"list", baseId_, "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("\"number\":2,"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"from\":\"Joe Newsreader\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"subject\":\"Through the server\""), std::string::npos);

  BinaryResult show = qbase({"show", baseId_, "2"});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  const std::string textStart = "Text:\n";
  const auto at = show.out.find(textStart);
  ASSERT_NE(at, std::string::npos);
  std::string expected;  // qbase shows code page 437 as UTF-8
  for (const auto& l : body) expected += l + "\n";
  expected.replace(expected.find("\x84\x94\x81"), 3, "\xc3\xa4\xc3\xb6\xc3\xbc");
  EXPECT_EQ(show.out.substr(at + textStart.size(), expected.size()), expected);
  EXPECT_NE(show.out.find("Subject:    Through the server"), std::string::npos);
  EXPECT_NE(show.out.find("^AMSGID: "), std::string::npos) << show.out.substr(0, at);
  EXPECT_EQ(qbase({"check", baseId_}).exitCode, 0);
}

}  // namespace
}  // namespace qtoss
