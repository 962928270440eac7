/*
 * Checks a Hudson base for damage and repairs what a writer stopped in the middle of a message
 * leaves behind. Checker reads the five files whole, compares the index, receiver index, texts and
 * counters with the headers, and gathers findings without changing anything. Repairer works under
 * the base's lock: it cuts partial records, completes the indexes, then counts the counters
 * afresh. Both take the headers as the measure for the other files, and both cover the whole base,
 * whatever board the location names.
 */
#include "msgbase/hudson/hudson_check.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_records.h"

namespace qtoss::hudson {

namespace {

const OpenMode sharedRead = OpenMode::fromDos(dosModeReadDenyNone);
// Neither mode denies others access, so the files open while other programs use them. The checker
// takes no lock, so its findings hold for a base that nobody writes to during the run; the
// repairer relies on the lock.
const OpenMode sharedReadWrite = OpenMode::fromDos(dosModeReadWriteDenyNone);

// Records are counted from 0, as in the files: "message #12 (record 3)" is the fourth header.
std::string msgText(std::uint32_t record, const HudsonMsgHeader& h) {
  return "message #" + std::to_string(h.msgNumber) + " (record " + std::to_string(record) + ")";
}

// The base's files as read whole.
struct BaseFiles {
  Bytes info, idx, toIdx, hdr, txt;
};

// Findings, counts and runs pile up in the members, so a Checker serves for one run.
class Checker {
 public:
  Checker(SharedFiles& files, std::string_view location) : files_(files) {
    // The probe is never opened; it serves to split the directory from the board number in the
    // location.
    HudsonBase probe(files);
    probe.setBasePath(location);
    dir_ = probe.directory();
  }

  CheckReport run();
  const HudsonMsgInfo& counted() const { return counted_; }

 private:
  // The flag tells damage (true) from a mere warning (false).
  void damage(std::string text) { report_.findings.push_back({true, std::move(text)}); }
  void warn(std::string text) { report_.findings.push_back({false, std::move(text)}); }
  bool load(const char* name, Bytes& out);
  void checkRecord(std::uint32_t r, const HudsonMsgHeader& h);
  void checkTexts();
  void checkCounters(const HudsonMsgInfo& info);

