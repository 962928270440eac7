#include "tosser/import.h"

#include <algorithm>
#include <set>

#include "msgbase/base_id.h"
#include "msgbase/format_table.h"
#include "msgbase/text.h"
#include "platform/dos_path.h"
#include "tosser/error_text.h"
#include "tosser/open_base.h"
#include "tosser/run_aborted.h"
#include "tosser/unpacked_files.h"

namespace qtoss {

namespace {

constexpr std::string_view messagesFile = "MESSAGES.DAT";
// Names beginning with this, in any case, are converted to the hub sysop's.
constexpr std::string_view sysopPrefix = "SYSOP";

std::string extensionOf(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : upperText(name.substr(dot + 1));
}

[[noreturn]] void stopOn(DosCode rc, std::string_view file, std::string_view what) {
  throw RunAborted(rc, fileErrorText(file, what, rc));
}

}  // namespace

std::string messageText(std::string_view packet, std::uint32_t number, std::uint16_t conference) {
  return std::string(packet) + " message #" + std::to_string(number) + " (conference " +
         std::to_string(conference) + ")";
}

void orderPackets(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string ea = extensionOf(a), eb = extensionOf(b);
    const bool qa = ea == "QWK", qb = eb == "QWK";
    if (qa != qb) return qa;
    return ea < eb;
  });
}

Importer::Importer(RunState& run, PacketUnpacker unpack, MsgBaseFactory factory)
    : run_(run), unpack_(std::move(unpack)), bases_(run.files, std::move(factory)),
      packet_(run.dos), resume_(run.dos, resumeFileName(run.bbsId)),
      batchRecord_(run.dos, batchFileName(run.bbsId)) {
  packet_.setUpperCaseNames(run.settings.upperCaseNames);
  if (run.settings.dupeCheck) {
    journal_ = std::make_unique<DupeJournal>(run.dos, dupesFileName);
    journal_->hold();
  }
}

// A run given up (RunAborted) takes back what it held: the resume record
// does not count it, so the next run stores it.
Importer::~Importer() {
  dropBatch();
  run_.dupes.keepKeys();
  leaveBase();
  (void)bases_.closeAll();
}

// ------------------------------------------------------------ the run

void Importer::importRun() {
  requireQwkPath();
  if (!started_) run_.tossedPackets.emplace();
  started_ = true;
  const std::string pattern = run_.settings.qwkPath + run_.bbsId + ".Q*";
  // Directories and other files that are not plain files are found too, so
  // that they are reported instead of passed over.
  const std::uint8_t anyKind = attr::archive | attr::directory | attr::system;
  while (!diskFull_) {
    std::vector<std::string> round;
    FindState found;
    if (isOk(run_.dos.findFirst(pattern, anyKind, found))) {
      do {
        if (!handled_.contains(upperText(found.current.name))) round.push_back(found.current.name);
      } while (isOk(run_.dos.findNext(found)));
    }
    if (round.empty()) {
      if (handled_.empty()) {
        const std::string& dir = run_.settings.qwkPath;
        note("No packet " + run_.bbsId + ".Q* in " + (dir.empty() ? run_.dos.currentDir() : dir));
      }
      break;
    }
    orderPackets(round);
    if (round.size() > packetListSize) round.resize(packetListSize);
    for (const std::string& name : round) {
      if (diskFull_) break;
      handled_.insert(upperText(name));
      // As it is when the toss begins, for the driver to delete only this file.
      PacketStamp stamp{name, 0, 0};
      if (FindState now; isOk(run_.dos.findFirst(run_.settings.qwkPath + name, anyKind, now))) {
        stamp = {name, now.current.size, now.current.dosTime};
      }
      if (tossPacket(name)) {
        run_.tossedPackets->push_back(stamp);
      } else {
        run_.outcome.packetKept(name, {});
        note("Kept " + name + " in the QWK directory: not all of its mail was stored");
      }
    }
  }
  if (diskFull_) note("A disk is full: the packets not tossed yet stay for the next run");
  run_.dupes.keepKeys();  // nothing is held between runs: what others add is theirs
  logIgnored();
  if (journal_) {
    if (DosCode rc = journal_->close(); !isOk(rc)) {
      stopOn(rc, dupesFileName, "cannot write the duplicate keys");
    }
  }
  if (DosCode rc = resume_.close(); !isOk(rc)) {
    stopOn(rc, resume_.path(), "cannot record how far the packet was tossed");
  }
  if (DosCode rc = batchRecord_.close(); !isOk(rc)) {
    stopOn(rc, batchRecord_.path(), "cannot record the messages being stored");
  }
}

