// HudsonBase: opening, creating, locking, the work record's fields, the
// index scans and the last-read records.
#include "msgbase/hudson/hudson_base.h"

#include <algorithm>

#include "msgbase/text.h"

namespace qtoss::hudson {

namespace {

// The five files of a base, in files5_.
constexpr std::size_t infoFile = 0, idxFile = 1, toIdxFile = 2, hdrFile = 3, txtFile = 4,
                      slotCount = 5;
// In the order of the slot numbers above: checkFiles, createBase and openBase use one index for
// both the name and the file in files5_.
constexpr const char* slotNames[slotCount] = {msgInfoName, idxName, toIdxName, hdrName, txtName};

constexpr std::size_t idxBlockEntries = 250;
constexpr std::size_t toIdxBlockEntries = 100;
const OpenMode sharedReadWrite = OpenMode::fromDos(dosModeReadWriteDenyNone);

// One row ties an attribute to its bit in one of the header's two flag bytes. headerToRecord,
// recordToHeader and the set of attributes in hudsonRules all run over this table, so a new row
// reaches all three.
struct AttrBit {
  MsgAttr attr;
  bool inMsgFlags;  // else netFlags
  std::uint8_t bit;
};
constexpr AttrBit attrBits[] = {
    {MsgAttr::Local, true, msgflag::local},
    {MsgAttr::Received, true, msgflag::received},
    {MsgAttr::Private, true, msgflag::privateMsg},
    {MsgAttr::Deleted, true, msgflag::deleted},
    {MsgAttr::KillSent, false, netflag::killSent},
    {MsgAttr::Sent, false, netflag::sent},
    {MsgAttr::FileAttach, false, netflag::fileAttach},
    {MsgAttr::Crash, false, netflag::crash},
    {MsgAttr::ReceiptRequest, false, netflag::receiptRequest},
    {MsgAttr::AuditRequest, false, netflag::auditRequest},
    {MsgAttr::IsReceipt, false, netflag::isReceipt},
    {MsgAttr::FileRequest, false, netflag::fileRequest},
};

const RecordRules hudsonRules = [] {
  RecordRules r;
  r.maxName = maxName;
  r.maxSubject = maxSubject;
  for (const AttrBit& a : attrBits) r.held.set(a.attr, true);
  // Added by hand because it has no fixed bit, and so no row in attrBits: pendingBit picks the bit
  // by mail type.
  r.held.set(MsgAttr::EchoPending, true);
  r.keepsCost = true;
  return r;
}();

// The pending bit that goes with a header's mail type.
std::uint8_t pendingBit(const HudsonMsgHeader& h) {
  return (h.msgFlags & msgflag::netmail) != 0 ? msgflag::netPending : msgflag::echoPending;
}

// "1-5-94" and "1/5/94" as "01-05-94": each of the three fields padded to two
// digits. Anything else as the fixed recipe has it: zero-padded on the left
// to eight characters, with dashes at the third and sixth.
std::string paddedFields(std::string_view text, char sep, std::size_t fields) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '-' || c == '/' || c == ':') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  // An empty result tells setDate and setTime to use their fallback. "1/5/94" has three fields and
  // gives "01-05-94" with sep '-'; "1994-5-1" also has three, but the first is longer than two
  // characters and is refused below.
  if (parts.size() != fields) return {};
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty() || p.size() > 2) return {};
    if (!out.empty()) out += sep;
    out += padLeft(p, '0', 2);
  }
  return out;
}

}  // namespace

HudsonBase::HudsonBase(SharedFiles& files) : WorkRecordBase(hudsonRules), files_(files) {
  // The slots stay null until openBase fills them, so file() may be called only for a slot that is
  // open.
  files5_.resize(slotCount);
  idx_.reserve(idxBlockEntries);
  blocks_.reserve(maxBlocks);
}

// closeBase also gives up a lock still held, which writes a changed info_ first. An error here has
// nowhere to go; call closeBase directly to learn of it.
HudsonBase::~HudsonBase() { (void)closeBase(); }

DosFile& HudsonBase::file(std::size_t which) { return *files5_[which]; }