  SharedFiles& files_;
  std::string dir_;
  BaseFiles f_;
  CheckReport report_;
  // What the counters should say according to the headers. Only the total and the per-board counts
  // are filled in; the highest number is gathered in maxNumber_.
  HudsonMsgInfo counted_;
  std::uint16_t maxNumber_ = 0;
  // For each board, the last number a scan would have accepted so far; 0 before its first message.
  std::array<std::int32_t, boardCount> lastNumber_{};
  // The text blocks of one record, from first up to but not including end.
  struct Run {
    std::uint32_t first, end, record;
  };
  std::vector<Run> runs_;
};

// A failure becomes a finding here, so the caller needs only the bool to know whether the bytes
// can be used.
bool Checker::load(const char* name, Bytes& out) {
  std::unique_ptr<DosFile> f;
  if (!files_.resetRetried(dir_ + name, sharedRead, f)) {
    damage(std::string(name) + " cannot be opened: " + dosCodeName(files_.lastFileError()));
    return false;
  }
  std::uint32_t size = 0;
  DosCode code = f->size(size);
  out.assign(size, 0);
  std::size_t got = 0;
  // An empty file is valid, as in a new base, and needs no read.
  if (isOk(code) && size > 0 && !files_.readBlockRetried(*f, out, got)) code = files_.lastFileError();
  (void)f->close();
  if (!isOk(code)) {
    damage(std::string(name) + " cannot be read: " + dosCodeName(code));
    return false;
  }
  // The file may have become shorter since its size was taken; only bytes really read are checked.
  out.resize(got);
  return true;
}

CheckReport Checker::run() {
  bool all = true;
  for (auto [name, bytes] : {std::pair{msgInfoName, &f_.info}, std::pair{idxName, &f_.idx},
                             std::pair{toIdxName, &f_.toIdx}, std::pair{hdrName, &f_.hdr},
                             std::pair{txtName, &f_.txt}}) {
    // load stands before the && so that the remaining files are still tried after a failure and
    // each failing one gets its finding.
    all = load(name, *bytes) && all;
  }
  // Comparing with a file that could not be read would report its records as damaged too.
  if (!all) return report_;
  HudsonMsgInfo info;
  // A wrong length does not end the check; the counters are still compared if enough bytes are
  // there to decode.
  if (f_.info.size() != msgInfoSize) {
    damage(std::string(msgInfoName) + " is " + std::to_string(f_.info.size()) + " bytes long, not " +
           std::to_string(msgInfoSize));
  }
  ByteReader infoIn(f_.info);
  const bool infoRead = decode(infoIn, info);

  // The division drops a partial record at the end, which gets its own warning below.
  const auto records = static_cast<std::uint32_t>(f_.hdr.size() / msgHeaderSize);
  const auto idxRecords = static_cast<std::uint32_t>(f_.idx.size() / idxEntrySize);
  const auto toIdxRecords = static_cast<std::uint32_t>(f_.toIdx.size() / toIdxEntrySize);
  if (idxRecords != records || toIdxRecords != records) {
    damage("record counts differ: " + std::to_string(records) + " headers, " +
           std::to_string(idxRecords) + " index entries, " + std::to_string(toIdxRecords) +
           " receiver-index entries");
  }
  if (f_.hdr.size() % msgHeaderSize != 0) warn(std::string(hdrName) + " ends in a partial record");
  if (f_.txt.size() % textBlockSize != 0) warn(std::string(txtName) + " ends in a partial block");

  ByteReader hdrIn(f_.hdr);
  // One reader runs through the headers in file order, which the check for rising numbers in
  // checkRecord depends on.
  for (std::uint32_t r = 0; r < records; ++r) {
    HudsonMsgHeader h;
    (void)decode(hdrIn, h);
    checkRecord(r, h);
  }
  // Both checks need the finished pass over the headers: this one its text runs, checkCounters its
  // counts.
  checkTexts();
  if (infoRead) checkCounters(info);
  report_.messages = counted_.totalActive;
  return report_;
}

void Checker::checkRecord(std::uint32_t r, const HudsonMsgHeader& h) {
  const std::string what = msgText(r, h);
  const bool deleted = (h.msgFlags & msgflag::deleted) != 0;
  const bool boardOk = h.boardNum >= 1 && h.boardNum <= boardCount;
  if (!boardOk) damage(what + ": board " + std::to_string(h.boardNum) + " is not 1 to 200");
  // The indexes may be shorter than the header file. That is already reported as a difference in
  // counts, so the missing entries are skipped here.
  if (r < f_.idx.size() / idxEntrySize) {
    ByteReader in(std::span<const std::uint8_t>(f_.idx).subspan(r * idxEntrySize, idxEntrySize));
    HudsonIdxEntry e;
    (void)decode(in, e);
    // Deleting leaves the number in the header but puts deletedNumber in the index, so the flag
    // decides which of the two to expect.
    const std::uint16_t want = deleted ? deletedNumber : h.msgNumber;
    if (e.msgNumber != want || e.boardNum != h.boardNum) {
      damage(what + ": the index entry says #" + std::to_string(e.msgNumber) + " of board " +
             std::to_string(e.boardNum) + ", the header #" + std::to_string(want) + " of board " +
             std::to_string(h.boardNum));
    }
  }
  if (r < f_.toIdx.size() / toIdxEntrySize) {
    ByteReader in(std::span<const std::uint8_t>(f_.toIdx).subspan(r * toIdxEntrySize, toIdxEntrySize));
    HudsonToIdxEntry e;
    (void)decode(in, e);
    const bool received = (h.msgFlags & msgflag::received) != 0;
    // A received message may have either its receiver's name or the received mark in the receiver
    // index; a deleted one must have the deleted mark.
    const bool agrees = deleted ? e.name == deletedMark
                                : e.name == h.toName || (received && e.name == receivedMark);
    if (!agrees) {
      damage(what + ": the receiver index says \"" + e.name + "\", the header \"" + h.toName + "\"");
    }
  }
  // Zero is damage too, because even an empty text takes one block.
  if (h.blockCount == 0 || h.blockCount > maxBlocks) {
    damage(what + ": " + std::to_string(h.blockCount) + " text blocks, not 1 to 64");
  }
  const std::uint32_t blocks = static_cast<std::uint32_t>(f_.txt.size() / textBlockSize);
  // Added in 32 bits, so that a high first block cannot wrap round to a small end. With first
  // block 8 and 3 blocks, end is 11: the text needs a file of 11 blocks and is reported as blocks
  // 8 to 10.
  const std::uint32_t end = std::uint32_t{h.firstBlock} + h.blockCount;
  if (end > blocks) {
    damage(what + ": its text (blocks " + std::to_string(h.firstBlock) + " to " +
           std::to_string(end - 1) + ") runs past the end of " + txtName + " (" +
           std::to_string(blocks) + " blocks)");
  } else if (h.blockCount > 0) {
    // Deleted messages are entered as well, so a text that shares blocks with a deleted one is
    // also found. A text that runs past the file is left out, having been reported already.
    runs_.push_back({h.firstBlock, end, r});
  }
  // Deleted messages do not belong in the active counts, and a board outside 1 to 200 would index
  // outside the arrays below.
  if (deleted || !boardOk) return;
  ++counted_.totalActive;
  ++counted_.activePerBoard[h.boardNum - 1];
  maxNumber_ = std::max(maxNumber_, h.msgNumber);
  // Follows the scan's rule: with 3, 7 and 5 on one board, 5 gets the warning and the mark stays
  // at 7, so a following 8 is in order.
  std::int32_t& last = lastNumber_[h.boardNum - 1];
  if (h.msgNumber <= last) {
    warn(what + ": not above #" + std::to_string(last) + " before it on board " +
         std::to_string(h.boardNum) + "; scans pass it over");
  } else {
    last = h.msgNumber;
  }
}

// After sorting by first block, comparing neighbours is enough: if two runs overlap, the one right
// after the earlier of them overlaps it too, so at least one finding results. Runs 0-3 and 2-4
// share block 2; with end exclusive, runs 0-2 and 2-4 merely touch.
void Checker::checkTexts() {
  std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < runs_.size(); ++i) {
    if (runs_[i].first < runs_[i - 1].end) {
      damage("the texts of records " + std::to_string(runs_[i - 1].record) + " and " +
             std::to_string(runs_[i].record) + " share block " + std::to_string(runs_[i].first));
    }
  }
}

void Checker::checkCounters(const HudsonMsgInfo& info) {
  if (info.totalActive != counted_.totalActive) {
    damage("the active count is " + std::to_string(info.totalActive) + ", the headers hold " +
           std::to_string(counted_.totalActive));
  }
  for (std::size_t b = 0; b < boardCount; ++b) {
    if (info.activePerBoard[b] != counted_.activePerBoard[b]) {
      damage("board " + std::to_string(b + 1) + ": the active count is " +
             std::to_string(info.activePerBoard[b]) + ", the headers hold " +
             std::to_string(counted_.activePerBoard[b]));
    }
  }
  // A highest number above the messages is normal once the last ones are deleted. One below them
  // is damage, as the next message would get a number already in use.
  if (info.highestNum < maxNumber_) {
    damage("the highest number is " + std::to_string(info.highestNum) + ", below message #" +
           std::to_string(maxNumber_));
  }
}

// ------------------------------------------------------------------- repair

class Repairer {
 public:
  Repairer(SharedFiles& files, std::string_view location) : files_(files) {
    HudsonBase probe(files);
    probe.setBasePath(location);
    dir_ = probe.directory();
  }
  RepairReport run();

