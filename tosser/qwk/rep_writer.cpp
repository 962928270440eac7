// Writing the reply file <bbsid>.MSG, and the header setters shared with the
// import's name conversion.

#include <algorithm>
#include <cstring>

#include "msgbase/crc32.h"
#include "msgbase/text.h"
#include "tosser/qwk/qwk_message_file.h"

namespace qtoss {

namespace {

constexpr std::size_t pendingLimit = 64 * 1024;  // blocks kept before a write
constexpr std::uint32_t noKey = 0xFFFFFFFF;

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
  if (DosCode rc = file_->seek(size); !isOk(rc)) return rc;
  if (partial != 0) {  // keep whatever is there; fill the block up
    const Bytes fill(qwk::blockSize - partial, ' ');
    if (DosCode rc = file_->write(fill); !isOk(rc)) return rc;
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
  pendingAt_ += static_cast<std::uint32_t>(pendingOut_.size());
  pendingOut_.clear();
  return rc;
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
  return isOk(rc) ? closed : rc;
}

}  // namespace qtoss
