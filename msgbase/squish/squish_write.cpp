// SquishBase: frames and their chains, storing, deleting and rewriting
// messages.
#include <algorithm>

#include "msgbase/dates.h"
#include "msgbase/squish/squish_base.h"
#include "msgbase/text.h"

namespace qtoss::squish {

// ---------------------------------------------------------------- frames

DosCode SquishBase::readFrame(std::uint32_t offset, FrameHeader& h, std::uint16_t type) {
  // Callers name the chain they expect through type, and a frame of the other chain counts as
  // damaged. This catches a wrong link or an outdated cache entry before anything is written
  // through it.
  h = FrameHeader{};
  std::uint32_t size = 0;
  DosCode code = dataSize(size);
  if (!isOk(code)) return code;
  // The sum is made in 64 bits because an offset near 0xFFFFFFFF would wrap in 32 and pass the
  // test.
  if (offset < headerLength_ || std::uint64_t{offset} + frameSize_ > size) return damaged;
  Bytes raw(frameHeaderSize);
  std::size_t got = 0;
  code = readAt(*dat_, offset, raw, got);
  if (!isOk(code)) return code;
  // Only the bytes really read are decoded, so a short read ends as damaged.
  ByteReader in(std::span<const std::uint8_t>(raw.data(), got));
  if (!decode(in, h) || h.id != frameId || h.frameType != type) return damaged;
  // A frame reaches no further than the file.
  if (std::uint64_t{offset} + frameSize_ + h.frameLength > size || h.msgLength > h.frameLength)
    return damaged;
  return DosCode::Ok;
}

DosCode SquishBase::writeFrame(std::uint32_t offset, const FrameHeader& h) {
  // Writes the frame header alone; the message stored behind it keeps its bytes.
  Bytes raw;
  ByteWriter out(raw);
  encode(h, out);
  return writeAt(*dat_, offset, raw);
}

DosCode SquishBase::unlinkFrame(const FrameHeader& h) {
  // Joins the two neighbours on disk to each other. h itself keeps its old links, and the caller
  // uses them afterwards to move the chain's ends in header_ when a neighbour is missing. The
  // neighbours are read with the type of h, so this must run before frameType is changed.
  const std::uint16_t type = h.frameType;
  if (h.prevFrame != 0) {
    FrameHeader prev;
    DosCode code = readFrame(h.prevFrame, prev, type);
    if (isOk(code)) {
      prev.nextFrame = h.nextFrame;
      code = writeFrame(h.prevFrame, prev);
    }
    if (!isOk(code)) return code;
  }
  if (h.nextFrame != 0) {
    FrameHeader next;
    DosCode code = readFrame(h.nextFrame, next, type);
    if (isOk(code)) {
      next.prevFrame = h.prevFrame;
      code = writeFrame(h.nextFrame, next);
    }
    if (!isOk(code)) return code;
  }
  return DosCode::Ok;
}

// The first freeCacheSize frames of the free chain; a damaged link ends it.
void SquishBase::loadFreeChain() {
  std::fill(freeCache_.begin(), freeCache_.end(), FreeSlot{});
  freeCount_ = 0;
  // Set before the walk, so a chain that breaks early is not walked again on every search.
  freeLoaded_ = true;
  std::uint32_t at = header_.firstFreeFrame;
  // The slot limit also ends the walk when damaged links form a loop.
  while (at != 0 && freeCount_ < freeCacheSize) {
    FrameHeader h;
    if (!isOk(readFrame(at, h, freeFrame))) break;
    freeCache_[freeCount_++] = {at, h.frameLength};
    at = h.nextFrame;
  }
}

// Picks the smallest cached frame that is longer than needed and takes it out of the free chain. A
// length of 0 on return means append at offset, the end of the data. With needed 290 and cached
// lengths 290, 400 and 300 it takes 300, since an equal length is passed over.
DosCode SquishBase::findFreeFrame(std::uint32_t needed, std::uint32_t& length,
                                  std::uint32_t& offset) {
  if (!freeLoaded_) loadFreeChain();
  // An index equal to freeCount_ stands for "nothing found".
  std::size_t best = freeCount_;
  for (std::size_t i = 0; i < freeCount_; ++i) {
    const FreeSlot& s = freeCache_[i];
    if (s.offset == 0 || s.length <= needed) continue;
    if (best == freeCount_ || s.length < freeCache_[best].length) best = i;
  }
  length = 0;
  offset = header_.endOfData;
  if (best == freeCount_) return DosCode::Ok;

  const std::uint32_t at = freeCache_[best].offset;
  // The slot is emptied before the frame is checked, so a frame that proves unusable is not
  // offered again from it. deleteUmsgId fills such gaps.
  freeCache_[best] = FreeSlot{};
  FrameHeader h;
  DosCode code = readFrame(at, h, freeFrame);
  // A cached frame someone else took: append instead.
  if (!isOk(code)) return DosCode::Ok;
  code = unlinkFrame(h);
  if (!isOk(code)) return code;
  // h still has the links from before the unlinking. A zero link means the frame was an end of the
  // chain, so its other neighbour becomes the new end.
  if (h.prevFrame == 0) header_.firstFreeFrame = h.nextFrame;
  if (h.nextFrame == 0) header_.lastFreeFrame = h.prevFrame;
  dirty_ = true;
  // The frame is now in neither chain; the header says so before it is used.
  code = writeBaseHeader();
  if (!isOk(code)) return code;
  offset = at;
  length = h.frameLength;
  return DosCode::Ok;
}

// ---------------------------------------------------------------- writing

void SquishBase::writeChar(char c) {
  text_ += c;
  // The position is a signed 32-bit number, so it stops at 0x7FFFFFFF instead of turning negative.
  textPos_ = static_cast<std::int32_t>(std::min<std::size_t>(text_.size(), 0x7FFFFFFF));
}

DateTimeRec SquishBase::writtenDate() const {
  // Takes two characters at a fixed place. The size test keeps substr from throwing on short text,
  // and a missing or non-numeric part gives 0.
  auto field = [](std::string_view s, std::size_t at) {
    return s.size() > at ? textToInt(s.substr(at, 2)) : 0;
  };
  DateTimeRec dt;
  // The date is read as month, day, year at places 0, 3 and 6. Two-digit years up to 79 belong to
  // 2000, later ones to 1900: "01-05-94" gives 1994, while 79 gives 2079.
  const std::int32_t yy = field(record_.date, 6);
  dt.year = static_cast<std::uint16_t>(yy <= 79 ? 2000 + yy : 1900 + yy);
  dt.month = static_cast<std::uint16_t>(field(record_.date, 0));
  dt.day = static_cast<std::uint16_t>(field(record_.date, 3));
  dt.hour = static_cast<std::uint16_t>(field(record_.time, 0));
  dt.minute = static_cast<std::uint16_t>(field(record_.time, 3));
  return dt;
}

// Completes the collected text and header, then stores them under the lock. The limit is applied
// after storing, so the new message is counted, and an error from that step is returned although
// the message is already in the base. On success position_ is on the last message.
DosCode SquishBase::writeMessage() {
  writeChar('\0');
  const DateTimeRec written = writtenDate();
  msg_.ftsDate = ftsDateText(written, record_.time);
  msg_.dateWritten = toStoredDate(packDosTime(written));
  msg_.dateArrived = toStoredDate(dosNow(files_.dos()));
  recordToHeader(msg_);
  removedForLimit_ = 0;
  if (!isOpen()) return DosCode::InvalidHandle;
  // A lock the caller already holds is left in place at the end; only one taken here is released.
  const bool tookLock = !locked_;
  if (tookLock && !lockBase()) return notLocked;
  DosCode code = storeMessage();
  if (isOk(code)) code = enforceLimit();
  if (isOk(code)) position_ = count();
  if (tookLock) unlockBase();
  return code;
}

// Under the lock. What needs room in a file is written first (the frame at
// the end of the data file, the index entry past the last one), so a full
// disk stops the message before anything shows it; then the link from the
// last frame, and the base header, which makes the message count.
DosCode SquishBase::storeMessage() {
  std::uint32_t datSize = 0, idxSize = 0;
  DosCode code = dataSize(datSize);
  if (isOk(code)) code = idx_->size(idxSize);
  if (!isOk(code)) return code;
  // Appending starts at endOfData, so it must lie past the base header and not beyond the file, or
  // the write would hit the header or leave a gap.
  if (header_.endOfData < headerLength_ || header_.endOfData > datSize) return damaged;
  FrameHeader last;
  if (header_.lastFrame != 0) {
    code = readFrame(header_.lastFrame, last, messageFrame);
    // A last frame with a successor means the header and chain disagree. Linking the new frame
    // there would cut off whatever follows.
    if (isOk(code) && last.nextFrame != 0) code = damaged;
    if (!isOk(code)) return code;
  }
  const auto needed = static_cast<std::uint32_t>(msgHeaderSize + text_.size());
  if (text_.size() > 0xFFFFFFFFu - msgHeaderSize - frameSize_ - header_.endOfData)
    return DosCode::DiskFull;
  std::uint32_t length = 0, offset = 0;
  code = findFreeFrame(needed, length, offset);
  if (!isOk(code)) return code;

  FrameHeader h;
  h.prevFrame = header_.lastFrame;
  // A reused frame keeps its whole length, so its spare room is not lost to later users. For
  // example, 290 bytes in a frame of 300 give frameLength 300 and msgLength 290.
  h.frameLength = length == 0 ? needed : length;
  h.msgLength = needed;
  Bytes block;
  ByteWriter out(block);
  encode(h, out);
  // The message starts frameSize_ bytes after the frame's offset, so any difference from the
  // encoded header is filled with zeros.
  out.zeros(frameSize_ - frameHeaderSize);
  encode(msg_, out);
  out.text(text_);
  const std::uint32_t endBefore = header_.endOfData;
  auto undo = [&](DosCode failed) {
    (void)idx_->truncate(idxSize);
    // Only an appended frame can be cut off again. A reused one lies inside the file, where
    // truncating would destroy nothing but could not help either, so the data file is left alone.
    if (length == 0) (void)dat_->truncate(std::max(datSize, endBefore));
    return failed;
  };
  code = writeAt(*dat_, offset, block);
  if (!isOk(code)) return undo(code);

  const std::size_t n = static_cast<std::size_t>(count());
  const IndexEntry entry{offset, header_.nextUmsgId, squishHash(msg_.toName)};
  Bytes raw;
  ByteWriter eo(raw);
  encode(entry, eo);
  code = writeAt(*idx_, static_cast<std::uint32_t>(n * indexEntrySize), raw);
  if (!isOk(code)) return undo(code);

  if (header_.lastFrame != 0) {
    // last was read before the free frame was taken; that step changes only the free chain, so the
    // copy is still current.
    last.nextFrame = offset;
    code = writeFrame(header_.lastFrame, last);
    if (!isOk(code)) return undo(code);
  } else {
    header_.firstFrame = offset;
  }
  header_.lastFrame = offset;
  // A reused frame lies before the end of the data and does not move it. An appended one at 1024
  // with frameSize_ 28 and needed 290 moves it to 1342.
  if (length == 0) header_.endOfData = offset + frameSize_ + needed;
  index_.resize(n);
  index_.push_back(entry);
  header_.msgCount = static_cast<std::uint32_t>(n + 1);
  header_.highMsg = header_.msgCount;
  // Raised only after the frame, index entry and link are written, so a store that fails earlier
  // does not use up an id.
  ++header_.nextUmsgId;
  dirty_ = true;
  return writeBaseHeader();
}

DosCode SquishBase::enforceLimit() {
  // A limit of 0 means none. The first skipMsgs messages are kept, so a limit no larger than that
  // leaves nothing to remove.
  if (header_.maxMsgs == 0 || header_.maxMsgs <= header_.skipMsgs) return DosCode::Ok;
  while (count() > static_cast<std::int64_t>(header_.maxMsgs)) {
    // The index closes up after each deletion, so the same slot then holds the next oldest
    // message. With maxMsgs 200, skipMsgs 5 and 201 messages, index 5, the sixth message, goes.
    const DosCode code = deleteUmsgId(index_[header_.skipMsgs].umsgId);
    if (!isOk(code)) return code;
    ++removedForLimit_;
  }
  return DosCode::Ok;
}

std::string SquishBase::limitRemoved() {
  // The count is reset by writeMessage, so this tells of the latest write only.
  if (removedForLimit_ == 0) return {};
  return "removed the oldest " +
         (removedForLimit_ == 1 ? std::string("message") :
                                  std::to_string(removedForLimit_) + " messages") +
         " to keep the base within its limit of " + std::to_string(header_.maxMsgs);
}

// Under the lock: first out of the index and the count, so that no reader
// finds the message any more; then out of the message chain and into the
// free chain. A writer stopped between the two leaves a frame in the
// message chain that no index entry names, which the check reports and the
// repair finishes deleting.
DosCode SquishBase::deleteUmsgId(std::uint32_t umsgId) {
  const std::size_t n = static_cast<std::size_t>(count());
  std::size_t p = 0;
  while (p < n && index_[p].umsgId != umsgId) ++p;
  if (p == n) return noMessage;
  const std::uint32_t at = index_[p].frameOffset;
  FrameHeader h;
  DosCode code = readFrame(at, h, messageFrame);
  if (!isOk(code)) return code;
  FrameHeader lastFree;
  // Read before any change is made, so a damaged end of the free chain stops the deletion while
  // the message is still whole.
  if (header_.lastFreeFrame != 0 && header_.firstFreeFrame != 0) {
    code = readFrame(header_.lastFreeFrame, lastFree, freeFrame);
    if (!isOk(code)) return code;
  }

  index_.erase(index_.begin() + static_cast<std::ptrdiff_t>(p));
  header_.msgCount = static_cast<std::uint32_t>(n - 1);
  header_.highMsg = header_.msgCount;
  dirty_ = true;
  code = writeIndexFrom(p);
  if (isOk(code)) code = writeBaseHeader();
  if (!isOk(code)) return code;
  // position_ counts from 1 and p from 0. Deleting p = 4 moves position 7 to 6, which is the same
  // message, and position 5, the deleted one, to 4. Position 3 stays.
  if (position_ > static_cast<std::int64_t>(p)) --position_;

  code = unlinkFrame(h);
  if (!isOk(code)) return code;
  if (h.prevFrame == 0) header_.firstFrame = h.nextFrame;
  if (h.nextFrame == 0) header_.lastFrame = h.prevFrame;
  h.frameType = freeFrame;
  h.nextFrame = 0;
  if (header_.lastFreeFrame != 0 && header_.firstFreeFrame != 0) {
    h.prevFrame = header_.lastFreeFrame;
    // The freed frame is written first, so the old last free frame never points at one still
    // marked as a message.
    code = writeFrame(at, h);
    lastFree.nextFrame = at;
    if (isOk(code)) code = writeFrame(header_.lastFreeFrame, lastFree);
    header_.lastFreeFrame = at;
  } else {
    h.prevFrame = 0;
    code = writeFrame(at, h);
    header_.firstFreeFrame = at;
    header_.lastFreeFrame = at;
  }
  if (!isOk(code)) return code;
  // An unloaded cache needs no entry, as loading reads the chain from disk. If no slot is empty,
  // the frame is reachable only through the chain.
  if (freeLoaded_) {
    for (std::size_t i = 0; i < freeCacheSize; ++i) {
      if (freeCache_[i].offset != 0) continue;
      freeCache_[i] = {at, h.frameLength};
      freeCount_ = std::max(freeCount_, i + 1);
      break;
    }
  }
  return writeBaseHeader();
}

void SquishBase::deleteMessage() {
  if (!isOpen() || currentUmsgId_ == 0) {
    lastError_ = noMessage;
    return;
  }
  const bool tookLock = !locked_;
  if (tookLock && !lockBase()) {
    lastError_ = notLocked;
    return;
  }
  DosCode code = deleteUmsgId(currentUmsgId_);
  // Cleared on success, so a repeated call reports noMessage instead of searching again.
  if (isOk(code)) currentUmsgId_ = 0;
  if (tookLock) unlockBase();
  lastError_ = code;
}

void SquishBase::rewriteHeader() {
  if (!isOpen()) {
    lastError_ = DosCode::InvalidHandle;
    return;
  }
  const bool tookLock = !locked_;
  if (tookLock && !lockBase()) {
    lastError_ = notLocked;
    return;
  }
  // The message may have moved in the index since it was read; its frame
  // has not. Only the message header is written: the frame's links are
  // another writer's to change.
  const std::size_t n = static_cast<std::size_t>(count());
  std::size_t p = 0;
  while (p < n && index_[p].frameOffset != currentOffset_) ++p;
  FrameHeader h;
  DosCode code = p < n && currentOffset_ != 0 ? readFrame(currentOffset_, h, messageFrame)
                                               : noMessage;
  if (isOk(code)) {
    recordToHeader(msg_);
    Bytes raw;
    ByteWriter out(raw);
    encode(msg_, out);
    // The message header follows the frame header, hence the added frameSize_. Its size is fixed,
    // so the text behind it stays in place.
    code = writeAt(*dat_, currentOffset_ + frameSize_, raw);
  }
  if (isOk(code)) {
    // A received message gets hash 0 in the index, so its entry no longer matches the hash of the
    // addressee's name.
    index_[p].nameHash = (msg_.attributes & attr::received) != 0 ? 0 : squishHash(msg_.toName);
    Bytes raw;
    ByteWriter out(raw);
    encode(index_[p], out);
    code = writeAt(*idx_, static_cast<std::uint32_t>(p * indexEntrySize), raw);
  }
  if (tookLock) unlockBase();
  lastError_ = code;
}

}  // namespace qtoss::squish