// ---------------------------------------------------------------- file steps

DosCode HudsonBase::readAt(DosFile& f, std::uint32_t pos, std::span<std::uint8_t> into,
                           std::size_t& got) {
  // A short read is no error here: got tells how much came. readInfo takes it as damage, the index
  // scans as the end of the file.
  got = 0;
  if (!files_.seekChecked(f, pos)) return files_.lastFileError();
  if (!files_.readBlockRetried(f, into, got)) return files_.lastFileError();
  return DosCode::Ok;
}

DosCode HudsonBase::writeAt(DosFile& f, std::uint32_t pos, std::span<const std::uint8_t> from) {
  if (!files_.seekChecked(f, pos)) return files_.lastFileError();
  if (!files_.writeBlockRetried(f, from)) return files_.lastFileError();
  return DosCode::Ok;
}

DosCode HudsonBase::readInfo(HudsonMsgInfo& into) {
  Bytes raw(msgInfoSize);
  std::size_t got = 0;
  DosCode code = readAt(file(infoFile), 0, raw, got);
  if (!isOk(code)) return code;
  ByteReader in(raw);
  if (got < msgInfoSize || !decode(in, into)) return damaged;
  return DosCode::Ok;
}

// infoChanged_ is cleared only when the write succeeds. Code that changes info_ must set it, or
// unlockBase leaves the file as it was.
DosCode HudsonBase::writeInfo() {
  Bytes raw;
  ByteWriter out(raw);
  encode(info_, out);
  const DosCode code = writeAt(file(infoFile), 0, raw);
  if (isOk(code)) infoChanged_ = false;
  return code;
}

// The number of messages: the header file's records.
DosCode HudsonBase::recordCount(std::uint32_t& records) {
  std::uint32_t size = 0;
  const DosCode code = file(hdrFile).size(size);
  records = static_cast<std::uint32_t>(size / msgHeaderSize);
  return code;
}

// ------------------------------------------------------- open, close, create

void HudsonBase::setBasePath(std::string_view location) {
  // The first three characters are the board, the rest the directory: "012/var/msg" gives board 12
  // and "/var/msg/". Values out of range are clamped, not refused; openBase turns down a board
  // outside 1 to boardCount.
  board_ = static_cast<std::uint16_t>(std::clamp(textToInt(location.substr(0, 3)), 0, 0xFFFF));
  // The directory is kept whole: host paths are longer than DOS ones.
  dir_ = location.size() > 3 ? std::string(location.substr(3)) : std::string();
  if (!dir_.empty() && dir_.back() != '\\' && dir_.back() != '/') {
    // The added separator follows the style the path already uses; with neither kind in it, as in
    // "005MSG", it is a backslash.
    dir_ += dir_.find('\\') == std::string::npos && dir_.find('/') != std::string::npos ? '/' : '\\';
  }
}

// Judges the base by file sizes alone, without opening anything; a negative size means the file is
// not there. Complete needs all five files, an info file of the exact size, and as many entries in
// both indexes as there are headers, because one record number is used for all three. The text
// file only has to exist.
FilesState HudsonBase::checkFiles() {
  std::int32_t sizes[slotCount];
  std::size_t present = 0;
  for (std::size_t i = 0; i < slotCount; ++i) {
    sizes[i] = files_.fileSizeOf(fileName(slotNames[i]));
    if (sizes[i] >= 0) ++present;
  }
  if (present == 0) return FilesState::Absent;
  if (present < slotCount) return FilesState::Inconsistent;
  const auto size = [&](std::size_t i) { return static_cast<std::uint32_t>(sizes[i]); };
  if (size(infoFile) != msgInfoSize) return FilesState::Inconsistent;
  const auto headers = static_cast<std::uint32_t>(size(hdrFile) / msgHeaderSize);
  if (size(idxFile) / idxEntrySize != headers || size(toIdxFile) / toIdxEntrySize != headers)
    return FilesState::Inconsistent;
  return FilesState::Complete;
}

