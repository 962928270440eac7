// Starting a child process: the one seam between the runner and the host's
// process functions. PosixSpawner is the real one; tests use FakeSpawner
// (testing/fake_spawner.h).
#pragma once

#include <string>
#include <vector>

#include "runner/run_result.h"

namespace qtoss {

// One standard stream of the child.
struct StreamRedirect {
  enum class Kind { Inherit, NullDevice, File };
  Kind kind = Kind::Inherit;
  std::string hostPath;  // Kind::File
  bool append = false;   // output: append to (or create) instead of truncating
};

struct SpawnRequest {
  std::string program;            // host path of the program file
  std::vector<std::string> args;  // arguments after the program, one element each
  StreamRedirect input, output, error;
};

class Spawner {
 public:
  virtual ~Spawner() = default;
  // Starts the program, waits for it and returns its RunResult: the exit
  // code (0..255), run::killed | signal, run::execFailed | DOS error, or
  // run::badRedirection | DOS error when a redirection file fails to open.
  virtual RunResult run(const SpawnRequest& request) = 0;
  // Whether hostPath names a plain file this spawner could start.
  virtual bool canExecute(const std::string& hostPath) const = 0;
};

}  // namespace qtoss
