// The one way a tosser run stops early: a required file could not be opened,
// read or written. main() turns it into the exit code; nothing else catches it.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/dos_code.h"

namespace qtoss {

class RunAborted : public std::runtime_error {
 public:
  // message: one line for standard error, naming the file.
  RunAborted(DosCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  DosCode code() const { return code_; }

 private:
  DosCode code_;
};

}  // namespace qtoss
