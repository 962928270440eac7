#include "tosser/export.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "msgbase/handle.h"
#include "msgbase/shared_file.h"
#include "msgbase/text.h"
#include "platform/dos_path.h"
#include "tosser/error_text.h"
#include "tosser/open_base.h"
#include "platform/ascii_text.h"
#include "runner/builtin_zip.h"
#include "tosser/qwk/qwk_message_file.h"
#include "tosser/qwk/qwke_lines.h"
#include "tosser/reflow.h"
#include "tosser/reply_journal.h"
#include "tosser/run_aborted.h"
#include "tosser/run_outcome.h"

namespace qtoss {

namespace {

constexpr std::string_view notNew = "NE:";
// The address a QWKE hub takes messages for as commands to itself.
constexpr std::string_view hubControlName = "SBBS";

// The value of a control line ("MSGID: 1:2/3 1a2b3c4d") when it is the
// control line name; nothing otherwise.
std::optional<std::string> controlValue(std::string_view line, std::string_view name) {
  if (!line.starts_with(name) || line.size() == name.size()) return std::nullopt;
  if (line[name.size()] != ':' && line[name.size()] != ' ') return std::nullopt;
  line.remove_prefix(name.size());
  const std::size_t first = line.find_first_not_of(": ");
  if (first == std::string_view::npos) return std::string();
  line.remove_prefix(first);
  line.remove_suffix(line.size() - 1 - line.find_last_not_of(' '));
  return std::string(line);
}

struct MessageIds {
  std::string msgId;
  std::string reply;
};

// The MSGID and REPLY control lines among those that open the message's
// text (where every format keeps them); reads from startText on.
MessageIds leadingIds(MsgBase& base) {
  MessageIds ids;
  base.startText();
  bool lineStart = true;
  while (!base.endOfText()) {
    const TextChunk chunk = readChunk(base);
    if (lineStart) {
      if (chunk.text.empty() || chunk.text.front() != ctrlA) break;
      const std::string_view line = std::string_view(chunk.text).substr(1);
      if (auto v = controlValue(line, "MSGID"); v && ids.msgId.empty()) {
        ids.msgId = std::move(*v);
      } else if (auto r = controlValue(line, "REPLY"); r && ids.reply.empty()) {
        ids.reply = std::move(*r);
      }
    }
    lineStart = chunk.end == ChunkEnd::LineEnd;
  }
  return ids;
}

// What identifies an exported message when it is marked Sent after the pack.
struct ExportedMessage {
  std::int32_t number = 0;
  std::uint32_t identity = 0;  // messageIdentity of its header
  std::uint32_t key = 0;
  bool readWhole = true;  // false: it went out short and is not marked Sent
};

struct ExportedConference {
  std::uint16_t conference = 0;
  std::string baseId;
  bool markSent = true;
  std::vector<ExportedMessage> messages;
};

bool openExportBase(MsgBaseHandle& handle, SharedFiles& files, const std::string& baseId) {
  // An empty id opens nothing here: the export never stands the bad base in.
  return isOk(openBaseWithDirs(handle, files, baseId, {}).code) && !handle.empty();
}

// Marks exported messages Sent, from this run's list or from the journal of
// an earlier one, and adds their duplicate keys to the ring. Messages of one
// base come in a row, and the base stays open and locked across them, so no
// other writer comes in between a read and its rewrite.
class SentMarker {
 public:
  SentMarker(RunState& run, MsgBaseHandle& handle) : s_(run), handle_(handle) {}
  // Lets go of the base without a word: the run is being stopped.
  ~SentMarker() { release(false); }
  SentMarker(const SentMarker&) = delete;
  SentMarker& operator=(const SentMarker&) = delete;

  void mark(const JournalMessage& m);
  // Closes the last base, and logs the messages of one that did not open.
  void finish();
  // False when a message could not be marked for now (its base did not open
  // or stayed locked): a later try may succeed, so its journal stays.
  bool complete() const { return unmarked_ == 0; }