 private:
  DosCode open(const char* name, std::unique_ptr<DosFile>& f);
  DosCode cutPartial(DosFile& f, const char* name, std::size_t recordSize, std::uint32_t& records);
  DosCode completeIndexes(std::uint32_t headers, std::uint32_t idx, std::uint32_t toIdx);
  DosCode recount();

  SharedFiles& files_;
  std::string dir_;
  // Kept open for the whole run; the lock is held through info_.
  std::unique_ptr<DosFile> info_, idx_, toIdx_, hdr_;
  RepairReport report_;
};

DosCode Repairer::open(const char* name, std::unique_ptr<DosFile>& f) {
  return files_.resetRetried(dir_ + name, sharedReadWrite, f) ? DosCode::Ok : files_.lastFileError();
}

// Gives the number of whole records and cuts off what follows them. With records of 30 bytes, a
// file of 100 bytes gives 3 records and is cut to 90.
DosCode Repairer::cutPartial(DosFile& f, const char* name, std::size_t recordSize,
                             std::uint32_t& records) {
  std::uint32_t size = 0;
  DosCode code = f.size(size);
  if (!isOk(code)) return code;
  records = static_cast<std::uint32_t>(size / recordSize);
  const auto whole = static_cast<std::uint32_t>(records * recordSize);
  // Nothing to cut, so no repair is reported.
  if (whole == size) return DosCode::Ok;
  code = f.truncate(whole);
  if (isOk(code)) {
    report_.repairs.push_back(std::string(name) + ": a record cut short at its end was cut off");
  }
  return code;
}

// Headers a writer appended without their index entries (it was stopped
// inside the message, which its caller stores again) are marked deleted, and
// their entries written to say so, as every reader takes them already.
DosCode Repairer::completeIndexes(std::uint32_t headers, std::uint32_t idx, std::uint32_t toIdx) {
  auto writeAt = [&](DosFile& f, std::uint32_t pos, const Bytes& raw) {
    return files_.seekChecked(f, pos) && files_.writeBlockRetried(f, raw) ? DosCode::Ok
                                                                          : files_.lastFileError();
  };
  // Starts at the shorter index: with 5 headers, 5 receiver entries and 4 index entries, record 4
  // is done again in both. Each pass fills the next free place, so neither index gets a gap.
  for (std::uint32_t r = std::min(idx, toIdx); r < headers; ++r) {
    Bytes raw(msgHeaderSize);
    std::size_t got = 0;
    if (!files_.seekChecked(*hdr_, r * static_cast<std::uint32_t>(msgHeaderSize)) ||
        !files_.readBlockRetried(*hdr_, raw, got))
      return files_.lastFileError();
    HudsonMsgHeader h;
    ByteReader in(raw);
    // A header that cannot be read in full ends the repair; writing it back would put made-up
    // fields into the file.
    if (got < msgHeaderSize || !decode(in, h)) return damaged;
    // Only the flag changes. The number stays in the header, where recount still takes it into
    // account for the highest number.
    h.msgFlags |= msgflag::deleted;
    Bytes out;
    ByteWriter w(out);
    encode(h, w);
    DosCode code = writeAt(*hdr_, r * static_cast<std::uint32_t>(msgHeaderSize), out);
    // The writer appends to out, so out is emptied before the next record is encoded.
    out.clear();
    encode(HudsonToIdxEntry{deletedMark}, w);
    if (isOk(code)) code = writeAt(*toIdx_, r * static_cast<std::uint32_t>(toIdxEntrySize), out);
    out.clear();
    encode(HudsonIdxEntry{deletedNumber, h.boardNum}, w);
    // Written last: if the run stops before this, the index is still short at this record and the
    // next repair begins with it again.
    if (isOk(code)) code = writeAt(*idx_, r * static_cast<std::uint32_t>(idxEntrySize), out);
    if (!isOk(code)) return code;
    report_.repairs.push_back("record " + std::to_string(r) + " (#" + std::to_string(h.msgNumber) +
                              "), a header no index entry reaches, marked deleted");
  }
  return DosCode::Ok;
}

RepairReport Repairer::run() {
  DosCode code = open(msgInfoName, info_);
  if (isOk(code)) code = open(idxName, idx_);
  if (isOk(code)) code = open(toIdxName, toIdx_);
  if (isOk(code)) code = open(hdrName, hdr_);
  if (!isOk(code)) {
    report_.error = code;
    return report_;
  }
  // The lock lies in msginfo.bbs, which is why the files are opened first. Their sizes are taken
  // after it, since a writer could append until then.
  code = files_.lockRegionRetried(*info_, lockOffset, lockLength);
  if (!isOk(code)) {
    report_.error = code;
    return report_;
  }
  std::uint32_t headers = 0, idx = 0, toIdx = 0, infoSize = 0;
  code = info_->size(infoSize);
  if (isOk(code) && infoSize != msgInfoSize) code = inconsistent;  // not a stopped writer's doing
  // The cuts come first, so that the counts compared below are of whole records.
  if (isOk(code)) code = cutPartial(*hdr_, hdrName, msgHeaderSize, headers);
  if (isOk(code)) code = cutPartial(*idx_, idxName, idxEntrySize, idx);
  if (isOk(code)) code = cutPartial(*toIdx_, toIdxName, toIdxEntrySize, toIdx);
  // Entries beyond the headers are not what a stopped writer leaves.
  if (isOk(code) && (idx > headers || toIdx > headers)) code = inconsistent;
  // Must come before recount, or the headers it marks deleted would be counted as active.
  if (isOk(code)) code = completeIndexes(headers, idx, toIdx);
  if (isOk(code)) code = recount();
  (void)files_.unlockRegion(*info_, lockOffset, lockLength);
  // Steps after the lock do not return on failure but skip the rest, so that the unlock is
  // reached. The report can hold an error together with the repairs made before it.
  report_.error = code;
  return report_;
}

DosCode Repairer::recount() {
  Bytes raw(msgInfoSize);
  std::size_t got = 0;
  if (!files_.seekChecked(*info_, 0) || !files_.readBlockRetried(*info_, raw, got))
    return files_.lastFileError();
  HudsonMsgInfo info;
  ByteReader in(raw);
  if (got < msgInfoSize || !decode(in, info)) return damaged;
  // Starting from the stored counters keeps the lowest number and lets the highest only rise; the
  // active counts begin again at zero.
  HudsonMsgInfo counted = info;
  counted.totalActive = 0;
  counted.activePerBoard = {};
  std::uint32_t size = 0;
  if (DosCode code = hdr_->size(size); !isOk(code)) return code;
  Bytes headers(size);
  got = 0;
  if (size > 0 && (!files_.seekChecked(*hdr_, 0) || !files_.readBlockRetried(*hdr_, headers, got)))
    return files_.lastFileError();
  ByteReader hin(std::span<const std::uint8_t>(headers.data(), got));
  // Counts whole records only, so a decode never meets a partial header.
  for (std::size_t n = got / msgHeaderSize; n > 0; --n) {
    HudsonMsgHeader h;
    (void)decode(hin, h);
    // No number is given out twice, not even a deleted message's.
    if (h.msgNumber != deletedNumber) counted.highestNum = std::max(counted.highestNum, h.msgNumber);
    // Skipped after the highest number has been raised: with #4 active and #5 deleted, the total
    // is 1 and the highest 5.
    if ((h.msgFlags & msgflag::deleted) != 0 || h.boardNum < 1 || h.boardNum > boardCount) continue;
    ++counted.totalActive;
    ++counted.activePerBoard[h.boardNum - 1];
  }
  // Counters that agree are neither written nor reported, so repairing a sound base lists no
  // repairs.
  if (counted == info) return DosCode::Ok;
  Bytes out;
  ByteWriter w(out);
  encode(counted, w);
  if (!files_.seekChecked(*info_, 0) || !files_.writeBlockRetried(*info_, out))
    return files_.lastFileError();
  report_.repairs.push_back("the counters were counted afresh from the headers: " +
                            std::to_string(counted.totalActive) + " active, highest #" +
                            std::to_string(counted.highestNum));
  return DosCode::Ok;
}

}  // namespace

CheckReport checkBase(SharedFiles& files, std::string_view location) {
  return Checker(files, location).run();
}

// The repair takes the base's lock itself; if it cannot get it, it reports the lock's error and
// changes nothing.
RepairReport repairBase(SharedFiles& files, std::string_view location) {
  return Repairer(files, location).run();
}

}  // namespace qtoss::hudson
