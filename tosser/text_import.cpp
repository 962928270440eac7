/*
 * Posts each configured text file from the work directory as one message to the sysop. A file
 * passes the name check, is read and cut to the limits, and is then written to the base that could
 * be opened. Failures go to the log; those that a later run may get past also go through
 * notStored, which keeps the run's packets.
 */
#include "tosser/text_import.h"

#include <string>
#include <vector>

#include "msgbase/dates.h"
#include "msgbase/handle.h"
#include "tosser/error_text.h"
#include "tosser/open_base.h"
#include "tosser/post_message.h"
#include "tosser/text_file.h"

namespace qtoss {

namespace {

// The name is appended to the work path, so a separator, a drive colon or ".." could lead out of
// that directory. The dots are refused anywhere, so "A..B" fails as well.
bool plainFileName(std::string_view name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

class TextImport {
 public:
  TextImport(RunState& run, const MsgBaseFactory& factory) : run_(run), factory_(factory) {}

  void post(const std::string& name);

 private:
  void note(const std::string& text) { run_.log.logLine(text); }
  void notStored(const std::string& name);
  bool readLines(const std::string& name, std::vector<std::string>& lines);

  RunState& run_;
  const MsgBaseFactory& factory_;
};

// The packets the file may have come in stay for the next run.
void TextImport::notStored(const std::string& name) {
  // Without a list of tossed packets there is nothing to hold back here, and the outcome stays as
  // it was.
  if (!run_.tossedPackets) return;
  for (const PacketStamp& packet : *run_.tossedPackets) {
    run_.outcome.packetKept(packet.name, "IMPORT file " + name + " could not be posted");
  }
  // Emptied, not reset: an unset list would have every packet of the hub deleted at the end. A
  // second failing file finds the list empty and adds no reason, so the outcome names only the
  // first.
  run_.tossedPackets->clear();
}

// False when there is nothing to post.
bool TextImport::readLines(const std::string& name, std::vector<std::string>& lines) {
  Bytes bytes;
  const DosCode rc = readWholeFile(run_.dos, run_.settings.workPath + name, bytes);
  if (rc == DosCode::FileNotFound || rc == DosCode::PathNotFound) return false;
  if (!isOk(rc)) {
    note(codeText("Not posted: IMPORT file " + name + " cannot be read", rc));
    notStored(name);
    return false;
  }
  // Lines are split at full length and cut below, because only then can a cut be noticed and
  // logged.
  lines = textLines(std::string(bytes.begin(), bytes.end()), std::string::npos);
  bool cut = lines.size() > textImportMaxLines;
  if (cut) lines.resize(textImportMaxLines);
  for (std::string& line : lines) {
    if (line.size() > textImportMaxLength) {
      line.resize(textImportMaxLength);
      cut = true;
    }
  }
  if (cut) {
    note("IMPORT file " + name + ": posted its first " + std::to_string(textImportMaxLines) +
         " lines of at most " + std::to_string(textImportMaxLength) + " characters");
  }
  return true;
}

void TextImport::post(const std::string& name) {
  if (!plainFileName(name)) {
    note("Skipped IMPORT=" + name + ": only a file of the work directory is read");
    return;
  }
  std::vector<std::string> lines;
  if (!readLines(name, lines)) return;
  const TosserSettings& s = run_.settings;
  MsgBaseHandle handle(run_.files, factory_);
  const BaseOpening opened = openBaseWithDirs(handle, run_.files, s.importBaseId, s.badBaseId);
  if (handle.empty()) {
    // With no base configured the file is only logged and the packets are not held back; a base
    // that fails to open does hold them.
    if (opened.baseId.empty()) {
      note("Not posted: IMPORT file " + name + ": there is no FILEIMPORT or KEEPBAD base");
    } else {
      note(codeText("Not posted: IMPORT file " + name + ": cannot open " + opened.baseId,
                    opened.code));
      notStored(name);
    }
    return;
  }
  std::string subject = name;
  if (subject.size() > textImportMaxSubject) {
    subject.resize(textImportMaxSubject);
    note("IMPORT file " + name + ": subject cut to " + subject);
  }
  // The clock is read once, so that date and time belong to the same moment.
  const std::uint32_t now = dosNow(run_.dos);
  MsgBase& base = handle.base();
  base.startNewMessage();
  base.setTo(s.sysopName);
  base.setFrom(textImportFrom);
  base.setSubject(subject);
  base.setPrivate(true);
  base.setLocal(true);
  base.setSent(true);
  base.setDate(dosDateText(now));
  base.setTime(dosTimeText(now).substr(0, 5));
  for (const std::string& line : lines) base.writeLine(line);
  DosCode rc = base.writeMessage();
  if (isOk(rc)) {
    for (const std::string& line : storedMessageNotes(base, opened.baseId)) note(line);
  }
  // A failed write skips the sync, but the base is closed in any case. The first error is the one
  // reported; the code from closing counts only if all before it went well.
  if (isOk(rc)) rc = base.syncBase();
  const DosCode closed = base.closeBase();
  handle.release();
  if (isOk(rc)) rc = closed;
  run_.releaseTimeSlice();
  if (!isOk(rc)) {
    note(codeText("Not posted: IMPORT file " + name + " in " + opened.baseId, rc));
    notStored(name);
    return;
  }
  note("Posted IMPORT file " + name + " to " + opened.baseId);
}

}  // namespace

// Files are posted in the order of the settings, and one that fails does not stop those after it.
void importTextFiles(RunState& run, const MsgBaseFactory& factory) {
  TextImport text(run, factory);
  for (const std::string& name : run.settings.importFiles) text.post(name);
}

}  // namespace qtoss