// A partial set counts as existing. MsgBaseHandle::openOrCreate therefore tries openBase first and
// comes to createBase only after that has failed.
bool HudsonBase::baseExists() { return checkFiles() != FilesState::Absent; }

// Only missing files are made, and msginfo.bbs last, so that a base shows as
// complete only once it is whole; whatever this call made goes again when a
// later step fails. Files that are there are never emptied: a base whose
// files do not agree is not ours to paper over.
DosCode HudsonBase::createBase(std::uint16_t, std::uint16_t) {
  if (!dir_.empty() && !files_.makeDirPath(dir_)) return DosCode::InvalidFunction;
  // An info file marks a creation that got to its last step, so nothing is filled in beside it:
  // the base is either complete already or refused.
  if (files_.fileSizeOf(fileName(msgInfoName)) >= 0) {
    return checkFiles() == FilesState::Complete ? DosCode::Ok : inconsistent;
  }
  for (std::size_t i = idxFile; i < slotCount; ++i) {
    // Without an info file, empty files may be left from an unfinished creation and can be used;
    // one with content holds data that a fresh info file would not match.
    if (files_.fileSizeOf(fileName(slotNames[i])) > 0) return inconsistent;
  }
  std::vector<std::string> made;
  // Removes in reverse order, so a new info file goes before the files it vouches for. Files
  // skipped as already existing are not in made and stay.
  auto undo = [&](DosCode code) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) (void)files_.dos().remove(*it);
    return code;
  };
  for (std::size_t i : {idxFile, toIdxFile, hdrFile, txtFile, infoFile}) {
    const std::string name = fileName(slotNames[i]);
    std::unique_ptr<DosFile> f;
    DosCode code = files_.dos().createNew(name, f);
    if (code == DosCode::FileExists) continue;  // empty, or another writer's
    if (!isOk(code)) return undo(code);
    made.push_back(name);
    if (i == infoFile) {
      Bytes raw;
      ByteWriter out(raw);
      encode(HudsonMsgInfo{}, out);
      code = writeAt(*f, 0, raw);
      if (!isOk(code)) return undo(code);
    }
    code = f->close();
    if (!isOk(code)) return undo(code);
  }
  return DosCode::Ok;
}

DosCode HudsonBase::openBase() {
  lastError_ = DosCode::Ok;
  // On a base already open this only reads info_ afresh; files and scan position stay as they are.
  if (open_) return isOk(readInfo(info_)) ? DosCode::Ok : DosCode::InvalidFunction;
  if (board_ < 1 || board_ > boardCount) return noSuchBoard;
  switch (checkFiles()) {
    case FilesState::Inconsistent:
      // The sizes may disagree only because another program is half way through a message, so they
      // are judged once more under the lock before the base is refused.
      if (!settledUnderLock()) return inconsistent;
      break;
    case FilesState::Absent:
      if (DosCode code = createBase(0, 0); !isOk(code)) return code;
      break;
    case FilesState::Complete: break;
  }
  for (std::size_t i = 0; i < slotCount; ++i) {
    if (!files_.resetRetried(fileName(slotNames[i]), sharedReadWrite, files5_[i])) {
      // Taken before closeBase, whose own file calls could replace the last error. Should it read
      // Ok after a failed open, FileNotFound stands in, so that a failure is never returned as
      // success.
      const DosCode code = files_.lastFileError();
      (void)closeBase();
      return isOk(code) ? DosCode::FileNotFound : code;
    }
  }
  if (!isOk(readInfo(info_))) {
    (void)closeBase();
    return DosCode::InvalidFunction;
  }
  open_ = true;
  infoChanged_ = false;
  // No message is current until a seek has found one.
  notFound_ = true;
  return DosCode::Ok;
}

// Another writer in the middle of a message has appended to some of the
// files and not yet to the others; once it lets go of the lock they agree.
bool HudsonBase::settledUnderLock() {
  std::unique_ptr<DosFile> info;
  // Uses a handle of its own, as files5_ is not open yet at this point.
  if (!files_.resetRetried(fileName(msgInfoName), sharedReadWrite, info)) return false;
  if (!isOk(files_.lockRegionRetried(*info, lockOffset, lockLength))) return false;
  // Checked while the lock is still held; after letting go, the next writer could start and the
  // sizes would differ again.
  const bool settled = checkFiles() == FilesState::Complete;
  (void)files_.unlockRegion(*info, lockOffset, lockLength);
  (void)info->close();
  return settled;
}

