#include "tosser/log.h"

#include <cstdio>

#include "platform/bytes.h"
#include "tosser/error_text.h"
#include "tosser/run_aborted.h"

namespace qtoss {

std::string logPrefix(const LocalTime& t) {
  char buf[32];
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

void RunLog::append(const std::string& line) {
  if (!file_) throw RunAborted(DosCode::InvalidHandle, path_ + ": the log is not open");
  // Go to the end each time: another run may have appended meanwhile.
  std::uint32_t size = 0;
  DosCode rc = file_->size(size);
  if (isOk(rc)) rc = file_->seek(size);
  if (isOk(rc)) rc = file_->write(asBytes(line));
  if (!isOk(rc)) throw RunAborted(rc, fileErrorText(path_, "cannot write the log", rc));
}

void RunLog::logLine(std::string_view text) {
  append(logPrefix(dos_.now()) + std::string(text) + "\r\n");
}

void RunLog::emptyLine() { append("\r\n"); }

void RunLog::close() {
  if (!file_) return;
  DosCode rc = file_->close();
  file_.reset();
  if (!isOk(rc)) throw RunAborted(rc, fileErrorText(path_, "cannot close the log", rc));
}

}  // namespace qtoss
