/*
 * Runs a news server as a child process and speaks NNTP to it over loopback. JamnntpdServer::start
 * moves the process into its own network namespace, picks a port there, writes the configuration,
 * spawns the server and connects the client; stop ends the client's session before it signals the
 * server. NntpClient keeps received bytes in one buffer from which line() cuts lines, and its
 * other reading calls except quit() build on that, so an answer must be read to its end before the
 * next command is sent.
 */
#include "testing/jamnntpd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "testing/temp_dir.h"

extern char** environ;

namespace qtoss::testing {

namespace fs = std::filesystem;

namespace {

// The kernel wants an id map in a single write, so a short write counts as a failure and is not
// continued.
bool writeProcFile(const char* path, const std::string& s) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  close(fd);
  return ok;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

bool jamnntpdInstalled() { return access(jamnntpdPath, X_OK) == 0; }

std::string enterPrivateNetwork() {
  // This needs privilege. Without it the process also enters a new user namespace, which gives it
  // the rights over the network namespace made with it.
  if (unshare(CLONE_NEWNET) != 0) {
    // Read before the unshare: afterwards the ids have no mapping yet and would come back as the
    // overflow id.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      return std::string("unshare: ") + std::strerror(errno);
    // An unprivileged process may write gid_map only once setgroups is denied. The result is not
    // checked here; the gid_map write fails if this was needed and did not work.
    writeProcFile("/proc/self/setgroups", "deny");
    // "0 1000 1" maps one id: user 1000 outside is user 0 inside.
    if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "cannot map the user into the new namespace";
  }
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first, so that setting them adds to what is there.
  bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  // Saved because close() may change errno.
  const int err = errno;
  close(s);
  return up ? "" : std::string("cannot bring lo up: ") + std::strerror(err);
}

int freeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  int port = 0;
  // Binding to port 0 makes the kernel choose a free port, and getsockname tells which. The socket
  // is closed before returning, so the server can bind the port.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// Splits at the first ": ", so "Subject: a: b" gives the value "a: b"; a line without it is
// skipped. Without an empty line the body stays empty.
NntpArticle parseArticle(const std::vector<std::string>& lines) {
  NntpArticle a;
  std::size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const auto colon = lines[i].find(": ");
    if (colon != std::string::npos)
      a.headers[lines[i].substr(0, colon)] = lines[i].substr(colon + 2);
  }
  for (++i; i < lines.size(); ++i) a.body.push_back(lines[i]);
  return a;
}

NntpClient::~NntpClient() { disconnect(); }

void NntpClient::disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // Bytes left from the old connection would otherwise be taken for replies on the next one.
  buf_.clear();
}

bool NntpClient::connectTo(int port) {
  disconnect();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Each attempt takes a new socket, since the state of one whose connect failed is unspecified.
    // 100 attempts 50 ms apart make the five seconds.
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    const sockaddr_in a = loopback(port);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
    close(fd_);
    fd_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// One read may bring part of a line or several lines; what follows the first CR LF stays in buf_
// for the next call. Complete lines already buffered are still given after the server has hung up.
std::string NntpClient::line() {
  for (;;) {
    if (const auto nl = buf_.find("\r\n"); nl != std::string::npos) {
      std::string out = buf_.substr(0, nl);
      buf_.erase(0, nl + 2);
      return out;
    }
    if (fd_ < 0) return "<closed>";
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) return "<closed>";
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool NntpClient::send(const std::string& text) {
  const std::string all = text + "\r\n";
  return fd_ >= 0 && write(fd_, all.data(), all.size()) == static_cast<ssize_t>(all.size());
}

std::string NntpClient::command(const std::string& text) {
  if (!send(text)) return "<failed>";
  return line();
}

std::vector<std::string> NntpClient::block() {
  std::vector<std::string> lines;
  for (std::string l = line(); l != "." && l != "<closed>"; l = line())
    lines.push_back(l.starts_with("..") ? l.substr(1) : l);
  return lines;
}

std::string NntpClient::group(const std::string& tag) { return command("GROUP " + tag); }

std::string NntpClient::article(int number, NntpArticle* out) {
  std::string reply = command("ARTICLE " + std::to_string(number));
  // The article is read only after a 220, as other replies have no block after them and block()
  // would wait for one. *out is then left as it was.
  if (reply.starts_with("220")) *out = parseArticle(block());
  return reply;
}

bool NntpClient::quit() {
  if (fd_ < 0) return true;
  const timeval limit{10, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  bool closed = false;
  if (send("QUIT")) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd_, chunk, sizeof chunk)) > 0) {
    }
    // Only a read of 0 is a hang-up; when the time limit runs out read gives -1 and the result is
    // false.
    closed = n == 0;
  }
  disconnect();
  return closed;
}

