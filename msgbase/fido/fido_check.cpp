/*
 * Checks a message directory in two passes. The first scans the entry names, sets aside those that
 * are no message and groups the rest by number. The second goes through the numbers in ascending
 * order, loads each file whole and tests its header fields and its text. Both passes add to one
 * report, so findings about names come before findings about contents. A file that cannot be read
 * becomes a finding and the check goes on; a missing directory ends it at once.
 */
#include "msgbase/fido/fido_check.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "msgbase/fido/fido_records.h"
#include "msgbase/text.h"
#include "platform/dos_path.h"

namespace qtoss::fido {

namespace {

const OpenMode sharedRead = OpenMode::fromDos(dosModeReadDenyNone);

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name of a new-message file: eight hexadecimal digits, no extension.
bool isUnfinishedName(std::string_view name) {
  return name.size() == 8 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

class Checker {
 public:
  Checker(SharedFiles& files, std::string_view location)
      : files_(files), dir_(dospath::withSeparator(location)) {}

  // Good for one call: the report is moved out on return.
  CheckReport run();

 private:
  void damage(std::string text) { report_.findings.push_back({true, std::move(text)}); }
  void warn(std::string text) { report_.findings.push_back({false, std::move(text)}); }
  void checkFile(const std::string& name);
  bool load(const std::string& name, std::string& out);

  SharedFiles& files_;
  std::string dir_;
  CheckReport report_;
};

bool Checker::load(const std::string& name, std::string& out) {
  std::unique_ptr<DosFile> f;
  if (!files_.resetRetried(dir_ + name, sharedRead, f)) {
    damage(name + ": cannot be opened (" + dosCodeName(files_.lastFileError()) + ")");
    return false;
  }
  std::uint32_t size = 0;
  DosCode rc = f->size(size);
  Bytes raw(isOk(rc) ? size : 0);
  std::size_t got = 0;
  // An empty file skips the read and still loads, so checkFile reports it as 0 bytes.
  if (isOk(rc) && size > 0) rc = f->read(raw, got);
  (void)f->close();
  if (!isOk(rc)) {
    damage(name + ": cannot be read (" + dosCodeName(rc) + ")");
    return false;
  }
  // Only the bytes really read are kept; a short read must not look like a text padded with NULs.
  out = asText(std::span<const std::uint8_t>(raw).first(got));
  return true;
}

void Checker::checkFile(const std::string& name) {
  std::string bytes;
  if (!load(name, bytes)) return;
  if (bytes.size() < headerSize) {
    damage(name + ": " + std::to_string(bytes.size()) + " bytes, shorter than its " +
           std::to_string(headerSize) + "-byte header");
    return;
  }
  struct Field {
    const char* what;
    std::size_t at, width;
  };
  for (const Field& f : {Field{"sender", fromAt, nameField}, Field{"receiver", toAt, nameField},
                         Field{"subject", subjectAt, subjectField},
                         Field{"date", dateTextAt, dateTextField}}) {
    // The NUL must lie inside the field: for the receiver, at 36 to 71. One found in a later field
    // does not count, and npos, the largest value, fails the same test.
    if (bytes.find('\0', f.at) >= f.at + f.width)
      damage(name + ": the " + std::string(f.what) + " field has no NUL");
  }
  if (bytes.find('\0', headerSize) == std::string::npos)
    damage(name + ": the text has no final NUL");
}

CheckReport Checker::run() {
  if (!files_.dirExists(dir_)) {
    damage("no directory " + dir_);
    return std::move(report_);
  }
  std::map<std::int32_t, std::vector<std::string>> byNumber;
  FindState found;
  DosCode rc = files_.dos().findFirst(dir_ + "*.*", qtoss::attr::archive | qtoss::attr::readOnly, found);
  while (isOk(rc)) {
    const std::string name = found.current.name;
    // Advance before any test, so that each continue below goes on to the next entry. The name was
    // copied first because this call refills found.
    rc = files_.dos().findNext(found);
    const std::size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot);
    if (dot == std::string::npos) {
      if (isUnfinishedName(name))
        warn(name + ": a message a writer did not finish (left by a stopped run)");
      continue;
    }
    if (upperText(std::string_view(name).substr(dot)) != ".MSG") continue;
    if (!allDigits(stem)) {
      warn(name + ": no message number; no reader of this base sees it");
      continue;
    }
    const std::int32_t n = messageNumberOf(name);
    // All digits, but refused by messageNumberOf: 0, 32000, or more than five digits.
    if (n == 0) {
      damage(name + ": number outside " + std::to_string(firstNumber) + "-" +
             std::to_string(lastNumber) + "; no reader of this base sees it");
      continue;
    }
    byNumber[n].push_back(name);
  }
  for (const auto& [n, names] : byNumber) {
    if (names.size() > 1) {
      std::string list;
      for (const std::string& s : names) list += (list.empty() ? "" : ", ") + s;
      damage("message " + std::to_string(n) + " has " + std::to_string(names.size()) +
             " files: " + list);
    }
    for (const std::string& s : names) checkFile(s);
    // Counts numbers, not files: 5.msg and 05.msg add one together, and a damaged message counts
    // too.
    ++report_.messages;
  }
  return std::move(report_);
}

}  // namespace

CheckReport checkBase(SharedFiles& files, std::string_view location) {
  return Checker(files, location).run();
}

}  // namespace qtoss::fido
