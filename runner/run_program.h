// The external program runner: finds a program, takes the redirections out
// of its command tail, and runs it with an argument vector.
//
// No shell is involved at any point. A tail meant for the command processor
// ("/c PROGRAM ARGS...") is read by the runner itself: it resolves PROGRAM
// and starts it directly. Only a batch file is handed to a real command
// processor (COMSPEC, or COMMAND.COM along PATH), as an argument vector;
// without one a batch file gives run::noCommandProcessor. PKZIP and PKUNZIP
// (any case) are served in-process when no such program is found, and
// always when a password is given, so that it never reaches a child's
// arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "runner/builtin_zip.h"
#include "runner/redirection.h"
#include "runner/run_result.h"
#include "runner/spawner.h"

namespace qtoss {

class Runner {
 public:
  Runner(DosServices& dos, Spawner& spawner) : dos_(dos), spawner_(spawner) {}

  // The value of an environment variable, or an empty text.
  std::string getEnv(std::string_view name) const { return dos_.getEnv(name); }

  // Runs program with tail and waits for it. An empty program, or the text
  // of COMSPEC, means the command processor. The swap request and the
  // needed memory are accepted for the callers' contract; nothing is
  // swapped here.
  RunResult runProgram(std::string_view program, std::string_view tail, SwapMethods methods,
                       std::uint16_t needed);
  RunResult runProgram(std::string_view program, CommandTail tail, SwapMethods methods,
                       std::uint16_t needed);

  // What the built-in PKUNZIP may write in one run.
  void setUnpackLimits(const zip::UnpackLimits& limits) { unpackLimits_ = limits; }
  // Why the last runProgram's built-in PKZIP or PKUNZIP failed, in one line
  // for the sysop; empty after a success or when another program ran.
  const std::string& builtinZipProblem() const { return builtinProblem_; }
  // Whether the last runProgram was the built-in PKZIP, without a password.
  bool builtinPkzipRan() const { return builtinPkzipRan_; }

  // Looks the command processor up unless it is already known.
  void findCommandProcessor();
  // Empty while only the runner's own reading of "/c" tails is available.
  const std::string& commandProcessorPath() const { return processorPath_; }
  // Switches that followed the processor in COMSPEC, plus one blank.
  const std::string& commandProcessorArgs() const { return processorArgs_; }

 private:
  RunResult interpret(const std::vector<std::string>& words,
                      const std::vector<std::string>& hostWords, const Redirections& redirections);
  std::string hostPathOf(std::string_view path);
  RunResult start(const std::string& program, std::vector<std::string> args,
                  const Redirections& redirections);
  RunResult runBuiltinZip(zip::ZipTool tool, const std::vector<std::string>& args,
                          const Redirections& redirections);
  StreamRedirect streamFor(const std::string& name);

  DosServices& dos_;
  Spawner& spawner_;
  std::string processorPath_;
  std::string processorArgs_;
  zip::UnpackLimits unpackLimits_;
  std::string builtinProblem_;
  bool builtinPkzipRan_ = false;
};

}  // namespace qtoss
