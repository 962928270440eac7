#include "tosser/export.h"

#include <vector>

#include "msgbase/handle.h"
#include "msgbase/shared_file.h"
#include "msgbase/text.h"
#include "tosser/open_base.h"
#include "tosser/qwk/qwk_message_file.h"
#include "tosser/reflow.h"
#include "tosser/error_text.h"
#include "tosser/run_aborted.h"

namespace qtoss {

namespace {

constexpr std::string_view notNew = "NE:";

// What identifies an exported message when it is marked Sent after the pack.
struct ExportedMessage {
  std::int32_t number = 0;
  std::string from, to, subject, date, time;
  std::uint32_t key = 0;
  bool readWhole = true;  // false: it went out short and is not marked Sent
};

struct ExportedConference {
  std::uint16_t conference = 0;
  std::string baseId;
  bool markSent = true;
  std::vector<ExportedMessage> messages;
};

class Exporter {
 public:
  Exporter(RunState& run, Archivers& archivers, const MsgBaseFactory& factory)
      : s_(run), archivers_(archivers), handle_(run.files, factory), rep_(run.dos) {}

  ExportResult execute();

 private:
  void note(const std::string& text) { s_.log.logLine(text); }
  [[noreturn]] void stop(DosCode rc, const std::string& what);
  void check(DosCode rc, const std::string& what) {
    if (!isOk(rc)) stop(rc, what);
  }
  std::string repPacket() const {
    return qwk::packetFilePath(s_.settings.repPath, s_.bbsId + ".REP");
  }
  std::string work(std::string_view name) const {
    return qwk::packetFilePath(s_.settings.workPath, name);
  }

  void openReplyFile();
  bool openBase(const std::string& baseId) {
    // An empty id opens nothing here: the export never stands the bad base in.
    return isOk(openBaseWithDirs(handle_, s_.files, baseId, {}).code) && !handle_.empty();
  }
  void exportConference(const ConferenceEntry& entry);
  void exportMessage(std::uint16_t conference, ExportedConference& done);
  bool packAndInstall();
  bool packetHoldsReply(const std::string& packet);
  bool install(const std::string& packet);
  void markSent();
  void markConference(const ExportedConference& c);