 private:
  void note(const std::string& text) { s_.log.logLine(text); }
  // report: log a base whose marks could not be written (not while stopping).
  void release(bool report);

  RunState& s_;
  MsgBaseHandle& handle_;
  std::optional<std::string> baseId_;  // the base of the last message marked
  bool opened_ = false;
  bool locked_ = false;
  std::uint32_t missed_ = 0;  // messages of a base that did not open
  std::uint32_t unmarked_ = 0;  // messages left unmarked that a later try may mark
};

void SentMarker::mark(const JournalMessage& m) {
  s_.dupes.addDupeKey(m.conference, m.key);
  if (!m.markSent) return;
  if (baseId_ != m.baseId) {
    finish();
    baseId_ = m.baseId;
    opened_ = openExportBase(handle_, s_.files, m.baseId);
    locked_ = opened_ && handle_.base().lockBase();
    if (locked_) handle_.base().gatherHeaderRewrites();
  }
  const std::string which = "Msg #" + std::to_string(static_cast<std::uint32_t>(m.number)) +
                            " of " + m.baseId;
  if (!opened_) {
    ++missed_;
    ++unmarked_;
    return;
  }
  MsgBase& base = handle_.base();
  base.seekFirst(m.number);
  bool same = base.seekFound();
  if (same) {
    base.readHeader();
    same = base.getMsgNum() == m.number && messageIdentity(base) == m.identity;
  }
  if (!same) {
    note(which + " changed after its export; not marked Sent");
    return;
  }
  if (base.isSent()) return;
  base.setSent(true);
  base.rewriteHeader();
  if (DosCode rc = base.lastError(); !isOk(rc)) {
    note(codeText("Cannot mark " + which + " Sent", rc));
    ++unmarked_;
  }
}

void SentMarker::release(bool report) {
  if (opened_) {
    // The headers marked under the lock may go out only as it is let go.
    if (locked_ && !handle_.base().unlockBase() && report) {
      note(codeText("Cannot mark the exported messages of " + *baseId_ + " Sent",
                    handle_.base().lastError()));
      ++unmarked_;
    }
    handle_.close();
  }
  opened_ = locked_ = false;
}

void SentMarker::finish() {
  if (!baseId_) return;
  if (opened_) {
    release(true);
    s_.releaseTimeSlice();
  } else if (missed_ > 0) {
    note("Cannot open " + *baseId_ + " to mark " + std::to_string(missed_) +
         " exported messages Sent");
  }
  baseId_.reset();
  missed_ = 0;
}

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
  // REPPATH, or the current directory when it is empty.
  std::string repDir() const {
    return s_.settings.repPath.empty() ? s_.dos.currentDir() : s_.settings.repPath;
  }
  std::string journalPath() const {
    return qwk::packetFilePath(s_.settings.repPath, s_.bbsId + std::string(replyJournalExtension));
  }

  bool finishEarlierExport();
  void discardJournal(const std::string& why);
  [[noreturn]] void journalStop(DosCode rc, std::string_view what);
  void openReplyFile();
  bool openBase(const std::string& baseId) { return openExportBase(handle_, s_.files, baseId); }
  void exportConference(const ConferenceEntry& entry);
  void exportMessage(std::uint16_t conference, ExportedConference& done);
  void warnIfDropped(MsgBase& base, std::uint32_t number, const std::string& baseId);
  bool packAndInstall();
  bool packFailed(const std::string& text, DosCode code = DosCode::Ok,
                  const std::string& file = {});
  bool packetHoldsReply(const std::string& packet, bool builtinPacked);
  bool memberIsReply(const std::string& packet);
  bool install(const std::string& packet);
  void markSent();