// Also cleans up after an openBase that failed half way, hence the test for empty slots. Every
// open file is closed even when an earlier one fails, and the first error is the one returned.
DosCode HudsonBase::closeBase() {
  // Has to come before the files are closed: unlockBase writes info_ and frees the region through
  // the info file's handle.
  if (locked_) (void)unlockBase();
  DosCode first = DosCode::Ok;
  for (auto& f : files5_) {
    if (!f) continue;
    const DosCode code = f->close();
    if (isOk(first)) first = code;
    f.reset();
  }
  open_ = false;
  return first;
}

DosCode HudsonBase::syncBase() {
  DosCode first = DosCode::Ok;
  if (!open_) return first;
  // Text first and msginfo last, so an index entry is synced after the header and text it leads
  // to. Changes held only in info_ are not written here; that takes writeInfo.
  for (std::size_t i : {txtFile, hdrFile, toIdxFile, idxFile, infoFile}) {
    const DosCode code = file(i).sync();
    if (isOk(first)) first = code;
  }
  return first;
}

// -------------------------------------------------------------------- locking

bool HudsonBase::lockBase() {
  // Locks are not counted: a second lockBase just succeeds, and a single unlockBase releases the
  // base.
  if (locked_) return true;
  if (!open_) return false;
  DosCode code = files_.lockRegionRetried(file(infoFile), lockOffset, lockLength);
  if (isOk(code)) {
    // Other programs may have changed the counters since the last read. Without this, unlockBase
    // could write old numbers over theirs. If the read fails the region is freed again, so false
    // always means no lock is held.
    code = readInfo(info_);
    if (!isOk(code)) (void)files_.unlockRegion(file(infoFile), lockOffset, lockLength);
  }
  lastError_ = code;
  locked_ = isOk(code);
  infoChanged_ = false;
  return locked_;
}

bool HudsonBase::unlockBase() {
  if (!locked_) return true;
  locked_ = false;
  // Written before the region is freed, so the next program to lock reads the new counters. The
  // unlock is tried even when the write failed, and then lastError_ keeps the write's code.
  const DosCode written = infoChanged_ ? writeInfo() : DosCode::Ok;
  const DosCode unlocked = files_.unlockRegion(file(infoFile), lockOffset, lockLength);
  lastError_ = isOk(written) ? unlocked : written;
  return isOk(written) && isOk(unlocked);
}

// -------------------------------------------------------- work record fields

void HudsonBase::setDestAddress(const FidoAddress& addr) {
  // The header stores no point, so for netmail it travels in the text: 2:280/1.5 adds a Ctrl-A
  // line "TOPT 5". The mail type must be set before the address, or no line is written.
  // setOrigAddress does the same with FMPT.
  WorkRecordBase::setDestAddress(addr);
  if (mailType() == MailType::Net && addr.point != 0) addressLine("TOPT ", addr.point);
}

void HudsonBase::setOrigAddress(const FidoAddress& addr) {
  WorkRecordBase::setOrigAddress(addr);
  if (mailType() == MailType::Net && addr.point != 0) addressLine("FMPT ", addr.point);
}

void HudsonBase::addressLine(const char* keyword, std::uint16_t point) {
  writeChar(ctrlA);
  writeLine(std::string(keyword) + std::to_string(point));
}

void HudsonBase::setDate(std::string_view date) {
  std::string text = paddedFields(date, '-', 3);
  if (text.empty()) {
    // The dashes replace the characters at their places, they are not inserted: "10594" is padded
    // to "00010594" and becomes "00-10-94".
    text = padLeft(date, '0', dateLength);
    text[2] = '-';
    text[5] = '-';
  }
  record_.date = text;
}

