// Writing the reply file <bbsid>.MSG, and the header setters shared with the
// import's name conversion.

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "msgbase/crc32.h"
#include "msgbase/text.h"
#include "tosser/qwk/qwk_message_file.h"

namespace qtoss {

namespace {

constexpr std::size_t pendingLimit = 64 * 1024;  // blocks kept before a write
constexpr std::uint32_t noKey = 0xFFFFFFFF;

// The CRC-32 register c carried over n more zero bytes: what a change
// whose CRC is c contributes once n bytes follow it.
std::uint32_t carried(std::uint32_t c, std::uint32_t n) {
  if (c == 0 || n == 0) return c;
  return static_cast<std::uint32_t>(crc32_combine(c, 0, static_cast<z_off_t>(n)));
}

// zlib's CRC-32 (from 0, inverted) of a run following a file of CRC crc.
std::uint32_t fileCrcOver(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  return ~crc32Over(bytes, ~crc);
}

}  // namespace

// ---- header setters ----

void QwkMessageFile::setHeaderTo(std::string_view name) {
  std::string to = name.empty() ? std::string("All") : std::string(name);
  if (upperCaseNames_) to = upperText(to);
  header_.to = cutText(to, qwk::maxName);
}

void QwkMessageFile::setHeaderFrom(std::string_view name) {
  std::string from(name);
  if (upperCaseNames_) from = upperText(from);
  header_.from = cutText(from, qwk::maxName);
}

void QwkMessageFile::setHeaderConference(std::uint16_t conference) {
  header_.messageNumber = conference;
  header_.conference = conference;
}

void QwkMessageFile::setHeaderDate(std::string_view text) { header_.date = cutText(text, qwk::maxDate); }
void QwkMessageFile::setHeaderTime(std::string_view text) { header_.time = cutText(text, qwk::maxTime); }
void QwkMessageFile::setHeaderPassword(std::string_view text) {
  header_.password = cutText(text, qwk::maxPassword);
}
void QwkMessageFile::setHeaderStatus(char status) { header_.status = status; }
void QwkMessageFile::setHeaderSubject(std::string_view text) {
  header_.subject = cutText(text, qwk::maxName);
}
void QwkMessageFile::setNetTag(bool on) { header_.netTag = on; }

// ---- the reply file ----

DosCode QwkMessageFile::createRep(std::string_view workDir, std::string_view bbsId) {
  file_.reset();
  pendingOut_.clear();
  const std::string id = upperText(bbsId);
  if (DosCode rc = dos_.create(qwk::packetFilePath(workDir, id + ".MSG"), file_); !isOk(rc)) {
    file_.reset();
    return rc;
  }
  Block first;
  first.fill(' ');
  std::copy_n(id.begin(), std::min(id.size(), qwk::blockSize), first.begin());
  repBlocks_ = 1;
  pendingAt_ = qwk::blockSize;
  resetFileCrc();
  noteWritten(first);
  return file_->write(first);
}

DosCode QwkMessageFile::appendRep(std::string_view workDir, std::string_view bbsId) {
  file_.reset();
  pendingOut_.clear();
  const std::string path = qwk::packetFilePath(workDir, upperText(bbsId) + ".MSG");
  if (DosCode rc = dos_.open(path, OpenMode{Access::ReadWrite, Share::DenyNone}, file_);
      !isOk(rc)) {
    file_.reset();
    return rc;
  }
  std::uint32_t size = 0;
  if (DosCode rc = file_->size(size); !isOk(rc)) return rc;
  repBlocks_ = static_cast<std::uint32_t>((std::uint64_t{size} + qwk::blockSize - 1) / qwk::blockSize);
  const std::size_t partial = size % qwk::blockSize;
  // What the file holds already is read once, for the whole file's CRC.
  resetFileCrc();
  Bytes earlier(std::min<std::size_t>(size, pendingLimit));
  while (writtenEnd_ < size) {
    std::size_t got = 0;
    const std::size_t want = std::min<std::size_t>(earlier.size(), size - writtenEnd_);
    if (DosCode rc = file_->read(std::span(earlier).first(want), got); !isOk(rc)) return rc;
    if (got == 0) return DosCode::ReadFault;
    noteWritten(std::span(earlier).first(got));
  }
  if (DosCode rc = file_->seek(size); !isOk(rc)) return rc;
  if (partial != 0) {  // keep whatever is there; fill the block up
    const Bytes fill(qwk::blockSize - partial, ' ');
    if (DosCode rc = file_->write(fill); !isOk(rc)) return rc;
    noteWritten(fill);
  }
  pendingAt_ = repBlocks_ * std::uint32_t{qwk::blockSize};
  return DosCode::Ok;
}

DosCode QwkMessageFile::beginMessage() {
  if (!file_) return DosCode::InvalidHandle;
  savedKeys_.fill(noKey);
  replyCrc_ = noKey;
  replyFirst_ = noKey;
  replyLast_.fill(noKey);
  replyTextBlocks_ = 0;
  header_ = qwk::QwkHeader{};
  repHeaderBlock_ = repBlocks_ + 1;
  repCurrentBlock_ = repHeaderBlock_;
  repBlock_.fill(' ');
  repPos_ = 0;
  // The header's place, in blanks until finishMessage fills it in.
  pendingOut_.insert(pendingOut_.end(), qwk::blockSize, ' ');
  repBlocks_ = repHeaderBlock_;
  if (pendingOut_.size() >= pendingLimit) return writePending();
  return DosCode::Ok;
}

DosCode QwkMessageFile::writeRepText(std::string_view text) {
  // Whole runs into the block, as putTextByte would put them one by one.
  while (!text.empty()) {
    const std::size_t room = qwk::blockSize - repPos_;
    const std::size_t n = std::min(room, text.size());
    std::memcpy(repBlock_.data() + repPos_, text.data(), n);
    text.remove_prefix(n);
    if (n < room) {
      repPos_ += n;
    } else if (DosCode rc = flushTextBlock(); !isOk(rc)) {
      return rc;
    }
  }
  return DosCode::Ok;
}

DosCode QwkMessageFile::writeRepLine(std::string_view line) {
  // A line that fits the block with its line end goes in with one copy.
  // (memcpy: copying chars into bytes with std::copy goes byte by byte.)
  if (line.size() < qwk::blockSize - repPos_) {
    if (!line.empty()) std::memcpy(repBlock_.data() + repPos_, line.data(), line.size());
    repPos_ += line.size();
    return putTextByte(static_cast<std::uint8_t>(qwk::lineEnd));
  }
  if (DosCode rc = writeRepText(line); !isOk(rc)) return rc;
  return putTextByte(static_cast<std::uint8_t>(qwk::lineEnd));
}

DosCode QwkMessageFile::putTextByte(std::uint8_t c) {
  repBlock_[repPos_] = c;
  if (repPos_ + 1 == qwk::blockSize) return flushTextBlock();
  ++repPos_;
  return DosCode::Ok;
}

// Tracks the key the reader will compute for this message's text blocks.
void QwkMessageFile::noteReplyBlock() {
  replyCrc_ = crc32Over(repBlock_, replyCrc_);
  if (++replyTextBlocks_ == 1) replyFirst_ = replyCrc_;
  replyLast_ = {replyCrc_, replyLast_[0], replyLast_[1]};
}

DosCode QwkMessageFile::flushTextBlock() {
  pendingOut_.insert(pendingOut_.end(), repBlock_.begin(), repBlock_.end());
  runningCrc_ = crc32Over(repBlock_, runningCrc_);
  savedKeys_ = {runningCrc_, savedKeys_[0], savedKeys_[1]};
  noteReplyBlock();
  ++repCurrentBlock_;
  ++repBlocks_;
  repBlock_.fill(' ');
  repPos_ = 0;
  if (pendingOut_.size() >= pendingLimit) return writePending();
  return DosCode::Ok;
}

DosCode QwkMessageFile::writePending() {
  if (pendingOut_.empty()) return DosCode::Ok;
  DosCode rc = file_->seek(pendingAt_);
  if (isOk(rc)) rc = file_->write(pendingOut_);
  noteWritten(pendingOut_);
  pendingAt_ += static_cast<std::uint32_t>(pendingOut_.size());
  pendingOut_.clear();
  return rc;
}

void QwkMessageFile::resetFileCrc() {
  fileCrc_ = 0;
  writtenEnd_ = 0;
  headerFix_ = 0;
  headerFixAt_ = 0;
  closedSize_ = 0;
  closedCrc_ = 0;
}

// Bytes that follow the ones written before them in the file.
void QwkMessageFile::noteWritten(std::span<const std::uint8_t> bytes) {
  fileCrc_ = fileCrcOver(bytes, fileCrc_);
  writtenEnd_ += static_cast<std::uint32_t>(bytes.size());
}

// A header put over its blanks after they went into fileCrc_: the CRC of
// the file changes by that of the bytes' difference, carried over every
// byte after it (the CRC being linear in the bytes of a file of one size).
void QwkMessageFile::noteHeaderOverBlanks(std::uint32_t headerAt, const Block& header) {
  Block difference;
  Block zeros{};
  for (std::size_t i = 0; i < header.size(); ++i) {
    difference[i] = static_cast<std::uint8_t>(header[i] ^ ' ');
  }
  const std::uint32_t change = fileCrcOver(difference, 0) ^ fileCrcOver(zeros, 0);
  headerFix_ = carried(headerFix_, writtenEnd_ - headerFixAt_) ^
               carried(change, writtenEnd_ - (headerAt + std::uint32_t{qwk::blockSize}));
  headerFixAt_ = writtenEnd_;
}

DosCode QwkMessageFile::finishMessage() {
  if (!file_) return DosCode::InvalidHandle;
  // The last block goes out as it stands: blank-padded, or all blanks when
  // the text ended exactly at a block end. It is not part of the running key.
  pendingOut_.insert(pendingOut_.end(), repBlock_.begin(), repBlock_.end());
  noteReplyBlock();
  ++repBlocks_;

  header_.blockCount = repCurrentBlock_ - repHeaderBlock_ + 2;
  finishedBlockCount_ = header_.blockCount;
  replyKey_ = replyTextBlocks_ <= 3 ? replyFirst_ : replyLast_[2];

  std::array<std::uint8_t, qwk::blockSize> block;
  qwk::encodeReplyHeader(header_, block);
  const std::uint32_t headerAt = (repHeaderBlock_ - 1) * std::uint32_t{qwk::blockSize};
  repBlock_.fill(' ');
  repPos_ = 0;
  if (headerAt >= pendingAt_) {
    // Still waiting to be written: filled in where it waits.
    std::copy(block.begin(), block.end(), pendingOut_.begin() + (headerAt - pendingAt_));
  } else {
    // A long message whose first blocks went out already.
    noteHeaderOverBlanks(headerAt, block);
    if (DosCode rc = file_->seek(headerAt); !isOk(rc)) return rc;
    if (DosCode rc = file_->write(block); !isOk(rc)) return rc;
  }
  if (pendingOut_.size() >= pendingLimit) return writePending();
  return DosCode::Ok;
}

DosCode QwkMessageFile::closeRep() {
  if (!file_) return DosCode::Ok;
  DosCode rc = writePending();
  DosCode closed = file_->close();
  file_.reset();
  closedSize_ = writtenEnd_;
  closedCrc_ = fileCrc_ ^ carried(headerFix_, writtenEnd_ - headerFixAt_);
  return isOk(rc) ? closed : rc;
}

}  // namespace qtoss
