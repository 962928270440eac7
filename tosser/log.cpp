/*
 * Gathers log text in held_ and appends it to the file through writeHeld, which flush, close and
 * the destructor share. The first two turn a failure into RunAborted; the destructor ignores it,
 * since it must not throw. open has to succeed before anything is flushed.
 */
#include "tosser/log.h"

#include <cstdio>

#include "platform/bytes.h"
#include "tosser/error_text.h"
#include "tosser/run_aborted.h"

namespace qtoss {

std::string logPrefix(const LocalTime& t) {
  char buf[32];
  // The remainders keep each field at two digits, so the prefix is always 15 characters; 2026
  // gives "26".
  std::snprintf(buf, sizeof buf, "%02u/%02u/%02u %02u:%02u ", unsigned{t.month} % 100,
                unsigned{t.day} % 100, unsigned{t.year} % 100, unsigned{t.hour} % 100,
                unsigned{t.minute} % 100);
  return buf;
}

DosCode RunLog::open(std::string_view path) {
  path_ = std::string(path);
  std::unique_ptr<DosFile> f;
  if (DosCode rc = openStateFile(dos_, path, f); !isOk(rc)) return rc;
  file_ = std::move(f);
  return DosCode::Ok;
}

RunLog::~RunLog() {
  if (file_ && !held_.empty()) (void)writeHeld();
}

DosCode RunLog::writeHeld() {
  // Go to the end each time: another run may have appended meanwhile.
  std::uint32_t size = 0;
  DosCode rc = file_->size(size);
  if (isOk(rc)) rc = file_->seek(size);
  if (isOk(rc)) rc = file_->write(asBytes(held_));
  // Cleared even after a failed write, so the destructor does not try the same lines again.
  held_.clear();
  return rc;
}

void RunLog::flush() {
  if (!file_) {
    held_.clear();
    throw RunAborted(DosCode::InvalidHandle, path_ + ": the log is not open");
  }
  if (held_.empty()) return;
  if (DosCode rc = writeHeld(); !isOk(rc)) {
    throw RunAborted(rc, fileErrorText(path_, "cannot write the log", rc));
  }
}

void RunLog::hold(std::string_view text) {
  // Only the first held line starts the clock: held at 5000 ms, it goes out with a progress line
  // at 6000 ms or later.
  if (held_.empty()) heldSince_ = dos_.monotonicMs();
  const LocalTime t = dos_.now();
  if (prefix_.empty() || t.minute != prefixTime_.minute || t.hour != prefixTime_.hour ||
      t.day != prefixTime_.day || t.month != prefixTime_.month || t.year != prefixTime_.year) {
    prefix_ = logPrefix(t);
    prefixTime_ = t;
  }
  held_ += prefix_;
  held_ += text;
  held_ += "\r\n";
}

void RunLog::logLine(std::string_view text) {
  hold(text);
  flush();
}

void RunLog::logProgress(std::string_view text) {
  hold(text);
  if (held_.size() >= progressBatchBytes || dos_.monotonicMs() - heldSince_ >= progressHoldMs) {
    flush();
  }
}

void RunLog::emptyLine() {
  held_ += "\r\n";
  flush();
}

void RunLog::close() {
  if (!file_) return;
  const DosCode written = held_.empty() ? DosCode::Ok : writeHeld();
  const DosCode closed = file_->close();
  // Let go before either throw, so a second close does nothing; a write error is reported ahead of
  // a close error.
  file_.reset();
  if (!isOk(written))
    throw RunAborted(written, fileErrorText(path_, "cannot write the log", written));
  if (!isOk(closed)) throw RunAborted(closed, fileErrorText(path_, "cannot close the log", closed));
}

}  // namespace qtoss