void HudsonBase::setTime(std::string_view time) {
  std::string text = paddedFields(time, ':', 2);
  if (text.empty()) {
    text = padLeft(time, '0', timeLength);
    text[2] = ':';
  }
  record_.time = text;
}

void HudsonBase::headerToRecord() {
  const HudsonMsgHeader& h = header_;
  record_.from = h.fromName;
  record_.to = h.toName;
  record_.subject = h.subject;
  record_.date = h.dateText;
  record_.time = h.timeText;
  // The header has no room for points.
  record_.orig = {h.origZone, h.origNet, h.origNode, 0};
  record_.dest = {h.destZone, h.destNet, h.destNode, 0};
  record_.cost = h.cost;
  record_.replyTo = h.replyToNum;
  record_.firstReply = h.firstReplyNum;
  // Nothing in the header is read for this link, so it is cleared rather than left over from the
  // message before.
  record_.nextReply = 0;
  record_.msgNum = h.msgNumber;
  for (const AttrBit& a : attrBits) {
    const std::uint8_t flags = a.inMsgFlags ? h.msgFlags : h.netFlags;
    record_.attrs.set(a.attr, (flags & a.bit) != 0);
  }
  record_.attrs.set(MsgAttr::EchoPending, (h.msgFlags & pendingBit(h)) != 0);
}

// Bits the record does not know stay as they are in header_.
void HudsonBase::recordToHeader() {
  HudsonMsgHeader& h = header_;
  h.fromName = record_.from;
  h.toName = record_.to;
  h.subject = record_.subject;
  h.dateText = record_.date;
  h.timeText = record_.time;
  // The header's zone is one byte, so only zones up to 255 survive: 257 is stored as 1.
  h.origZone = static_cast<std::uint8_t>(record_.orig.zone & 0xFF);
  h.origNet = record_.orig.net;
  h.origNode = record_.orig.node;
  h.destZone = static_cast<std::uint8_t>(record_.dest.zone & 0xFF);
  h.destNet = record_.dest.net;
  h.destNode = record_.dest.node;
  h.cost = record_.cost;
  // Reply links are 16-bit words in the header; only the low 16 bits are kept.
  h.replyToNum = static_cast<std::uint16_t>(record_.replyTo & 0xFFFF);
  h.firstReplyNum = static_cast<std::uint16_t>(record_.firstReply & 0xFFFF);
  for (const AttrBit& a : attrBits) {
    std::uint8_t& flags = a.inMsgFlags ? h.msgFlags : h.netFlags;
    flags = static_cast<std::uint8_t>(record_.attrs.has(a.attr) ? flags | a.bit : flags & ~a.bit);
  }
  // Chosen by the netmail flag in header_, which the loop above does not touch. That flag must be
  // right before this call, or the wrong pending bit is changed.
  const std::uint8_t pending = pendingBit(h);
  h.msgFlags = static_cast<std::uint8_t>(record_.attrs.has(MsgAttr::EchoPending)
                                             ? h.msgFlags | pending
                                             : h.msgFlags & ~pending);
}

// Clears header, text and record, so it comes before any field of the new message is set; apart
// from the two points nothing earlier is kept.
void HudsonBase::startNewMessage() {
  header_ = HudsonMsgHeader{};
  const FidoAddress orig = record_.orig, dest = record_.dest;  // points outlive it
  record_ = WorkRecord{};
  record_.orig.point = orig.point;
  record_.dest.point = dest.point;
  record_.time = "00:00";
  record_.date = "00-00-00";
  record_.to = record_.from = record_.subject = blankField;
  text_.clear();
  endsWithCr_ = true;
  textCut_ = false;
}

// Reads the info file by name, so it works on a base that is not open and sees what other programs
// have written. Board 1 is element 0. Any failure gives 0, just like an empty board.
std::int32_t HudsonBase::countMessages() {
  Bytes raw(msgInfoSize);
  if (board_ < 1 || board_ > boardCount) return 0;
  if (!isOk(files_.readFile(fileName(msgInfoName), raw))) return 0;
  ByteReader in(raw);
  HudsonMsgInfo info;
  if (!decode(in, info)) return 0;
  return info.activePerBoard[board_ - 1];
}

