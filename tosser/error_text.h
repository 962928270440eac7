// The texts of problems that come with a DOS code, for the log, for
// RunAborted and for standard error: every one is built here, so they read
// alike and a reader can tell the file and the code from each.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_code.h"

namespace qtoss {

// "text (LockViolation(33))"; "text: disk full (DiskFull(39))" for a full
// disk, so that the words a sysop looks for are there.
inline std::string codeText(std::string_view text, DosCode code) {
  std::string line(text);
  if (code == DosCode::DiskFull) line += ": disk full";
  return line + " (" + dosCodeName(code) + ")";
}

// "file: what (LockViolation(33))": a required file that failed.
inline std::string fileErrorText(std::string_view file, std::string_view what, DosCode code) {
  std::string text = std::string(file) + ": " + std::string(what);
  if (code == DosCode::LinkNotFollowed) {
    text += ": it is a symbolic link, and qtoss does not follow links to its own files";
  }
  return codeText(text, code);
}

}  // namespace qtoss
