// HudsonBase: building and storing a message, reading one, and changing
// stored ones.
#include <algorithm>

#include "msgbase/hudson/hudson_base.h"

namespace qtoss::hudson {

namespace {

// The five files of a base, in files5_.
constexpr std::size_t infoFile = 0, idxFile = 1, toIdxFile = 2, hdrFile = 3, txtFile = 4,
                      slotCount = 5;

// Rounds up, and gives an empty text one block too: 0 and 255 characters take 1 block, 256 take 2,
// and the limit of 16320 takes 64.
std::uint32_t blocksOf(std::size_t chars) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>((chars + blockChars - 1) / blockChars));
}

}  // namespace

// ------------------------------------------------------------------ writing

void HudsonBase::writeChar(char c) {
  // Characters past the limit are dropped, and the flag lets textCut() tell the caller.
  if (text_.size() >= maxTextChars) {
    textCut_ = true;
    return;
  }
  // A line feed or soft line end leaves the flag as it was, so a text closed by lineEnd and then a
  // line feed still counts as ended.
  if (c == lineEnd) {
    endsWithCr_ = true;
  } else if (c != '\n' && c != softLineEnd) {
    endsWithCr_ = false;
  }
  text_ += c;
}

std::string HudsonBase::textCut() {
  return textCut_ ? "text cut to " + std::to_string(maxTextChars) + " characters" : std::string();
}

DosCode HudsonBase::writeMessage() {
  // Has to come before the blocks are counted, as the added character may need a new one: 255
  // characters become 256, which is 2 blocks.
  if (!endsWithCr_) writeChar(lineEnd);
  header_.blockCount = static_cast<std::uint16_t>(blocksOf(text_.size()));
  recordToHeader();
  std::uint8_t& flags = header_.msgFlags;
  const bool pending = record_.attrs.has(MsgAttr::EchoPending);
  // The mail type alone decides these three bits, so whatever they held before is cleared first.
  flags = static_cast<std::uint8_t>(flags & ~(msgflag::netPending | msgflag::netmail | msgflag::echoPending));
  switch (mailType()) {
    case MailType::Local: break;
    case MailType::Echo:
      if (pending) flags |= msgflag::echoPending;
      break;
    case MailType::Net:
      flags |= msgflag::netmail;
      if (pending) flags |= msgflag::netPending;
      break;
  }
  header_.boardNum = static_cast<std::uint8_t>(board_);
  header_.readCount = 0;
  if (!open_) return DosCode::InvalidHandle;

  // A caller that already holds the lock, to store several messages in one go, keeps it
  // afterwards, whether this one succeeds or fails.
  const bool tookLock = !locked_;
  if (tookLock && !lockBase()) return notLocked;
  DosCode code = storeMessage();
  if (tookLock) {
    if (isOk(code)) {
      if (!unlockBase()) code = notLocked;
    } else {
      // Let go without writing the counters: they are as they were read.
      locked_ = false;
      (void)files_.unlockRegion(file(infoFile), lockOffset, lockLength);
    }
  }
  if (isOk(code)) {
    for (auto& f : files5_) files_.commitFile(*f);
  }
  return code;
}