void Importer::forgetPacket(const std::string& name) { handled_.erase(upperText(name)); }

void Importer::keep(const std::string& why) { run_.outcome.packetKept(packetName_, why); }

void Importer::notStored(DosCode code) {
  run_.outcome.messageNotStored(packetName_);
  if (code == DosCode::DiskFull) {
    run_.outcome.diskFull(openBaseId_);
    diskFull_ = true;
  }
}

// Why the QWKPATH entry name cannot be a packet, or an empty text.
std::string Importer::packetFileProblem(const std::string& name) {
  std::uint8_t a = 0;
  if (DosCode rc = run_.dos.fileAttributes(run_.settings.qwkPath + name, a); !isOk(rc)) {
    return codeText("cannot be read", rc);
  }
  if ((a & attr::directory) != 0) return "it is a directory, not a packet file";
  if ((a & attr::archive) == 0) return "it is not a regular file";
  return {};
}

// Unpacks the packet into the work directory; false (and the reason logged
// and kept) when there is nothing there to toss.
bool Importer::unpackPacket(const std::string& name) {
  const std::string& work = run_.settings.workPath;
  UnpackReport report{packetFileProblem(name), {}, {}};
  if (report.problem.empty()) {
    // A MESSAGES.DAT left by the packet before, in any spelling, must not
    // pass for this one's when this one fails to unpack.
    while (isOk(run_.dos.remove(qwk::packetFilePath(work, messagesFile)))) {}
    // Nor the long fields of another packet's messages pass for this one's.
    while (isOk(run_.dos.remove(qwk::packetFilePath(work, qwk::headersFileName)))) {}
    report = unpack_(run_.settings.qwkPath + name, work);
    if (report.problem.empty()) report.problem = caseTwinsIn(run_.dos, work);
  }
  logConferenceCount();
  run_.totals.currentConference = -1;
  if (report.problem.empty()) {
    const DosCode rc = packet_.openPacket(work);
    if (isOk(rc)) return readHeadersDat(name);
    report.problem = rc == DosCode::FileNotFound ? "no MESSAGES.DAT after unpacking"
                                                 : codeText("cannot open its MESSAGES.DAT", rc);
    if (!report.unpackerStatus.empty()) report.problem += " (" + report.unpackerStatus + ")";
  }
  note("Refused " + name + ": " + report.problem);
  if (report.fullFile.empty()) {
    keep(report.problem);
  } else {
    run_.outcome.diskFull(report.fullFile);
    diskFull_ = true;
  }
  return false;
}

// The packet's HEADERS.DAT, when it has one. One too large for its
// MESSAGES.DAT is no list of this packet's headers: the packet is refused.
bool Importer::readHeadersDat(const std::string& name) {
  if (DosCode rc = packet_.readHeadersDat(run_.settings.workPath); !isOk(rc)) {
    stopOn(rc, qwk::headersFileName, "cannot read the packet");
  }
  if (!packet_.headersRefused()) return true;
  const std::string problem =
      std::string(qwk::headersFileName) + " of " + std::to_string(packet_.headersSize()) +
      " bytes is larger than its MESSAGES.DAT of " + std::to_string(packet_.messagesSize()) +
      " bytes allows (" + std::to_string(qwk::headersDatLimit(packet_.messagesSize())) + ")";
  note("Refused " + name + ": " + problem);
  keep(problem);
  (void)packet_.closePacket();
  return false;
}

// A QWKPATH that names no directory finds no packet, and that must not pass
// for a quiet night: the run stops with PathNotFound.
void Importer::requireQwkPath() {
  std::string dir = run_.settings.qwkPath;
  if (dir.empty()) return;
  while (dir.size() > 1 && dospath::endsWithSeparator(dir) && dir[dir.size() - 2] != ':') {
    dir.pop_back();
  }
  std::uint8_t attributes = 0;
  const DosCode rc = run_.dos.fileAttributes(dir, attributes);
  if (isOk(rc) && (attributes & attr::directory) != 0) return;
  throw RunAborted(DosCode::PathNotFound, "QWKPATH " + dir + ": no such directory");
}

