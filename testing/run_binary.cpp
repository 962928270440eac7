/*
 * Starts programs as child processes and collects their output and exit status in two ways.
 * runBinary connects pipes, feeds the input, drains both outputs and returns when the program has
 * ended. BackgroundBinary sends output to files instead, so a test can stop, resume or kill the
 * program without having to read from it meanwhile. Both prepare the environment before forking
 * and enter the program through execChild; an exit code of 127 can mean that it could not be
 * started, and -1 means that it did not exit normally.
 */
#include "testing/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "testing/temp_dir.h"

extern char** environ;

namespace qtoss::testing {

namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// A file that cannot be opened gives an empty string, not an exception.
std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts from the test's own variables, then removes, then sets, so a name in both unsetEnv and
// env ends up set. The map holds each name once, which keeps an override from standing beside the
// inherited value.
std::vector<std::string> childEnvironment(const BinaryRun& run) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" has the value "b=c".
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& name : run.unsetEnv) vars.erase(name);
  for (const auto& [k, v] : run.env) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) {
    std::string entry = k;
    entry.append(1, '=').append(v);
    out.push_back(std::move(entry));
  }
  return out;
}

// Feeds input and drains both outputs without deadlocking on full pipes.
void pump(int inFd, const std::string& input, int outFd, int errFd, BinaryResult& r) {
  std::size_t written = 0;
  // Closing at once lets a program that reads its input see the end of it instead of waiting.
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  // Ends when both outputs have reached their end, not when the program exits: a process it
  // started that still holds an output keeps this loop going.
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) break;
    for (int i = 0; i < n; ++i) {
      // A hang-up without data sets revents too; the read below then returns 0 and the handle is
      // closed.
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w <= 0 || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == outFd ? r.out : r.err;
      if (got > 0) {
        sink.append(buf, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  // Reached with the input still open when the program closed its outputs without taking all of
  // it.
  if (inFd >= 0) close(inFd);
}

// In the forked child, with its standard handles in place: changes to the
// run's directory and becomes the program; never returns.
[[noreturn]] void execChild(const BinaryRun& run, const std::vector<std::string>& env) {
  // _exit leaves the child without running the test's exit handlers or flushing its copied stream
  // buffers, which could print buffered test output twice.
  if (!run.workDir.empty() && chdir(run.workDir.c_str()) != 0) _exit(127);
  std::vector<char*> argv, envp;
  // The pointers refer into run.args and env, so both must stay unchanged until execve. It does
  // not search PATH, so args[0] has to be a path; a relative one is resolved after the change of
  // directory above.
  for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

// The environment variable takes precedence over the directory compiled in.
std::filesystem::path binaryPath(const std::string& name) {
  return std::filesystem::path(envOr("QTOSS_BIN_DIR", QTOSS_TEST_BIN_DIR)) / name;
}

std::filesystem::path sourceRoot() { return envOr("QTOSS_SOURCE_DIR", QTOSS_TEST_SOURCE_DIR); }

BinaryResult runQbase(const std::vector<std::string>& args, const std::string& input) {
  BinaryRun run;
  run.args = {binaryPath("qbase").string()};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.input = input;
  return runBinary(run);
}

BinaryResult runBinary(const BinaryRun& run) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
  std::vector<std::string> env = childEnvironment(run);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child must not keep the write end of its own input, or it would never see that input
    // end.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    execChild(run, env);
  }
  // The parent gives up the child's ends. If it kept a write end of an output pipe, the reads in
  // pump would never report the end and the loop would hang.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  BinaryResult r;
  // Draining comes before waitpid: a program blocked on a full pipe cannot exit, so waiting first
  // could hang.
  pump(inPipe[1], run.input, outPipe[0], errPipe[0], r);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

BackgroundBinary::BackgroundBinary(const BinaryRun& run, const std::filesystem::path& outputDir) {
  // The process id and a counter shared by the objects keep names apart, as in "bg-4321-1.out" and
  // "bg-4321-2.out", also when several test processes use one directory.
  static int serial = 0;
  const std::string stem = "bg-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  out_ = outputDir / (stem + ".out");
  err_ = outputDir / (stem + ".err");
  std::vector<std::string> env = childEnvironment(run);
  // O_CLOEXEC closes these handles when the program starts. The copies dup2 makes do not carry the
  // flag, so handles 0, 1 and 2 stay open.
  const int outFd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int errFd = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The program finds its input at its end straight away; run.input is not used for background
  // runs.
  const int inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (outFd < 0 || errFd < 0 || inFd < 0) throw std::runtime_error("cannot open the output files");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A process group of its own. In the test's group a stopped program is
    // sent SIGHUP and SIGCONT by the system when that group is orphaned (the
    // shell that started the tests exits first), so it would die while the
    // test holds it stopped. Its own group is not orphaned while the test
    // lives; once the test is gone, a program still stopped gets the same
    // SIGHUP and ends.
    setpgid(0, 0);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execChild(run, env);
  }
  setpgid(pid_, pid_);  // as the child does, so that it holds before either goes on
  for (int fd : {outFd, errFd, inFd}) close(fd);
}

// A program not yet waited for is killed and reaped, so no process or zombie outlives the object.
// The output files go too, so their text has to be fetched with wait() before this.
BackgroundBinary::~BackgroundBinary() {
  if (pid_ > 0 && !done_) {
    kill(pid_, SIGKILL);
    kill(pid_, SIGCONT);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove(out_, ec);
  std::filesystem::remove(err_, ec);
}

// Once the program is reaped the system may give its id to another process. done_ is what keeps
// the other methods from signalling or waiting for that id again.
void BackgroundBinary::reaped(int status) {
  done_ = true;
  status_ = status;
  endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool BackgroundBinary::running() {
  if (done_) return false;
  int status = 0;
  // WNOHANG returns 0 while the program lives, and a stopped one still counts as running. If it
  // has ended, this call reaps it and keeps the status for wait().
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped(status);
  return !done_;
}

void BackgroundBinary::signal(int sig) {
  if (!done_) kill(pid_, sig);
}

// True means the program is really stopped, not just that the signal was sent: WUNTRACED makes
// waitpid return on a stop as well as on an end. If the program ended first, its status is kept
// and the result is false.
bool BackgroundBinary::stop() {
  if (done_) return false;
  kill(pid_, SIGSTOP);
  int status = 0;
  while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (WIFSTOPPED(status)) return true;
  reaped(status);
  return false;
}

void BackgroundBinary::resume() {
  if (!done_) kill(pid_, SIGCONT);
}

// A stopped program must be resumed or killed first, because this waits for its end only. It can
// be called again, since the status is kept and the files remain until the destructor. They are
// read after the end, when the program has written all its output.
BinaryResult BackgroundBinary::wait() {
  if (!done_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped(status);
  }
  BinaryResult r;
  r.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  r.out = fileText(out_);
  r.err = fileText(err_);
  return r;
}

std::vector<std::string> logTexts(const std::filesystem::path& logFile) {
  std::vector<std::string> out;
  const std::string log = readWholeFile(logFile);
  // "12/22/26 13:00 Done" with its CR LF gives "Done". Lines without the time stamp are passed
  // over, and so is a last line whose CR LF is not written yet.
  static const std::regex line(R"(\d\d/\d\d/\d\d \d\d:\d\d ([^\r\n]*)\r\n)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

}  // namespace qtoss::testing
