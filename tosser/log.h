// QTOSS.LOG: one line per event, "MM/DD/YY HH:MM " and the text, CR LF at
// the end; an empty line after each run's totals. Lines are written as they
// happen, so a run that stops leaves its lines behind; only the lines of
// routine progress, one per message, wait to go out together (about a
// second's worth, or until a phase of the run ends).
#pragma once

#include <cstddef>
#include <cstdint>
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
  static constexpr std::size_t progressBatchBytes = 64 * 1024;
  static constexpr std::uint64_t progressHoldMs = 1000;

  explicit RunLog(DosServices& dos) : dos_(dos) {}
  // Writes what is still held, as well as it can: a run that stops on an
  // exception leaves its progress lines behind too.
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens path for appending, creating it when missing.
  DosCode open(std::string_view path);
  bool isOpen() const { return file_ != nullptr; }

  // Appends the dated line, behind any progress lines still held. A failed
  // write throws RunAborted.
  void logLine(std::string_view text);
  // Appends a dated line of routine progress (one per message): it is held
  // and written with the next logLine, flush or close, or with a progress
  // line that finds the held ones a second old or progressBatchBytes long.
  void logProgress(std::string_view text);
  // Appends an empty line without date and time.
  void emptyLine();
  // Writes the progress lines held now; a failed write throws RunAborted.
  void flush();
  // Closes the file; a failed close throws RunAborted.
  void close();

 private:
  void hold(std::string_view text);
  DosCode writeHeld();

  DosServices& dos_;
  std::string path_;
  std::unique_ptr<DosFile> file_;
  std::string held_;        // lines not yet written, CR LF and all
  LocalTime prefixTime_{};  // the minute prefix_ was made for
  std::string prefix_;
  std::uint64_t heldSince_ = 0;  // monotonicMs when the first of them came
};

}  // namespace qtoss
