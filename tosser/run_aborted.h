// The one way a tosser run stops early: a required file could not be opened,
// read or written, or another run kept the run lock. main() turns it into the
// exit code; nothing else catches it.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/dos_code.h"

namespace qtoss {

class RunAborted : public std::runtime_error {
 public:
  // message: one line for standard error, naming the file.
  RunAborted(DosCode code, const std::string& message)
      : std::runtime_error(message), code_(code), exitCode_(codeValue(code)) {}
  // A stop with an exit code of its own instead of the DOS code's number.
  RunAborted(DosCode code, const std::string& message, int exitCode)
      : std::runtime_error(message), code_(code), exitCode_(exitCode) {}
  DosCode code() const { return code_; }
  int exitCode() const { return exitCode_; }
  // Whether the reason reached QTOSS.LOG ("Run stopped: ...").
  bool logged() const { return logged_; }
  void setLogged() { logged_ = true; }

 private:
  DosCode code_;
  int exitCode_;
  bool logged_ = false;
};

}  // namespace qtoss
