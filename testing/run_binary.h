// Runs a built program of ours for end-to-end tests and collects what it did.
#pragma once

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

}  // namespace qtoss::testing
