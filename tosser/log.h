// QTOSS.LOG: one line per event, "MM/DD/YY HH:MM " and the text, CR LF at
// the end; an empty line after each run's totals. Lines are written as they
// happen, so a run that stops leaves its lines behind.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_services.h"

namespace qtoss {

inline constexpr std::string_view logFileName = "QTOSS.LOG";

// "MM/DD/YY HH:MM " for the given time.
std::string logPrefix(const LocalTime& t);

class RunLog {
 public:
  explicit RunLog(DosServices& dos) : dos_(dos) {}

  // Opens path for appending, creating it when missing.
  DosCode open(std::string_view path);
  bool isOpen() const { return file_ != nullptr; }

  // Appends the dated line. A failed write throws RunAborted.
  void logLine(std::string_view text);
  // Appends an empty line without date and time.
  void emptyLine();
  // Closes the file; a failed close throws RunAborted.
  void close();

 private:
  void append(const std::string& line);

  DosServices& dos_;
  std::string path_;
  std::unique_ptr<DosFile> file_;
};

}  // namespace qtoss
