// Runs a built program of ours for end-to-end tests and collects what it did.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qtoss::testing {

struct BinaryResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct BinaryRun {
  std::vector<std::string> args;           // args[0] is the program path
  std::filesystem::path workDir;           // empty: the test's own
  std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
  std::vector<std::string> unsetEnv;       // removed from it
  std::string input;                       // standard input
};

// The path of build/bin/<name> in the build these tests belong to.
std::filesystem::path binaryPath(const std::string& name);
// The source tree's root.
std::filesystem::path sourceRoot();

BinaryResult runBinary(const BinaryRun& run);
// The built qbase with args, input on its standard input.
BinaryResult runQbase(const std::vector<std::string>& args, const std::string& input = "");

// The texts of a QTOSS.LOG's lines, without their "MM/DD/YY HH:MM " stamps;
// empty lines are left out.
std::vector<std::string> logTexts(const std::filesystem::path& logFile);

// A program started in the background, for tests that stop, kill or race it.
// Its standard input is empty; its outputs are collected in files of outputDir
// and read back by wait().
class BackgroundBinary {
 public:
  BackgroundBinary(const BinaryRun& run, const std::filesystem::path& outputDir);
  ~BackgroundBinary();  // kills and reaps a program still running
  BackgroundBinary(const BackgroundBinary&) = delete;
  BackgroundBinary& operator=(const BackgroundBinary&) = delete;

  pid_t pid() const { return pid_; }
  // True until the program has ended (reaps it when it has).
  bool running();
  void signal(int sig);
  // SIGSTOP, and waits until the program has stopped; false when it ended
  // first. resume() lets it go on.
  bool stop();
  void resume();
  // Waits for the end. exitCode is -1 when a signal ended it (see endedBy()).
  BinaryResult wait();
  int endedBy() const { return endSignal_; }

 private:
  void reaped(int status);

  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = 0;
  int endSignal_ = 0;
  std::filesystem::path out_, err_;
};

}  // namespace qtoss::testing