std::int32_t HudsonBase::getTextPos() {
  // Block and offset as one number: block 2, offset 10 is 2 * 65536 + 10 = 131082, which
  // setTextPos splits back into 2 and 10.
  return static_cast<std::int32_t>(block_ * 65536 + pos_);
}

void HudsonBase::setTextPos(std::int32_t pos) {
  const auto p = static_cast<std::uint32_t>(pos);
  block_ = p / 65536;
  pos_ = p % 65536;
}

// ---------------------------------------------------------------- index scan

DosCode HudsonBase::loadIdxBlock(std::uint32_t first) {
  // Emptied and moved before anything can fail, so after an error the block is empty and seekNext
  // ends its scan instead of reusing old entries.
  idx_.clear();
  idxFirst_ = first;
  if (!open_) return DosCode::InvalidHandle;
  Bytes raw(idxBlockEntries * idxEntrySize);
  std::size_t got = 0;
  const DosCode code = readAt(file(idxFile), first * static_cast<std::uint32_t>(idxEntrySize), raw, got);
  if (!isOk(code)) return code;
  ByteReader in(std::span<const std::uint8_t>(raw.data(), got));
  // Only whole entries are decoded; a part entry at the end of the file is ignored.
  for (std::size_t n = got / idxEntrySize; n > 0; --n) {
    HudsonIdxEntry e;
    (void)decode(in, e);
    idx_.push_back(e);
  }
  return DosCode::Ok;
}

bool HudsonBase::accepts(const HudsonIdxEntry& e, bool rising) const {
  // lastAccepted_ makes a scan run strictly one way: where a board's entries stand as 5, 7, 6, 9,
  // a rising scan gives 5, 7, 9 and passes over the 6. A repeated number is skipped as well.
  if (e.boardNum != board_ || e.msgNumber == deletedNumber) return false;
  return rising ? e.msgNumber > lastAccepted_ : e.msgNumber < lastAccepted_;
}

void HudsonBase::seekFirst(std::int32_t msgNum) {
  lastError_ = DosCode::Ok;
  notFound_ = false;
  // idxPos_ counts from 1, and 0 means before the first entry.
  idxPos_ = 0;
  if (DosCode code = loadIdxBlock(0); !isOk(code)) lastError_ = code;
  // One below the number sought, so that seekNext, which takes only higher ones, can accept msgNum
  // itself.
  lastAccepted_ = msgNum - 1;
  seekNext();
}

void HudsonBase::seekNext() {
  for (;;) {
    if (++idxPos_ > idx_.size()) {
      const auto count = static_cast<std::uint32_t>(idx_.size());
      // An empty block is the end of the index, or a block that could not be read; lastError_
      // tells which.
      if (count == 0) {
        notFound_ = true;
        // A seekPrior from here finds the last number below the one sought.
        ++lastAccepted_;
        return;
      }
      // The next block starts after the entries really held, not after a fixed 250, because
      // seekPrior may have shortened the block.
      if (DosCode code = loadIdxBlock(idxFirst_ + count); !isOk(code)) lastError_ = code;
      idxPos_ = 0;
      continue;
    }
    const HudsonIdxEntry& e = idx_[idxPos_ - 1];
    if (accepts(e, true)) {
      lastAccepted_ = e.msgNumber;
      notFound_ = false;
      // The record's number in the file, counted from 0: the third entry of a block starting at
      // 250 is record 252.
      current_ = idxFirst_ + static_cast<std::uint32_t>(idxPos_) - 1;
      return;
    }
  }
}