// A line at each change of conference, which in a packet of mixed
// conferences comes with nearly every message: written as progress.
void Importer::logConferenceCount() {
  if (std::string line = run_.conferenceCountLine(); !line.empty()) run_.log.logProgress(line);
}

// "conference N (name)"
std::string Importer::conferenceText(std::uint16_t conference) const {
  return "conference " + std::to_string(conference) + " (" +
         run_.conferenceNames.conferenceName(conference) + ")";
}

// Dropped as the sysop chose, but counted: one line per conference and run.
void Importer::logIgnored() {
  for (const auto& [conference, count] : ignored_) {
    std::string line = conferenceText(conference);
    line.front() = 'C';
    note(line + ": " + std::to_string(count) + " messages ignored (BAD=IGNORE)");
  }
  ignored_.clear();
}

bool Importer::tossPacket(const std::string& name) {
  run_.screen.showProcessing(name);
  note("Processing " + name);
  packetName_ = name;
  batchLost_ = false;
  run_.dupes.markKeys();
  if (!unpackPacket(name)) return false;
  packet_.startMessages();
  readHeader();
  ResumePoint done = resumePoint(name);

  bool whole = true;
  counting_ = recording_;
  chooseBatchOrder();
  while (!packet_.atEnd() && !diskFull_) {
    if (run_.settings.convertIncoming) convertNames();
    run_.screen.spinner();
    const std::uint16_t conference = packet_.header().conference;
    if (run_.totals.currentConference != conference && !changeConference(conference)) {
      whole = false;
      if (recording_) recordDone({});
      counting_ = false;
    }
    shareLock();  // also while messages of a conference without a base go by

    // Looked up again for each message (an automatic area made at the change
    // is the conference's own base from its first message on); a bad base
    // type was told at the change.
    const BaseChoice choice = baseIdForConference(run_, conference, false);
    context_.badBase = choice.badBase;
    const bool posted = !choice.baseId.empty();
    bool handed = true;
    lastHeld_ = lastKeyed_ = false;
    if (posted) {
      // Held only while the count goes on: a message stored after it has
      // stopped is in no record that could tell a later run it was stored,
      // so it goes at once, its key with it. What is held goes out before a
      // message written at once.
      const bool hold = counting_ && current_ != nullptr && current_->holds && current_->locked;
      if (current_ != nullptr && !hold) (void)writeBatch();
      if (current_ != nullptr) (void)current_->handle->holdWrites(hold);
      handed = storeCurrent(name);
    } else if (choice.ignored) {
      ignored_[conference] += 1;
    } else {
      // Nowhere to go is not the sysop's choice: the packet stays.
      if (nowhereTold_.insert(conference).second) {
        note("Not stored: " + conferenceText(conference) + choice.nowhere);
      }
      run_.outcome.messageNotStored(name);
      handed = false;
    }
    if (!handed) whole = false;
    if (counting_ && handed) {
      const ResumePoint before = done;
      done.done += 1;
      done.lastKey = posted ? packet_.keyCrc() : keyOfText();
      countHanded(before, done);
    }
    counting_ = counting_ && handed;
    if (batch_.messages.size() >= batchLimit_ || heldMessages_.size() >= batchLimit_ ||
        heldBytes_ >= batchByteLimit) {
      (void)writeBatch();
    }

    if (!packet_.atEnd()) {
      packet_.nextMessage();
      readHeader();
    }
  }
  if (packet_.blockCountUnusable()) {
    const qwk::QwkHeader& h = packet_.header();
    note("Damaged packet: " + name + " message #" + std::to_string(h.messageNumber) +
         " (block " + std::to_string(packet_.headerBlock()) +
         ") has no usable block count; the rest of MESSAGES.DAT is not read");
    keep("MESSAGES.DAT is damaged");
    whole = false;
  }
  if (!closeBasesSynced()) {
    whole = false;
    if (recording_) recordDone({});
  }
  if (batchLost_) whole = false;
  run_.releaseTimeSlice();
  (void)packet_.closePacket();
  return whole;
}