  RunState& s_;
  Archivers& archivers_;
  MsgBaseHandle handle_;
  QwkMessageFile rep_;
  bool earlierPacket_ = false;
  std::vector<ExportedConference> done_;
  std::uint32_t exported_ = 0;
  std::string writeFailed_;  // what a failed write to the reply file says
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
    // Deleted messages are visited in a base that numbers by record (Ezycom).
    if (!base.isDeleted() && !base.getSubject().starts_with(notNew) && !base.isSent()) {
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
  if (writeFailed_.empty()) writeFailed_ = "Cannot write " + work(s_.bbsId + ".MSG");
  const std::string& what = writeFailed_;
  check(rep_.beginMessage(), what);
  rep_.setHeaderConference(conference);
  rep_.setHeaderDate(base.getDate());
  rep_.setHeaderTime(base.getTime());
  rep_.setHeaderPassword(" ");
  rep_.setHeaderStatus(replyStatus(base.isPrivate(), base.isReceived()));

  const TosserSettings& set = s_.settings;
  // Long fields go as QWKE lines to a hub that reads them, otherwise as 0xFF
  // extended lines; a QWKE hub gets the message's ids for threading too,
  // all of them ahead of the text.
  std::vector<std::string> top;
  if (set.qwke) {
    const MessageIds ids = leadingIds(base);
    if (!ids.msgId.empty()) top.push_back(qwk::topKludgeLine("MSGID", ids.msgId));
    if (!ids.reply.empty()) top.push_back(qwk::topKludgeLine("REPLY", ids.reply));
  }
  // A QWKE line carries a name as the header does (upper-cased when names
  // are), and none for a name converted to the sysop's, which goes whole in
  // the header.
  auto longField = [&](qwk::LongField field, std::string_view name, const std::string& value,
                       bool converted) {
    if (value.size() <= qwk::maxName) return;
    if (!set.qwke) {
      top.push_back(rep_.buildExtendedLine(name, value));
    } else if (!converted) {
      const bool isName = field != qwk::LongField::Subject;
      top.push_back(qwk::longFieldLine(field, isName && set.upperCaseNames ? upperText(value)
                                                                           : value));
    }
  };
  const std::string to = base.getTo();
  const bool toConverted = set.convertOutgoing && isSysopName(to);
  rep_.setHeaderTo(to);
  longField(qwk::LongField::To, "TO", to, toConverted);
  if (toConverted) rep_.setHeaderTo(set.sysopName);

  const std::string from = base.getFrom();
  const bool fromConverted = set.convertOutgoing && isSysopName(from);
  rep_.setHeaderFrom(from);
  longField(qwk::LongField::From, "FROM", from, fromConverted);
  if (fromConverted) rep_.setHeaderFrom(set.sysopName);

  const std::string subject = base.getSubject();
  rep_.setHeaderSubject(subject);
  longField(qwk::LongField::Subject, "SUBJECT", subject, false);
  for (const std::string& line : top) check(rep_.writeRepLine(line), what);
  s_.screen.showConference(conference);
  s_.screen.showSubject(subject);
  rep_.setNetTag(true);

  base.startText();
  const auto number = static_cast<std::uint32_t>(base.getMsgNum());
  s_.log.logProgress("Exporting Msg #" + std::to_string(number) + " From " +
                     s_.conferenceNames.conferenceName(conference));
  if (set.qwke) warnIfDropped(base, number, done.baseId);

  const bool isLocal = base.isLocal();
  DosCode textCode = DosCode::Ok;
  const bool tearSeen = reflowText(base, isLocal, [&](std::string_view line) {
    if (isOk(textCode)) textCode = rep_.writeRepLine(line);
  });
  check(textCode, what);
  if (const std::string cut = base.textCut(); !cut.empty()) {
    note("Msg #" + std::to_string(number) + " of " + done.baseId + ": " + cut);
  }
  const std::string& origin = set.originLines[s_.conferences.conferenceOrigin(conference)];
  if (!tearSeen) check(rep_.writeRepLine("---"), what);
  if (isLocal && !origin.empty()) check(rep_.writeRepLine(origin), what);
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
  done.messages.push_back(
      {base.getMsgNum(), messageIdentity(base), rep_.replyKeyCrc(), isOk(readCode)});
  s_.screen.showExported(exported_);
  s_.releaseTimeSlice();
}

// Such a hub drops these messages without a word; they go out all the same,
// and the sysop learns of it here.
void Exporter::warnIfDropped(MsgBase& base, std::uint32_t number, const std::string& baseId) {
  const std::string to = base.getTo();
  const std::string which = "Warning: Msg #" + std::to_string(number) + " of " + baseId;
  if (base.isPrivate() && (to.empty() || equalsNoCase(to, "All"))) {
    note(which + " is private and addressed to " + (to.empty() ? "nobody" : to) +
         ": a QWKE hub drops such a message without a word");
  }
  if (equalsNoCase(to, hubControlName)) {
    note(which + " is addressed to " + to +
         ", a QWKE hub's own control address: the hub drops it as mail without a word");
  }
}

// Reads the reply file out of what the built-in PKZIP wrote, through the
// built-in PKUNZIP's checks and its CRC, without unpacking it into a file:
// the member must have the size and CRC-32 of the reply file as it was
// written (kept by the writer, an appended file's earlier part included).
bool Exporter::memberIsReply(const std::string& packet) {
  zip::MemberRead read;
  const int rc = zip::readZipMember(
      s_.dos, packet, s_.settings.workPath, s_.bbsId + ".MSG",
      [](std::span<const std::uint8_t>) { return true; }, nullptr, &read);
  return rc == zip::exitOk && read.size == rep_.repFileSize() && read.crc == rep_.repFileCrc();
}

// Unpacks packet into a directory of its own and compares its reply file
// with the one written; what the built-in PKZIP wrote is read back in place.
bool Exporter::packetHoldsReply(const std::string& packet, bool builtinPacked) {
  if (builtinPacked) return memberIsReply(packet);
  const std::string dir = work(packCheckDirName) + "\\";
  removeDirectory(s_.dos, dir);
  if (!isOk(s_.dos.makeDir(dir.substr(0, dir.size() - 1)))) return false;
  const auto kind = archivers_.detectArchiver(s_.settings.archivers, packet, dir);
  const bool same = kind.has_value() &&
                    sameContents(s_.dos, dir + s_.bbsId + ".MSG", work(s_.bbsId + ".MSG"));
  removeDirectory(s_.dos, dir);
  return same;
}

// Puts the checked packet in place of REPPATH\<bbsid>.REP, in the order the
// reply journal's header comment gives: a fresh file for it beside the
// target, the journal naming that file and the messages, the packet copied
// into the file, and the rename over the target. After a failure nothing is
// installed and neither the journal nor the fresh file is left.
bool Exporter::install(const std::string& packet) {
  const std::string target = repPacket();
  const std::string dir = repDir();
  auto failed = [&](const std::string& file, DosCode rc) {
    return packFailed(codeText("Cannot write " + file, rc), rc, file);
  };
  JournalHead head;
  if (DosCode rc = fileCrc32(s_.dos, packet, head.packetSize, head.packetCrc); !isOk(rc)) {
    return failed(packet, rc);
  }
  std::string temp;
  std::unique_ptr<DosFile> out;
  if (DosCode rc = s_.dos.createUnique(dir, temp, out); !isOk(rc)) return failed(target, rc);
  head.packetTemp = std::string(dospath::fileNamePart(temp));

  ReplyJournalWriter journal;
  DosCode begun = journal.begin(s_.dos, dir, head);
  for (const ExportedConference& c : done_) {
    if (!isOk(begun)) break;
    JournalMessage entry{c.conference, false, 0, 0, 0, c.baseId};
    for (const ExportedMessage& m : c.messages) {
      entry.markSent = c.markSent && m.readWhole;
      entry.number = m.number;
      entry.identity = m.identity;
      entry.key = m.key;
      journal.add(entry);
    }
  }
  if (DosCode rc = isOk(begun) ? journal.finish(journalPath()) : begun; !isOk(rc)) {
    (void)out->close();
    out.reset();
    (void)s_.dos.remove(temp);
    return failed(journalPath(), rc);
  }
  DosCode rc = copyInto(s_.dos, packet, *out);
  if (isOk(rc)) rc = out->sync();
  const DosCode closed = out->close();
  if (isOk(rc)) rc = closed;
  out.reset();
  if (isOk(rc)) rc = s_.dos.rename(temp, target);
  if (isOk(rc)) return true;
  // The journal goes first: while it is there, the fresh file is what tells
  // a later run that this packet was never installed.
  if (DosCode gone = s_.dos.remove(journalPath()); isOk(gone)) {
    (void)s_.dos.remove(temp);
  } else {
    note(codeText("Cannot remove " + journalPath(), gone) + "; the next export discards it");
  }
  return failed(target, rc);
}

bool Exporter::packAndInstall() {
  s_.screen.showStatus("Compressing reply packet.");
  const std::string packet = work(s_.bbsId + ".REP");
  (void)s_.dos.remove(packet);
  // The archiver adds to a copy of the earlier packet, so whatever else it
  // holds stays, and the earlier packet itself is not touched.
  if (earlierPacket_) {
    if (DosCode rc = copyFile(s_.dos, repPacket(), packet); !isOk(rc)) {
      return packFailed(codeText("Cannot copy " + repPacket(), rc), rc, packet);
    }
  }
  const RunResult result = archivers_.pack(s_.settings.archivers, s_.settings.replyArchiver,
                                           packet, work(s_.bbsId + ".MSG"));
  if (result != run::ok) {
    return packFailed("Compressing " + repPacket() + " failed (archiver result " +
                      std::to_string(result) + ")");
  }
  const bool builtinPacked = archivers_.lastRunWasBuiltinPkzip();
  if (!s_.files.fileExists(packet) || !packetHoldsReply(packet, builtinPacked)) {
    return packFailed("Compressing " + repPacket() + " failed (the packet does not hold " +
                      s_.bbsId + ".MSG)");
  }
  return install(packet);
}

// Logs why no packet was made and tells the run's outcome; always false.
bool Exporter::packFailed(const std::string& text, DosCode code, const std::string& file) {
  note(text + "; no message marked Sent");
  if (code == DosCode::DiskFull) {
    s_.outcome.diskFull(file);
  } else {
    s_.outcome.packFailed(text + "; nothing marked Sent");
  }
  return false;
}

void Exporter::markSent() {
  bool complete = false;
  {
    SentMarker marker(s_, handle_);
    for (const ExportedConference& c : done_) {
      for (const ExportedMessage& m : c.messages) {
        marker.mark({c.conference, c.markSent && m.readWhole, m.number, m.identity, m.key, c.baseId});
      }
    }
    marker.finish();
    complete = marker.complete();
  }
  // Messages in the installed packet that are still unsent would go out
  // again with the next scan: the journal lets the next export mark them first.
  if (!complete) {
    note(journalPath() + " kept: the next export marks its messages Sent before it scans");
    return;
  }
  if (DosCode rc = s_.dos.remove(journalPath()); !isOk(rc)) {
    note(codeText("Cannot remove " + journalPath(), rc) +
         "; the next export finds its messages marked already");
  }
}

void Exporter::journalStop(DosCode rc, std::string_view what) {
  const std::string text = fileErrorText(journalPath(), what, rc);
  note(text);
  throw RunAborted(rc, text);
}

void Exporter::discardJournal(const std::string& why) {
  note(journalPath() + ": " + why);
  if (DosCode rc = s_.dos.remove(journalPath()); !isOk(rc)) {
    journalStop(rc, "cannot remove the journal of an earlier export");
  }
}

// An earlier run that stopped after writing its journal: its packet either
// replaced REPPATH\<bbsid>.REP or it did not, and the journal's fresh file
// tells which (reply_journal.h). Installed: its marking is finished, so the
// scan below does not send those messages again. Not installed: the journal
// and the fresh file go, and the scan sends the messages as unsent ones.
// False when some of them still cannot be marked: the journal stays, and this
// run sends nothing, or the scan would send those messages a second time.
bool Exporter::finishEarlierExport() {
  const std::string path = journalPath();
  ReplyJournalReader journal(s_.dos);
  const DosCode rc = journal.open(path);
  if (rc == DosCode::FileNotFound || rc == DosCode::PathNotFound) return true;
  if (!isOk(rc)) journalStop(rc, "cannot read the journal of an earlier export");
  if (!journal.whole()) {
    // Renamed into place only when whole, and before its packet was: the
    // packet it names was never installed, so its messages are unsent.
    journal.close();
    discardJournal("damaged journal of an earlier export (" + journal.damage() +
                   "); discarded, its messages are still unsent");
    return true;
  }
  const std::string count = std::to_string(journal.count());
  const std::string temp = qwk::packetFilePath(s_.settings.repPath, journal.head().packetTemp);
  if (s_.files.fileExists(temp)) {
    journal.close();
    discardJournal("the packet of an earlier export was never installed; discarded, its " +
                   count + " messages are still unsent");
    (void)s_.dos.remove(temp);
    return true;
  }
  std::uint32_t size = 0, crc = 0;
  const bool same = isOk(fileCrc32(s_.dos, repPacket(), size, crc)) &&
                    size == journal.head().packetSize && crc == journal.head().packetCrc;
  note(same ? "Marking the " + count + " messages of an earlier export in " + repPacket() +
                  " Sent, as " + path + " names them"
            : repPacket() + " is no longer the packet " + path +
                  " names (it was installed and has been taken since); marking its " + count +
                  " messages Sent");
  bool complete = false;
  {
    SentMarker marker(s_, handle_);
    JournalMessage m;
    bool got = false;
    while (true) {
      if (DosCode read = journal.next(m, got); !isOk(read)) {
        journalStop(read, "cannot read the journal of an earlier export");
      }
      if (!got) break;
      marker.mark(m);
    }
    marker.finish();
    complete = marker.complete();
  }
  journal.close();
  if (!complete) {
    const std::string text = "Not all messages " + path +
                             " names could be marked Sent; it is kept, and this run exports "
                             "nothing so that none of them is sent twice";
    note(text);
    s_.outcome.packFailed(text);
    return false;
  }
  if (DosCode gone = s_.dos.remove(path); !isOk(gone)) {
    journalStop(gone, "cannot remove the journal of an earlier export");
  }
  return true;
}

ExportResult Exporter::execute() {
  s_.screen.showStatus("Scanning messages for export.");
  note("Scanning for export to " + s_.bbsId);
  if (!finishEarlierExport()) return {ExportOutcome::PackFailed, 0};
  openReplyFile();
  for (const ConferenceEntry& entry : s_.conferences.entries()) {
    if (entry.baseId.empty()) continue;  // no base of its own to scan
    s_.screen.showConference(entry.conference);
    rep_.setUpperCaseNames(s_.settings.upperCaseNames);
    exportConference(entry);
  }
  check(rep_.closeRep(), "Cannot write " + work(s_.bbsId + ".MSG"));
  s_.log.flush();  // the scan's progress lines, before the pack takes its time

  if (exported_ == 0) return {ExportOutcome::NothingNew, 0};
  if (!packAndInstall()) {
    return {ExportOutcome::PackFailed, 0};
  }
  markSent();
  s_.totals.exported = exported_;
  return {ExportOutcome::Packed, exported_};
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