  RunState& s_;
  Archivers& archivers_;
  MsgBaseHandle handle_;
  QwkMessageFile rep_;
  bool earlierPacket_ = false;
  std::vector<ExportedConference> done_;
  std::uint32_t exported_ = 0;
};

void Exporter::stop(DosCode rc, const std::string& what) {
  const std::string text = codeText(what, rc);
  note(text + "; no message marked Sent");
  throw RunAborted(rc, text);
}

void Exporter::openReplyFile() {
  const std::string packet = repPacket();
  earlierPacket_ = s_.files.fileExists(packet);
  if (earlierPacket_) {
    (void)archivers_.detectArchiver(s_.settings.archivers, packet, s_.settings.workPath);
    check(rep_.appendRep(s_.settings.workPath, s_.bbsId),
          "Cannot append to the reply file of " + packet);
    s_.screen.showStatus("Appending new replies to outgoing mail");
  } else {
    check(rep_.createRep(s_.settings.workPath, s_.bbsId),
          "Cannot create " + work(s_.bbsId + ".MSG"));
  }
}

void Exporter::exportConference(const ConferenceEntry& entry) {
  if (!openBase(entry.baseId)) {
    note("Cannot open " + entry.baseId + " for conference " + std::to_string(entry.conference));
    return;
  }
  s_.screen.spinner();
  ExportedConference done{entry.conference, entry.baseId, !entry.leaveUnsent, {}};
  MsgBase& base = handle_.base();
  base.seekFirst(1);
  s_.screen.spinner();
  while (base.seekFound()) {
    s_.screen.spinner();
    base.readHeader();
    if (!base.getSubject().starts_with(notNew) && !base.isSent()) {
      exportMessage(entry.conference, done);
    }
    base.seekNext();
  }
  handle_.close();
  s_.releaseTimeSlice();
  if (!done.messages.empty()) done_.push_back(std::move(done));
}

void Exporter::exportMessage(std::uint16_t conference, ExportedConference& done) {
  MsgBase& base = handle_.base();
  const std::string what = "Cannot write " + work(s_.bbsId + ".MSG");
  check(rep_.beginMessage(), what);
  rep_.setHeaderConference(conference);
  rep_.setHeaderDate(base.getDate());
  rep_.setHeaderTime(base.getTime());
  rep_.setHeaderPassword(" ");
  rep_.setHeaderStatus(replyStatus(base.isPrivate(), base.isReceived()));

  const TosserSettings& set = s_.settings;
  const std::string to = base.getTo();
  rep_.setHeaderTo(to);
  if (to.size() > qwk::maxName) check(rep_.writeRepLine(rep_.buildExtendedLine("TO", to)), what);
  if (set.convertOutgoing && isSysopName(to)) rep_.setHeaderTo(set.sysopName);

  const std::string from = base.getFrom();
  rep_.setHeaderFrom(from);
  if (from.size() > qwk::maxName) {
    check(rep_.writeRepLine(rep_.buildExtendedLine("FROM", from)), what);
  }
  if (set.convertOutgoing && isSysopName(from)) rep_.setHeaderFrom(set.sysopName);

  const std::string subject = base.getSubject();
  rep_.setHeaderSubject(subject);
  if (subject.size() > qwk::maxName) {
    check(rep_.writeRepLine(rep_.buildExtendedLine("SUBJECT", subject)), what);
  }
  s_.screen.showConference(conference);
  s_.screen.showSubject(subject);
  rep_.setNetTag(true);

  base.startText();
  const auto number = static_cast<std::uint32_t>(base.getMsgNum());
  note("Exporting Msg #" + std::to_string(number) + " From " +
       s_.conferenceNames.conferenceName(conference));

  const bool isLocal = base.isLocal();
  DosCode textCode = DosCode::Ok;
  const bool tearSeen = reflowText(base, isLocal, [&](std::string_view line) {
    if (isOk(textCode)) textCode = rep_.writeRepLine(line);
  });
  check(textCode, what);
  const std::string& origin = set.originLines[s_.conferences.conferenceOrigin(conference)];
  if (!tearSeen) check(rep_.writeRepLine("---"), what);
  if (isLocal) check(rep_.writeRepLine(origin), what);
  check(rep_.finishMessage(), what);

  ++exported_;
  // A header or text that could not be read whole went out short: the
  // message stays unsent, so the next run sends it again.
  const DosCode readCode = base.lastError();
  if (!isOk(readCode)) {
    note(codeText("Msg #" + std::to_string(number) + " of " + done.baseId +
                      " could not be read whole",
                  readCode) +
         "; not marked Sent");
  }
  done.messages.push_back({base.getMsgNum(), from, to, subject, base.getDate(), base.getTime(),
                           rep_.replyKeyCrc(), isOk(readCode)});
  s_.screen.showExported(exported_);
  s_.releaseTimeSlice();
}

// Unpacks packet into a directory of its own and compares its reply file
// with the one written.
bool Exporter::packetHoldsReply(const std::string& packet) {
  const std::string dir = work(packCheckDirName) + "\\";
  removeDirectory(s_.dos, dir);
  if (!isOk(s_.dos.makeDir(dir.substr(0, dir.size() - 1)))) return false;
  const auto kind = archivers_.detectArchiver(s_.settings.archivers, packet, dir);
  const bool same = kind.has_value() &&
                    sameContents(s_.dos, dir + s_.bbsId + ".MSG", work(s_.bbsId + ".MSG"));
  removeDirectory(s_.dos, dir);
  return same;
}

// Copies the checked packet into a fresh file beside REPPATH\<bbsid>.REP and
// renames it over that name, so the earlier packet goes only when the new
// one is complete.
bool Exporter::install(const std::string& packet) {
  const std::string target = repPacket();
  std::string dir = s_.settings.repPath;
  if (dir.empty()) dir = s_.dos.currentDir();
  std::string temp;
  std::unique_ptr<DosFile> out;
  DosCode rc = s_.dos.createUnique(dir, temp, out);
  if (isOk(rc)) {
    rc = copyInto(s_.dos, packet, *out);
    if (isOk(rc)) rc = out->sync();
    const DosCode closed = out->close();
    if (isOk(rc)) rc = closed;
    out.reset();
    if (isOk(rc)) rc = s_.dos.rename(temp, target);
    if (!isOk(rc)) (void)s_.dos.remove(temp);
  }
  if (!isOk(rc)) {
    note(codeText("Cannot write " + target, rc) + "; no message marked Sent");
  }
  return isOk(rc);
}

bool Exporter::packAndInstall() {
  s_.screen.showStatus("Compressing reply packet.");
  const std::string packet = work(s_.bbsId + ".REP");
  (void)s_.dos.remove(packet);
  // The archiver adds to a copy of the earlier packet, so whatever else it
  // holds stays, and the earlier packet itself is not touched.
  if (earlierPacket_) {
    if (DosCode rc = copyFile(s_.dos, repPacket(), packet); !isOk(rc)) {
      note(codeText("Cannot copy " + repPacket(), rc) + "; no message marked Sent");
      return false;
    }
  }
  const RunResult result = archivers_.pack(s_.settings.archivers, s_.settings.replyArchiver,
                                           packet, work(s_.bbsId + ".MSG"));
  if (result != run::ok) {
    note("Compressing " + repPacket() + " failed (archiver result " + std::to_string(result) +
         "); no message marked Sent");
    return false;
  }
  if (!s_.files.fileExists(packet) || !packetHoldsReply(packet)) {
    note("Compressing " + repPacket() + " failed (the packet does not hold " + s_.bbsId +
         ".MSG); no message marked Sent");
    return false;
  }
  return install(packet);
}

void Exporter::markConference(const ExportedConference& c) {
  if (!openBase(c.baseId)) {
    note("Cannot open " + c.baseId + " to mark " + std::to_string(c.messages.size()) +
         " exported messages Sent");
    return;
  }
  MsgBase& base = handle_.base();
  // Held across each read and rewrite, so no other writer comes in between.
  const bool locked = base.lockBase();
  for (const ExportedMessage& m : c.messages) {
    if (!m.readWhole) continue;
    base.seekFirst(m.number);
    bool same = base.seekFound();
    if (same) {
      base.readHeader();
      same = base.getMsgNum() == m.number && base.getFrom() == m.from && base.getTo() == m.to &&
             base.getSubject() == m.subject && base.getDate() == m.date &&
             base.getTime() == m.time;
    }
    if (!same) {
      note("Msg #" + std::to_string(static_cast<std::uint32_t>(m.number)) + " of " + c.baseId +
           " changed after its export; not marked Sent");
      continue;
    }
    if (base.isSent()) continue;
    base.setSent(true);
    base.rewriteHeader();
    if (DosCode rc = base.lastError(); !isOk(rc)) {
      note(codeText("Cannot mark Msg #" + std::to_string(static_cast<std::uint32_t>(m.number)) +
                        " of " + c.baseId + " Sent",
                    rc));
    }
  }
  if (locked) base.unlockBase();
  handle_.close();
  s_.releaseTimeSlice();
}

void Exporter::markSent() {
  for (const ExportedConference& c : done_) {
    for (const ExportedMessage& m : c.messages) s_.dupes.addDupeKey(c.conference, m.key);
    if (c.markSent) markConference(c);
  }
}

ExportResult Exporter::execute() {
  s_.screen.showStatus("Scanning messages for export.");
  note("Scanning for export to " + s_.bbsId);
  openReplyFile();
  for (const ConferenceEntry& entry : s_.conferences.entries()) {
    if (entry.baseId.empty()) continue;  // no base of its own to scan
    s_.screen.showConference(entry.conference);
    rep_.setUpperCaseNames(s_.settings.upperCaseNames);
    exportConference(entry);
  }
  check(rep_.closeRep(), "Cannot write " + work(s_.bbsId + ".MSG"));
  s_.totals.exported = exported_;

  ExportResult result{ExportOutcome::NothingNew, exported_};
  if (exported_ == 0) return result;
  if (!packAndInstall()) {
    result.outcome = ExportOutcome::PackFailed;
    s_.exitCode = packFailedExitCode;
    return result;
  }
  markSent();
  result.outcome = ExportOutcome::Packed;
  return result;
}

}  // namespace

bool isSysopName(std::string_view name) { return startsWithNoCase(name, "SYSOP"); }

char replyStatus(bool isPrivate, bool isReceived) {
  if (isPrivate) return isReceived ? '*' : '+';
  return isReceived ? '-' : ' ';
}

ExportResult exportRun(RunState& run, Archivers& archivers, const MsgBaseFactory& factory) {
  Exporter exporter(run, archivers, factory);
  return exporter.execute();
}

}  // namespace qtoss