void Importer::readHeader() {
  if (DosCode rc = packet_.readQwkHeader(); !isOk(rc)) {
    stopOn(rc, packetName_, "cannot read MESSAGES.DAT");
  }
}

// Reads the current message's text for its key alone.
std::uint32_t Importer::keyOfText() {
  DosCode rc = packet_.startQwkText();
  QwkLine line;
  while (isOk(rc) && !packet_.endOfMessage()) rc = packet_.readQwkLine(line);
  if (!isOk(rc)) stopOn(rc, packetName_, "cannot read MESSAGES.DAT");
  return packet_.keyCrc();
}

// Where the toss of the packet starts (MESSAGES.DAT is open at its first
// header): after the messages an earlier run of the same packet handed to
// posting, the packet read up to there. Makes the packet the record's current
// one; a packet that cannot be found for its size and time is not recorded.
ResumePoint Importer::resumePoint(const std::string& name) {
  recording_ = false;
  if (!resumeLoaded_) {
    if (DosCode rc = resume_.load(); !isOk(rc)) {
      stopOn(rc, resume_.path(), "cannot read where earlier runs left their packets");
    }
    if (resume_.damaged()) note(resume_.path() + ": not a resume record; it is written anew");
    resumeLoaded_ = true;
    afterStop_ = !resume_.entries().empty();
  }
  FindState found;
  if (!isOk(run_.dos.findFirst(run_.settings.qwkPath + name, attr::archive, found))) return {};
  const PacketStamp stamp{name, found.current.size, found.current.dosTime};
  packetStamp_ = stamp;
  ResumePoint point = recoverBatch(stamp, resume_.find(stamp));
  if (point.done > 0) {
    if (skipDone(point)) {
      note("Resuming " + name + " after " + std::to_string(point.done) +
           (point.done == 1 ? " message" : " messages") + " tossed by an earlier run");
    } else {
      note(resume_.path() + ": " + name +
           " is not the packet the record was written for; tossing it from its first message");
      packet_.startMessages();
      readHeader();
      point = {};
    }
  }
  if (DosCode rc = resume_.begin(stamp, point); !isOk(rc)) {
    stopOn(rc, resume_.path(), "cannot record how far the packet was tossed");
  }
  if (DosCode rc = batchRecord_.clear(); !isOk(rc)) {
    stopOn(rc, batchRecord_.path(), "cannot record the messages being stored");
  }
  recording_ = true;
  return point;
}

// Moves past the messages point counts; false when the packet has fewer, or
// the last of them does not carry the key the record names.
bool Importer::skipDone(const ResumePoint& point) {
  for (std::uint32_t n = 1; n <= point.done; ++n) {
    if (packet_.atEnd()) return false;
    run_.screen.spinner();
    if (n == point.done && keyOfText() != point.lastKey) return false;
    packet_.nextMessage();
    readHeader();
  }
  return true;
}

// After the message's base and its key in DUPES.DAT: a kill before this
// costs one message stored twice, never one skipped.
void Importer::recordDone(ResumePoint point) {
  if (DosCode rc = resume_.advance(point); !isOk(rc)) {
    stopOn(rc, resume_.path(), "cannot record how far the packet was tossed");
  }
}

// ------------------------------------------------------------ batches

// The entries of a batch go in the order of the messages, a run of one
// base at a time, so that those a stop lets through are the batch's first
// messages. Where every stored message's key goes to a ring that keeps
// twice a batch of them, each base's entries may go in one write instead:
// the next run journals the keys of every message the stop let through and
// goes on from the first it did not, and those stored after it come back
// refused as duplicates.
void Importer::chooseBatchOrder() {
  constexpr std::int32_t smallestRing = 256;
  const std::int32_t ring = run_.dupes.limit();
  entriesByBase_ = journal_ != nullptr && run_.dupes.takesKeys() && ring >= smallestRing;
  batchLimit_ = entriesByBase_ ? std::min(batchMessageLimit, static_cast<std::size_t>(ring / 2))
                               : batchMessageLimit;
}