// Under the lock. Text blocks go first, then the header, the receiver index
// and last the index entry, through which every reader finds a message, so
// that no reader meets a message whose parts are not there yet. A failing
// step takes every file back to its length before and the counters to their
// values before: the message is stored whole or not at all.
DosCode HudsonBase::storeMessage() {
  // The lengths to go back to on failure. The slot of msginfo.bbs stays unused, since its one
  // record is restored from the counters instead.
  std::uint32_t sizes[slotCount] = {};
  for (std::size_t i = idxFile; i < slotCount; ++i) {
    if (DosCode code = file(i).size(sizes[i]); !isOk(code)) return code;
  }
  // The division leaves out a record cut short at the end, and the new one is written over it: a
  // header file of 611 bytes counts 3 records, and the next goes to 561.
  const auto records = static_cast<std::uint32_t>(sizes[hdrFile] / msgHeaderSize);
  if (sizes[idxFile] / idxEntrySize != records || sizes[toIdxFile] / toIdxEntrySize != records)
    return inconsistent;
  // A block cut short at the end belongs to whoever wrote it; start after it.
  const std::uint32_t firstBlock =
      static_cast<std::uint32_t>((sizes[txtFile] + textBlockSize - 1) / textBlockSize);
  // This test and the next come before the first write, so they can return without undo. The
  // second also keeps firstBlock within 16 bits: with at least one block to store, it is 65279 at
  // most.
  if (info_.highestNum >= lastNumber) return numbersUsedUp;
  if (firstBlock + header_.blockCount > maxTextBlocks) return textFileFull;

  const HudsonMsgInfo before = info_;
  // Results of truncate are ignored so that the caller gets the error that started the undo.
  auto undo = [&](DosCode failed) {
    for (std::size_t i = idxFile; i < slotCount; ++i) (void)file(i).truncate(sizes[i]);
    info_ = before;
    return failed;
  };
  header_.firstBlock = static_cast<std::uint16_t>(firstBlock);
  header_.msgNumber = static_cast<std::uint16_t>(info_.highestNum + 1);

  Bytes raw;
  ByteWriter out(raw);
  // Cuts the text into runs of 255: 300 characters give blocks of 255 and 45. The min keeps the
  // start within the text, as substr throws on a start past the end.
  for (std::size_t b = 0; b < header_.blockCount; ++b) {
    encodeBlock(std::string_view(text_).substr(std::min(text_.size(), b * blockChars), blockChars),
                out);
  }
  DosCode code = writeAt(file(txtFile), firstBlock * static_cast<std::uint32_t>(textBlockSize), raw);
  if (!isOk(code)) return undo(code);
  // Records count from 0, so the old count is the place of the new record, and writeRecords writes
  // at current_.
  current_ = records;
  code = writeRecords(header_.toName, header_.msgNumber);
  if (!isOk(code)) return undo(code);

  const char* list = mailType() == MailType::Echo  ? echoListName
                     : mailType() == MailType::Net ? netListName
                                                   : nullptr;
  if (list != nullptr && record_.attrs.has(MsgAttr::EchoPending)) {
    code = appendToExportList(list, static_cast<std::uint16_t>(records & 0xFFFF));
    if (!isOk(code)) return undo(code);
  }
  // Counted only once the message's records are written. The index needs board_ to be within
  // 1-200.
  info_.highestNum = header_.msgNumber;
  ++info_.totalActive;
  ++info_.activePerBoard[board_ - 1];
  code = writeInfo();
  if (!isOk(code)) {
    (void)undo(code);
    (void)writeInfo();  // the counters as they were, over a write that may have half happened
    return code;
  }
  record_.msgNum = header_.msgNumber;
  return DosCode::Ok;
}

// Writes the three records of message current_, the index entry last. Name and number for the
// indexes are passed in because they may differ from the header: a deleted message keeps its own
// number there while its index entry says 65535.
DosCode HudsonBase::writeRecords(std::string_view toIdxText, std::uint16_t idxNumber) {
  Bytes raw;
  ByteWriter out(raw);
  encode(header_, out);
  DosCode code = writeAt(file(hdrFile), current_ * static_cast<std::uint32_t>(msgHeaderSize), raw);
  if (!isOk(code)) return code;
  raw.clear();
  encode(HudsonToIdxEntry{std::string(toIdxText)}, out);
  code = writeAt(file(toIdxFile), current_ * static_cast<std::uint32_t>(toIdxEntrySize), raw);
  if (!isOk(code)) return code;
  raw.clear();
  encode(HudsonIdxEntry{idxNumber, header_.boardNum}, out);
  return writeAt(file(idxFile), current_ * static_cast<std::uint32_t>(idxEntrySize), raw);
}

DosCode HudsonBase::appendToExportList(const char* name, std::uint16_t record) {
  const std::string path = fileName(name);
  const std::int32_t size = std::max(files_.fileSizeOf(path), 0);
  Bytes raw;
  ByteWriter out(raw);
  out.le16(record);
  // An odd length means half an entry at the end, which is overwritten: 5 bytes give offset 4. A
  // negative size was taken as 0 above.
  return files_.writeFileAt(path, raw, static_cast<std::uint32_t>(size - size % 2));
}

// ------------------------------------------------------------------ reading

void HudsonBase::readHeader() {
  lastError_ = DosCode::Ok;
  lineWrapped_ = false;
  blocks_.clear();
  endOfText_ = true;
  if (!open_) {
    lastError_ = DosCode::InvalidHandle;
    return;
  }
  Bytes raw(msgHeaderSize);
  std::size_t got = 0;
  DosCode code = readAt(file(hdrFile), current_ * static_cast<std::uint32_t>(msgHeaderSize), raw, got);
  HudsonMsgHeader h;
  ByteReader in(raw);
  if (isOk(code) && (got < msgHeaderSize || !decode(in, h))) code = damaged;
  if (!isOk(code)) {
    // A failed read leaves blank records, not those of the previous message.
    header_ = HudsonMsgHeader{};
    record_ = WorkRecord{};
    lastError_ = code;
    return;
  }
  header_ = h;
  headerToRecord();
}