std::string NntpClient::post(const std::vector<std::string>& headers,
                             const std::vector<std::string>& body) {
  std::string reply = command("POST");
  // Without a 340 the server is not waiting for an article and would take its lines as commands.
  if (!reply.starts_with("340")) return reply;
  bool sent = true;
  for (const auto& h : headers) sent = sent && send(h);
  sent = sent && send("");
  for (const auto& l : body) sent = sent && send(l.starts_with(".") ? "." + l : l);
  if (!sent) return "<failed>";
  return command(".");
}

JamnntpdServer::JamnntpdServer(fs::path workDir) : dir_(std::move(workDir)) {}

JamnntpdServer::~JamnntpdServer() { stop(); }

std::string JamnntpdServer::log() const {
  std::error_code ec;
  if (!fs::exists(dir_ / "log", ec)) return "";
  return readWholeFile(dir_ / "log");
}

std::string JamnntpdServer::start(const std::vector<JamnntpdGroup>& groups) {
  if (pid_ > 0) return "jamnntpd is running already";
  if (const std::string why = enterPrivateNetwork(); !why.empty())
    return "cannot give jamnntpd a private network: " + why;
  // Chosen after entering the namespace, because each namespace has its own ports.
  port_ = freeLoopbackPort();
  if (port_ == 0) return "no free loopback port";
  std::error_code ec;
  fs::create_directories(dir_, ec);
  std::string groupLines;
  for (const auto& g : groups) groupLines += g.tag + " A 1:1/1 " + g.basePath + "\n";
  writeWholeFile(dir_ / "groups", groupLines);
  writeWholeFile(dir_ / "allow", "127.0.0.1 * *\n");
  writeWholeFile(dir_ / "users", "");
  // No character translation: articles carry the stored bytes.
  writeWholeFile(dir_ / "xlat", "read * unknown-8bit\npost * \"\"\n");
  const std::vector<std::string> args = {
      jamnntpdPath, "-port", std::to_string(port_), "-noencode", "-noecholog",
      "-def_flowed", "off", "-def_showto", "off", "-groups", (dir_ / "groups").string(),
      "-allow", (dir_ / "allow").string(), "-users", (dir_ / "users").string(), "-xlat",
      (dir_ / "xlat").string(), "-logfile", (dir_ / "log").string()};
  std::vector<char*> argv;
  // argv only borrows the strings in args, which must stay alive and unchanged until posix_spawn
  // returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT, 0644);
  const int rc = posix_spawn(&pid_, jamnntpdPath, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number and does not set errno. pid_ is unspecified after a
  // failure, so it is reset to keep stop() from signalling some other process.
  if (rc != 0) {
    pid_ = -1;
    return std::string("cannot start jamnntpd: ") + std::strerror(rc);
  }
  // On this and the next failure pid_ stays set, so that stop() or the destructor still ends the
  // server.
  if (!client_.connectTo(port_)) return "jamnntpd did not start listening\n" + log();
  const std::string greeting = client_.line();
  if (!greeting.starts_with("200")) return "jamnntpd greeted with " + greeting + "\n" + log();
  return "";
}

void JamnntpdServer::stop() {
  // A session's last base may still be open in the server, its writes
  // buffered: the server closes it when the session ends, not on SIGTERM.
  client_.quit();
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // A server that ignores the request is ended after five seconds.
  for (int i = 0; i < 100; ++i) {
    // Either the server has been reaped or there is no such child; in both cases nothing is left
    // to wait for.
    if (waitpid(pid_, &status, WNOHANG) != 0) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace qtoss::testing