void Importer::countHanded(const ResumePoint& before, const ResumePoint& done) {
  if (!lastHeld_ && batch_.messages.empty()) {
    recordDone(done);
    return;
  }
  if (batch_.messages.empty()) batch_.from = before;
  BatchMessage m;
  m.keyed = lastKeyed_;
  m.key = DupeKey{packet_.header().conference, done.lastKey};
  batch_.messages.push_back(m);
  batchSlots_.push_back(lastHeld_ ? current_ : nullptr);
  batchDone_ = done;
}

bool Importer::writeBatch() {
  if (heldRuns_.empty() && batch_.messages.empty()) return true;
  std::vector<OpenBases::Slot*> slots;  // each base once, in the order first held
  for (const HeldRun& run : heldRuns_) {
    if (std::find(slots.begin(), slots.end(), run.slot) == slots.end()) slots.push_back(run.slot);
  }
  batch_.bases.clear();
  for (OpenBases::Slot* slot : slots) {
    HeldPlace place;
    if (DosCode rc = slot->handle->writeHeldTexts(place); !isOk(rc)) return batchFailed(*slot, rc);
    batch_.bases.push_back(BatchBase{slot->baseId, place});
  }
  // Only messages counted into the record and stored need the batch record;
  // those held after the count stopped are tossed again in any case.
  bool recorded = false;
  for (std::size_t i = 0; i < batch_.messages.size(); ++i) {
    const auto at = std::find(slots.begin(), slots.end(), batchSlots_[i]);
    const bool held = batchSlots_[i] != nullptr && at != slots.end();
    batch_.messages[i].base = held ? static_cast<std::uint16_t>(at - slots.begin()) : inNoBase;
    recorded = recorded || held;
  }
  if (recorded) {
    batch_.packet = packetStamp_;
    if (DosCode rc = batchRecord_.write(batch_); !isOk(rc)) {
      dropBatch();
      stopOn(rc, batchRecord_.path(), "cannot record the messages being stored");
    }
  }
  if (entriesByBase_) {
    for (OpenBases::Slot* slot : slots) {
      if (DosCode rc = slot->handle->writeHeldEntries(slot->handle->heldCount()); !isOk(rc)) {
        return batchFailed(*slot, rc);
      }
    }
  } else {
    for (const HeldRun& run : heldRuns_) {
      if (DosCode rc = run.slot->handle->writeHeldEntries(run.count); !isOk(rc)) {
        return batchFailed(*run.slot, rc);
      }
    }
  }
  for (OpenBases::Slot* slot : slots) {
    if (DosCode rc = slot->handle->writeHeldCounters(); !isOk(rc)) return batchFailed(*slot, rc);
  }
  // The base held last is the likeliest to be written next: it keeps the
  // room its messages took.
  const OpenBases::Slot* next = heldRuns_.empty() ? nullptr : heldRuns_.back().slot;
  for (OpenBases::Slot* slot : slots) {
    slot->handle->endHeld(slot == next);
    slot->written = true;
  }
  run_.dupes.markKeys();  // the messages are stored: their keys stay
  // From here on a stop leaves the batch record to tell the next run which
  // messages are stored.
  if (journal_) {
    if (DosCode rc = journal_->writeHeld(); !isOk(rc)) {
      stopOn(rc, dupesFileName, "cannot append a duplicate key");
    }
  }
  if (!batch_.messages.empty()) recordDone(batchDone_);
  if (DosCode rc = batchRecord_.clear(); !isOk(rc)) {
    stopOn(rc, batchRecord_.path(), "cannot record the messages being stored");
  }
  clearBatch();
  return true;
}

// Takes every held message back out of its base, and their keys out of the
// ring: they were not stored.
void Importer::dropBatch() {
  for (const HeldRun& run : heldRuns_) run.slot->handle->dropHeld();
  if (journal_) journal_->dropHeld();
  run_.dupes.takeBackKeys();
  clearBatch();
}

// Empties the bookkeeping of the batch; the ring's keys so far are kept.
void Importer::clearBatch() {
  run_.dupes.markKeys();
  batch_.messages.clear();
  batch_.bases.clear();
  batchSlots_.clear();
  heldRuns_.clear();
  heldMessages_.clear();
  heldBytes_ = 0;
  batchImported_ = 0;
}