void HudsonBase::startText() {
  lineWrapped_ = false;
  blocks_.clear();
  // Block and position both count from 1.
  block_ = 1;
  pos_ = 1;
  endOfText_ = false;
  if (!open_) {
    endOfText_ = true;
    return;
  }
  // A bad count is reported, yet what can be read is still loaded: a count of 100 reads 64 blocks,
  // a count of 0 none.
  if (header_.blockCount == 0 || header_.blockCount > maxBlocks) lastError_ = damaged;
  const std::size_t n = std::min<std::size_t>(header_.blockCount, maxBlocks);
  Bytes raw(n * textBlockSize);
  std::size_t got = 0;
  const DosCode code =
      readAt(file(txtFile), header_.firstBlock * static_cast<std::uint32_t>(textBlockSize), raw, got);
  if (!isOk(code)) {
    lastError_ = code;
    got = 0;
  } else if (got < raw.size()) {
    lastError_ = damaged;  // the text runs past the end of msgtxt.bbs
  }
  // Takes whole blocks only; if 300 of 512 bytes came in, one block is kept.
  for (std::size_t b = 0; b + textBlockSize <= got; b += textBlockSize) {
    blocks_.push_back(decodeBlock(std::span<const std::uint8_t>(raw).subspan(b, textBlockSize)));
  }
}

// Moves past the ends of blocks; false when no character is left.
bool HudsonBase::normaliseText() {
  // A loop, not a single step, because a block may be empty and is then passed over as well. From
  // position 256 of a full block it goes to position 1 of the next.
  while (block_ >= 1 && block_ <= blocks_.size() && pos_ > blocks_[block_ - 1].size()) {
    ++block_;
    pos_ = 1;
  }
  return block_ >= 1 && block_ <= blocks_.size() && pos_ >= 1;
}

// The end shows only on the read after the last character, so callers must test endOfText_ after
// the call, not trust the zero character alone.
char HudsonBase::readChar() {
  if (!normaliseText()) {
    endOfText_ = true;
    ++pos_;
    return '\0';
  }
  return blocks_[block_ - 1][pos_++ - 1];
}

std::string HudsonBase::readLine(std::uint16_t maxLen) {
  if (!normaliseText()) {
    endOfText_ = true;
    return {};
  }
  return MsgBase::readLine(maxLen);
}

// ---------------------------------------------------------- stored messages

// Takes no lock: it changes only the current message's own records.
void HudsonBase::rewriteHeader() {
  if (!open_) {
    lastError_ = DosCode::InvalidHandle;
    return;
  }
  std::uint32_t records = 0;
  DosCode code = recordCount(records);
  // Never write where no message is: that would grow the files apart.
  if (isOk(code) && current_ >= records) code = damaged;
  if (isOk(code)) {
    recordToHeader();
    const bool deleted = (header_.msgFlags & msgflag::deleted) != 0;
    const bool received = (header_.msgFlags & msgflag::received) != 0;
    // Deleted wins over received when both bits are set. The header keeps the real receiver; only
    // the receiver index gets the mark.
    const std::string to = deleted ? deletedMark : received ? receivedMark : header_.toName;
    code = writeRecords(to, deleted ? deletedNumber : header_.msgNumber);
  }
  lastError_ = code;
}

void HudsonBase::deleteMessage() {
  if (!open_) {
    lastError_ = DosCode::InvalidHandle;
    return;
  }
  // Noted before lockBase is called, to know afterwards whether the lock was the caller's.
  const bool tookLock = !locked_;
  if (!lockBase()) {
    lastError_ = notLocked;
    return;
  }
  const HudsonMsgInfo before = info_;
  std::uint32_t records = 0;
  DosCode code = recordCount(records);
  if (isOk(code) && current_ >= records) code = damaged;
  Bytes raw(msgHeaderSize);
  std::size_t got = 0;
  // The header is read afresh under the lock, so the deleted bit tested below is the stored one
  // and not that of an older copy in memory.
  if (isOk(code)) code = readAt(file(hdrFile), current_ * static_cast<std::uint32_t>(msgHeaderSize), raw, got);
  HudsonMsgHeader h;
  ByteReader in(raw);
  if (isOk(code) && (got < msgHeaderSize || !decode(in, h))) code = damaged;
  if (isOk(code)) {
    // Deleting a message twice must not lower the counts twice, and a count already at 0 stays
    // there instead of wrapping to 65535.
    if ((h.msgFlags & msgflag::deleted) == 0) {
      if (info_.totalActive > 0) --info_.totalActive;
      if (h.boardNum >= 1 && h.boardNum <= boardCount && info_.activePerBoard[h.boardNum - 1] > 0)
        --info_.activePerBoard[h.boardNum - 1];
    }
    h.msgFlags |= msgflag::deleted;
    header_ = h;
    headerToRecord();
    code = writeRecords(deletedMark, deletedNumber);
  }
  if (isOk(code)) code = writeInfo();
  if (!isOk(code)) info_ = before;
  if (tookLock) {
    if (isOk(code)) {
      if (!unlockBase()) code = lastError_;
    } else {
      // As in writeMessage, a failure releases the region directly, without going through
      // unlockBase.
      locked_ = false;
      (void)files_.unlockRegion(file(infoFile), lockOffset, lockLength);
    }
  }
  lastError_ = code;
}

}  // namespace qtoss::hudson