void HudsonBase::seekPrior() {
  notFound_ = false;
  for (;;) {
    if (idxPos_ <= 1) {
      if (idxFirst_ == 0) {
        notFound_ = true;
        return;
      }
      // Near the start of the file less than a full block lies before this one, and the step must
      // not go below entry 0.
      const std::uint32_t back = std::min<std::uint32_t>(idxFirst_, idxBlockEntries);
      if (DosCode code = loadIdxBlock(idxFirst_ - back); !isOk(code)) {
        lastError_ = code;
        notFound_ = true;
        return;
      }
      // Drops entries already seen. With a block starting at 100, back is 100, yet the load from 0
      // can bring 250 entries; only the first 100 are kept, and the scan goes on from the last of
      // them.
      idx_.resize(std::min<std::size_t>(idx_.size(), back));
      idxPos_ = idx_.size() + 1;
      if (idx_.empty()) {
        notFound_ = true;
        return;
      }
    }
    --idxPos_;
    const HudsonIdxEntry& e = idx_[idxPos_ - 1];
    if (accepts(e, false)) {
      lastAccepted_ = e.msgNumber;
      current_ = idxFirst_ + static_cast<std::uint32_t>(idxPos_) - 1;
      return;
    }
  }
}

void HudsonBase::setMsgPosition(std::int32_t pos) {
  current_ = static_cast<std::uint32_t>(std::max(pos, 0));
}

std::int32_t HudsonBase::getHighActiveMsgNum() {
  // Goes through the whole index for one number; for several boards, call getHighestPerBoard once
  // instead.
  const std::array<std::uint16_t, boardCount> high = getHighestPerBoard();
  return board_ >= 1 && board_ <= boardCount ? high[board_ - 1] : 0;
}

std::uint32_t HudsonBase::getIndexCount() {
  // With neither a directory nor an open base the answer is 0. Deleted messages are counted too,
  // as their entries still take up room in the index.
  const std::int32_t size = dir_.empty() && !open_ ? -1 : files_.fileSizeOf(fileName(idxName));
  return size < 0 ? 0 : static_cast<std::uint32_t>(size) / idxEntrySize;
}

std::array<std::uint16_t, boardCount> HudsonBase::getHighestPerBoard() {
  std::array<std::uint16_t, boardCount> high{};
  std::unique_ptr<DosFile> f;
  // A separate read-only handle: the base need not be open, and a scan under way keeps its block
  // and position.
  if (!files_.resetRetried(fileName(idxName), OpenMode::fromDos(dosModeReadDenyNone), f)) {
    lastError_ = files_.lastFileError();
    return high;
  }
  Bytes raw(idxBlockEntries * idxEntrySize);
  for (;;) {
    std::size_t got = 0;
    if (!files_.readBlockRetried(*f, raw, got)) {
      lastError_ = files_.lastFileError();
      break;
    }
    ByteReader in(std::span<const std::uint8_t>(raw.data(), got));
    for (std::size_t n = got / idxEntrySize; n > 0; --n) {
      HudsonIdxEntry e;
      (void)decode(in, e);
      // The board number comes from the file and is used as an array index, so values outside 1 to
      // boardCount must be skipped here.
      if (e.msgNumber == deletedNumber || e.boardNum < 1 || e.boardNum > boardCount) continue;
      high[e.boardNum - 1] = std::max(high[e.boardNum - 1], e.msgNumber);
    }
    // A buffer not filled means the end. If the file ends exactly on a full buffer, one more read
    // returns nothing and stops the loop.
    if (got < raw.size()) break;
  }
  (void)f->close();
  return high;
}

// ------------------------------------------------------------ messages to you

void HudsonBase::seekYoursFirst(std::string_view name, std::string_view handle) {
  // Brought to the form the index names are compared in: upper case, and no longer than a stored
  // name can be.
  yourName_ = cutText(upperText(trimChar(name, ' ')), maxName);
  yourHandle_ = cutText(upperText(trimChar(handle, ' ')), maxName);
  toIdx_.clear();
  toIdxFirst_ = 0;
  toIdxPos_ = 0;
  yoursFound_ = false;
  seekYoursNext();
}