// A held batch that could not be written is taken back, so no part of it
// stays in a base; its messages are not stored, and the packet stays.
bool Importer::batchFailed(const OpenBases::Slot& slot, DosCode code) {
  const std::vector<HeldMessage> lost = heldMessages_;
  const std::string baseId = slot.baseId;
  run_.totals.totalImported -= batchImported_;
  dropBatch();
  // Its entries no longer lie where the record says.
  if (DosCode rc = batchRecord_.clear(); !isOk(rc)) {
    stopOn(rc, batchRecord_.path(), "cannot record the messages being stored");
  }
  for (const HeldMessage& m : lost) {
    note(codeText("Not stored: " + messageText(packetName_, m.number, m.conference) + " in " +
                      m.slot->baseId,
                  code));
  }
  run_.outcome.messageNotStored(packetName_);
  if (code == DosCode::DiskFull) {
    run_.outcome.diskFull(baseId);
    diskFull_ = true;
  }
  counting_ = false;
  batchLost_ = true;
  return false;
}

// An earlier run stopped while it wrote a batch of this packet from point
// on: the messages of it that reached an index stay as they are (their keys
// journalled now if that was not done) and the toss goes on after them.
ResumePoint Importer::recoverBatch(const PacketStamp& stamp, ResumePoint point) {
  Batch batch;
  bool found = false;
  if (DosCode rc = batchRecord_.load(batch, found); !isOk(rc)) {
    stopOn(rc, batchRecord_.path(), "cannot read the messages an earlier run was storing");
  }
  if (!found || !batch.packet.samePacket(stamp) || batch.from != point) return point;
  std::vector<std::uint32_t> left;
  for (const BatchBase& b : batch.bases) {
    bool synced = true;
    (void)useBase(b.baseId, synced);
    std::uint32_t count = 0;
    if (current_ != nullptr) {
      holdLock(*current_);
      if (current_->locked) (void)current_->handle->countHeldStored(b.place, count);
    }
    left.push_back(count);
    leaveBase();
  }
  // A base's stored messages are its first ones in the batch; the record
  // goes on to the first message that was not stored.
  std::size_t first = batch.messages.size(), stored = 0;
  std::vector<bool> in(batch.messages.size(), false);
  for (std::size_t i = 0; i < batch.messages.size(); ++i) {
    const BatchMessage& m = batch.messages[i];
    if (m.base == inNoBase) continue;
    if (left[m.base] == 0) {
      first = std::min(first, i);
      continue;
    }
    left[m.base] -= 1;
    in[i] = true;
    ++stored;
  }
  if (stored == 0) return point;
  for (std::size_t i = 0; i < batch.messages.size(); ++i) {
    const BatchMessage& m = batch.messages[i];
    if (!in[i] || !m.keyed || run_.dupes.containsDupe(m.key.crc)) continue;
    if (run_.dupes.addDupeKey(m.key.conference, m.key.crc) && journal_) {
      (void)journal_->append(m.key.conference, m.key.crc);
    }
  }
  if (journal_) {
    if (DosCode rc = journal_->writeHeld(); !isOk(rc)) {
      stopOn(rc, dupesFileName, "cannot append a duplicate key");
    }
  }
  note("Found " + std::to_string(stored) + (stored == 1 ? " message" : " messages") + " of " +
       stamp.name + " stored by an earlier run that was stopped before it counted them");
  if (first == 0) return point;
  return ResumePoint{point.done + static_cast<std::uint32_t>(first),
                     batch.messages[first - 1].key.crc};
}

void Importer::convertNames() {
  const std::string& hubSysop = run_.settings.hubSysopName;
  if (startsWithNoCase(packet_.header().to, sysopPrefix)) packet_.setHeaderTo(hubSysop);
  if (startsWithNoCase(packet_.header().from, sysopPrefix)) packet_.setHeaderFrom(hubSysop);
}

