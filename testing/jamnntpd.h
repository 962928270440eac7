// jamnntpd (Debian's i386 build), an NNTP server with a JAM library of its
// own, started for a test, and a small NNTP client to talk to it. The server
// listens on every interface, so start() first moves the whole test process
// into a fresh network namespace with only the loopback device up; the
// programs the test runs afterwards share it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qtoss::testing {

inline constexpr const char* jamnntpdPath = "/usr/sbin/jamnntpd";

// Whether jamnntpd is installed where Debian puts it.
bool jamnntpdInstalled();

// Moves this process into a fresh network namespace (a user namespace too
// when not root) and brings the loopback device up. Empty on success,
// otherwise why not.
std::string enterPrivateNetwork();

// A TCP port on 127.0.0.1 that nothing listens on at the moment; 0 when
// none could be had.
int freeLoopbackPort();

struct NntpArticle {
  std::map<std::string, std::string> headers;  // the last of each name
  std::vector<std::string> body;
};

// Header lines, an empty line, body lines (as block() returns them).
NntpArticle parseArticle(const std::vector<std::string>& lines);

// A line-based NNTP client over one connection.
class NntpClient {
 public:
  NntpClient() = default;
  ~NntpClient();
  NntpClient(const NntpClient&) = delete;
  NntpClient& operator=(const NntpClient&) = delete;

  // Connects to 127.0.0.1:port, trying for about five seconds while the
  // server comes up.
  bool connectTo(int port);
  void disconnect();

  // One line without its CR LF; "<closed>" once the server has hung up.
  std::string line();
  bool send(const std::string& text);
  // Sends one line and returns the reply's status line ("<failed>" when it
  // could not be sent).
  std::string command(const std::string& text);
  // A multi-line answer up to ".", dot-stuffing undone.
  std::vector<std::string> block();

  // GROUP tag: the status line ("211 count first last tag").
  std::string group(const std::string& tag);
  // ARTICLE number: the status line; on "220" the article in *out.
  std::string article(int number, NntpArticle* out);
  // QUIT, then waits (ten seconds at most) for the server to hang up: by
  // then it has closed the bases it had open and written out what it
  // buffered for them. True when it hung up.
  bool quit();
  // POST of the header lines and body lines (dot-stuffed here): the status
  // line that ends it, "240" when the server took the article.
  std::string post(const std::vector<std::string>& headers,
                   const std::vector<std::string>& body);

 private:
  int fd_ = -1;
  std::string buf_;
};

// One newsgroup the server offers: its name and the JAM base's path without
// an extension.
struct JamnntpdGroup {
  std::string tag;
  std::string basePath;
};

class JamnntpdServer {
 public:
  // The server's configuration, log and output go into workDir (made when
  // missing).
  explicit JamnntpdServer(std::filesystem::path workDir);
  ~JamnntpdServer();
  JamnntpdServer(const JamnntpdServer&) = delete;
  JamnntpdServer& operator=(const JamnntpdServer&) = delete;

  // Enters a private network, starts jamnntpd on a free loopback port with
  // these groups, connects client() and reads the greeting. Articles carry
  // the stored bytes both ways (no character translation, no encoding).
  // Empty on success, otherwise why not, with the server's log.
  std::string start(const std::vector<JamnntpdGroup>& groups);
  // Ends client()'s session with QUIT, then the server by its pid, and
  // waits for it; nothing when not running.
  void stop();

  NntpClient& client() { return client_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string log() const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  NntpClient client_;
};

}  // namespace qtoss::testing