// Receivers are matched in the receiver index; a match is one of this
// board's messages not yet received.
void HudsonBase::seekYoursNext() {
  lastError_ = DosCode::Ok;
  yoursFound_ = false;
  if (!open_) return;
  for (;;) {
    if (++toIdxPos_ > toIdx_.size()) {
      // Moves on by the old block's size, so this must come before the clear. After the end has
      // been reached the size is 0 and the next call reads the same place again, which finds
      // entries appended since.
      toIdxFirst_ += static_cast<std::uint32_t>(toIdx_.size());
      toIdx_.clear();
      Bytes raw(toIdxBlockEntries * toIdxEntrySize);
      std::size_t got = 0;
      const DosCode code = readAt(file(toIdxFile), toIdxFirst_ * static_cast<std::uint32_t>(toIdxEntrySize), raw, got);
      if (!isOk(code)) {
        lastError_ = code;
        return;
      }
      ByteReader in(std::span<const std::uint8_t>(raw.data(), got));
      for (std::size_t n = got / toIdxEntrySize; n > 0; --n) {
        HudsonToIdxEntry e;
        (void)decode(in, e);
        toIdx_.push_back(upperText(e.name));
      }
      toIdxPos_ = 0;
      if (toIdx_.empty()) return;
      continue;
    }
    const std::string& to = toIdx_[toIdxPos_ - 1];
    // An empty name never matches; without this test, a user with no handle would be given every
    // entry with an empty receiver.
    if (to.empty() || (to != yourName_ && to != yourHandle_)) continue;
    current_ = toIdxFirst_ + static_cast<std::uint32_t>(toIdxPos_) - 1;
    // The name does not tell the board or the flags, so the header is read for every match. This
    // replaces header_ and moves current_, even for matches that are then passed over.
    readHeader();
    if (isOk(lastError_) && header_.boardNum == board_ && !isReceived() && !isDeleted()) {
      yoursFound_ = true;
      return;
    }
  }
}

// ---------------------------------------------------------------- last read

bool HudsonBase::readLastReadRecord(std::int32_t userNum, HudsonLastRead& record) {
  record = HudsonLastRead{};
  if (userNum < 0) return false;
  // Records lie one after another by user number, and the product is taken in 64 bits so that a
  // large number cannot wrap to another user's place. A user beyond the end of the file gives
  // false, which getLastRead reports as 0.
  const auto at = static_cast<std::uint64_t>(userNum) * lastReadSize;
  const std::int32_t size = files_.fileSizeOf(fileName(lastReadName));
  if (size < 0 || at + lastReadSize > static_cast<std::uint64_t>(size)) return false;
  Bytes raw(lastReadSize);
  if (!isOk(files_.readFileAt(fileName(lastReadName), raw, static_cast<std::uint32_t>(at))))
    return false;
  ByteReader in(raw);
  return decode(in, record);
}

std::int32_t HudsonBase::getLastRead(std::int32_t userNum) {
  HudsonLastRead r;
  if (board_ < 1 || board_ > boardCount || !readLastReadRecord(userNum, r)) return 0;
  return r.lastRead[board_ - 1];
}

void HudsonBase::setLastRead(std::int32_t userNum, std::int32_t msgNum) {
  lastError_ = DosCode::Ok;
  if (userNum < 0 || board_ < 1 || board_ > boardCount) return;
  const auto at = static_cast<std::uint64_t>(userNum) * lastReadSize;
  // The file calls take 32-bit positions, so a record ending beyond that is left unwritten, with
  // lastError_ still Ok.
  if (at + lastReadSize > 0xFFFFFFFFULL) return;
  const std::string name = fileName(lastReadName);
  // The file must reach to the end of this user's record first, or readLastReadRecord would turn
  // down a user it has no room for yet.
  DosCode code = files_.extendFile(name, static_cast<std::uint32_t>(at + lastReadSize));
  HudsonLastRead r;
  if (isOk(code) && !readLastReadRecord(userNum, r)) code = damaged;
  if (isOk(code)) {
    // The record holds one word for each board, so the whole record is read, one word changed and
    // all of it written back; the user's other boards keep their marks.
    r.lastRead[board_ - 1] = static_cast<std::uint16_t>(msgNum & 0xFFFF);
    Bytes raw;
    ByteWriter out(raw);
    encode(r, out);
    code = files_.writeFileAt(name, raw, static_cast<std::uint32_t>(at));
  }
  lastError_ = code;
}

}  // namespace qtoss::hudson