// Posts the current message; false when it was not stored (or only in part).
bool Importer::storeCurrent(const std::string& packetName) {
  const qwk::QwkHeader& h = packet_.header();
  // Built only for a line that needs it: most messages have none.
  auto which = [&] { return messageText(packetName, h.messageNumber, h.conference); };
  if (current_ == nullptr) {
    note(codeText("Not stored: " + which() + ": cannot open " + openBaseId_, openError_));
    notStored(openError_);
    return false;
  }
  RunTotals& totals = run_.totals;
  totals.conferenceImported += 1;  // every message handed to posting
  MsgBase& base = current_->handle.base();
  const std::size_t heldBefore = base.heldCount(), bytesBefore = base.heldBytes();
  const std::size_t keysBefore = journal_ ? journal_->heldKeys() : 0;
  const PostResult r =
      postMessage(run_, PostTarget{base, packet_, journal_.get(), openBaseId_}, context_);
  lastHeld_ = base.heldCount() > heldBefore;
  lastKeyed_ = journal_ && journal_->heldKeys() > keysBefore;
  if (lastHeld_) {
    if (heldRuns_.empty() || heldRuns_.back().slot != current_) {
      heldRuns_.push_back(HeldRun{current_, 0});
    }
    heldRuns_.back().count += 1;
    heldMessages_.push_back(HeldMessage{h.messageNumber, h.conference, current_});
    heldBytes_ += base.heldBytes() - bytesBefore;
  } else {
    // Written at once (nothing else is held then): so is its key.
    run_.dupes.markKeys();
    if (DosCode rc = lastKeyed_ ? journal_->writeHeld() : DosCode::Ok; !isOk(rc)) {
      stopOn(rc, dupesFileName, "cannot append a duplicate key");
    }
  }
  if (r.outcome == PostOutcome::Duplicate) {
    totals.duplicates += 1;
    run_.screen.showDuplicates(totals.duplicates);
  } else {
    current_->written = true;
  }
  if (r.outcome == PostOutcome::Stored) {
    for (const std::string& line : storedMessageNotes(current_->handle.base(), openBaseId_)) {
      note(line);
    }
  }
  // Messages in the bad base are stored but not counted as imported.
  if (r.outcome == PostOutcome::Stored && !context_.badBase) {
    totals.totalImported += 1;
    if (lastHeld_) batchImported_ += 1;
  }
  run_.screen.showImported(totals.totalImported);
  bool stored = true;
  if (r.outcome == PostOutcome::Failed) {
    note(codeText("Not stored: " + which() + " in " + openBaseId_, r.code));
    notStored(r.code);
    stored = false;
  }
  if (packet_.messageTruncated()) {
    note("Damaged packet: " + which() + " runs past the end of MESSAGES.DAT");
    keep("MESSAGES.DAT is damaged");
    stored = false;
  }
  return stored;
}

// ------------------------------------------------------------ conferences

// A run that stopped part-way (killed, most likely) may have been stopped
// between two writes of one message: a header without its index entry, or a
// count that missed the message. The run after it sets such bases right,
// once each, before it stores into them.
void Importer::repairBase(const std::string& baseId) {
  const BaseFormat* format = baseFormatOf(baseId);
  if (format == nullptr || format->repair == nullptr) return;
  const RepairReport r = format->repair(run_.files, baseLocation(baseId));
  for (const std::string& line : r.repairs) {
    std::string text = "Repaired " + baseId;
    text += ": ";
    text += line;
    note(text);
  }
  if (!isOk(r.error)) note(codeText("Cannot repair " + baseId, r.error));
}

// False when a base that left the packet's open bases could not be synced.
bool Importer::changeConference(std::uint16_t conference) {
  logConferenceCount();
  run_.totals.conferenceImported = 0;
  run_.totals.currentConference = conference;
  leaveBase();
  bool synced = true;
  const BaseChoice choice =
      baseIdForConference(run_, conference, badTypeTold_.insert(conference).second);
  // A conference whose messages are not stored opens nothing.
  const BaseOpening opened =
      choice.baseId.empty() ? BaseOpening{} : useBase(choice.baseId, synced);
  context_.badBase = choice.badBase || opened.badBase;
  if (!opened.baseId.empty()) {
    openBaseId_ = opened.baseId;
    openError_ = opened.code;
    if (!isOk(opened.code)) note(codeText("Cannot open " + opened.baseId, opened.code));
  }
  if (current_ != nullptr) holdLock(*current_);
  // Counts changes into conferences without a base of their own, not messages.
  if (context_.badBase) {
    run_.totals.bad += 1;
  } else {
    context_.configure(run_, conference);
  }
  return synced;
}

// Makes baseId's base the current one: still open from earlier in the
// packet, or opened now (made when missing) into a new slot; synced false
// when the slot that made room for it could not be synced.
BaseOpening Importer::useBase(const std::string& baseId, bool& synced) {
  if (OpenBases::Slot* slot = bases_.find(baseId)) {
    current_ = slot;
    return BaseOpening{slot->baseId, false, DosCode::Ok};
  }
  // Opening a base may wait for its lock (to see whether it must be made):
  // no other may be held meanwhile.
  (void)writeBatch();
  bases_.unlockAll();
  OpenBases::Closed evicted;
  OpenBases::Slot& slot = bases_.add(baseId, evicted);
  if (!isOk(evicted.code)) synced = syncFailed(evicted);
  BaseOpening opened = openBaseWithDirs(slot.handle, run_.files, baseId, run_.settings.badBaseId);
  // A writer stopped inside a message can leave a base that does not open at
  // all (files whose lengths disagree): it is set right, then opened again.
  if (slot.handle.empty() && afterStop_ && repaired_.insert(opened.baseId).second) {
    repairBase(opened.baseId);
    const bool bad = opened.badBase;
    opened = openBaseWithDirs(slot.handle, run_.files, baseId, run_.settings.badBaseId);
    opened.badBase = opened.badBase || bad;
  }
  if (slot.handle.empty()) {
    bases_.forget(slot);
    return opened;
  }
  if (afterStop_ && repaired_.insert(opened.baseId).second) repairBase(opened.baseId);
  slot.holds = slot.handle->holdWrites(true);
  current_ = &slot;
  return opened;
}

// No base is current; the bases stay open (and locked for the rest of the
// slice) for the packet's later messages.
void Importer::leaveBase() { current_ = nullptr; }

// Takes slot's lock for the slice: still held from earlier in it, taken
// while free beside the locks already held, or, when another writer has it,
// waited for once every lock held has been let go, so that no lock is ever
// waited for while another is held (another writer doing the same in
// another order cannot be kept waiting by us for ever).
void Importer::holdLock(OpenBases::Slot& slot) {
  if (slot.locked) return;
  const bool others = bases_.anyLocked();
  if (others && slot.handle->tryLockBase()) {
    slot.locked = true;
    return;
  }
  if (others) {
    (void)writeBatch();
    bases_.unlockAll();
  }
  slot.locked = slot.handle->lockBase();
  lockSince_ = run_.dos.monotonicMs();
}

// A base that cannot be synced may not hold the packet's messages once the
// packet is gone: logged, and false keeps the packet.
bool Importer::syncFailed(const OpenBases::Closed& closed) {
  note(codeText("Not stored: " + packetName_ + ": cannot sync " + closed.baseId + " to disk",
                closed.code));
  if (closed.code == DosCode::DiskFull) {
    run_.outcome.diskFull(closed.baseId);
    diskFull_ = true;
  }
  keep("cannot sync " + closed.baseId + " to disk");
  return false;
}

// At the end of a packet: every base it wrote to is synced once and closed.
// The progress lines go out before the syncs wait.
bool Importer::closeBasesSynced() {
  (void)writeBatch();
  run_.log.flush();
  leaveBase();
  bool synced = true;
  for (const OpenBases::Closed& failed : bases_.closeAll()) synced = syncFailed(failed) && synced;
  return synced;
}

// Other writers of the bases give up after a few seconds of waiting for a
// lock, so every lock held is let go about once a second, between two
// messages, and the current base's taken again.
void Importer::shareLock() {
  if (!bases_.anyLocked()) return;
  const std::uint64_t now = run_.dos.monotonicMs();
  if (now - lockSince_ < lockSliceMs) return;
  const bool relock = current_ != nullptr && current_->locked;
  (void)writeBatch();
  bases_.unlockAll();
  run_.releaseTimeSlice();
  if (relock) current_->locked = current_->handle->lockBase();
  lockSince_ = run_.dos.monotonicMs();
}

}  // namespace qtoss
