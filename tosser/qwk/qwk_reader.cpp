// Reading MESSAGES.DAT: headers, the text stream and the duplicate key.

#include <algorithm>

#include "msgbase/crc32.h"
#include "tosser/qwk/qwk_message_file.h"

namespace qtoss {

namespace {

constexpr std::uint32_t cacheBlocks = 256;  // 32 KB read at a time
constexpr std::uint32_t firstMessageBlock = 2;

bool isPaddingByte(std::uint8_t c) { return c == ' ' || c == 0; }

}  // namespace

QwkMessageFile::QwkMessageFile(DosServices& dos) : dos_(dos) {}
QwkMessageFile::~QwkMessageFile() = default;

DosCode QwkMessageFile::openPacket(std::string_view workDir) {
  file_.reset();
  cache_.clear();
  cacheFirst_ = 0;
  const std::string path = qwk::packetFilePath(workDir, "MESSAGES.DAT");
  if (DosCode rc = dos_.open(path, OpenMode{Access::Read, Share::DenyNone}, file_); !isOk(rc)) {
    file_.reset();
    return rc;
  }
  if (DosCode rc = file_->size(fileSize_); !isOk(rc)) {
    file_.reset();
    return rc;
  }
  messageCounter_ = 1;
  headerBlock_ = firstMessageBlock;
  headerPresent_ = false;
  endOfMessage_ = true;
  return DosCode::Ok;
}

void QwkMessageFile::startMessages() { headerBlock_ = firstMessageBlock; }

DosCode QwkMessageFile::loadBlock(std::uint32_t blockNo, Block& out, bool& present) {
  out.fill(' ');
  present = false;
  if (!file_ || blockNo == 0) return DosCode::InvalidHandle;
  const std::uint64_t offset = std::uint64_t{blockNo - 1} * qwk::blockSize;
  if (offset >= fileSize_) return DosCode::Ok;

  const bool cached = cacheFirst_ != 0 && blockNo >= cacheFirst_ &&
                      std::uint64_t{blockNo - cacheFirst_} * qwk::blockSize < cache_.size();
  if (!cached) {
    const std::uint64_t want =
        std::min<std::uint64_t>(std::uint64_t{cacheBlocks} * qwk::blockSize, fileSize_ - offset);
    cache_.resize(static_cast<std::size_t>(want));
    cacheFirst_ = 0;
    if (DosCode rc = file_->seek(static_cast<std::uint32_t>(offset)); !isOk(rc)) return rc;
    std::size_t got = 0;
    if (DosCode rc = file_->read(cache_, got); !isOk(rc)) return rc;
    cache_.resize(got);
    if (got == 0) return DosCode::Ok;
    cacheFirst_ = blockNo;
  }
  const std::size_t at = std::size_t{blockNo - cacheFirst_} * qwk::blockSize;
  const std::size_t n = std::min(qwk::blockSize, cache_.size() - at);
  std::copy_n(cache_.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
  present = true;
  return DosCode::Ok;
}

DosCode QwkMessageFile::readQwkHeader() {
  headerPresent_ = false;
  truncated_ = false;
  unusableCount_ = false;
  for (;;) {
    // A block cut short by the end of the file is no header.
    const std::uint64_t end = std::uint64_t{headerBlock_} * qwk::blockSize;
    if (headerBlock_ == 0 || end > fileSize_) return DosCode::Ok;
    Block block;
    bool present = false;
    if (DosCode rc = loadBlock(headerBlock_, block, present); !isOk(rc)) return rc;
    if (!present) return DosCode::Ok;
    if (std::all_of(block.begin(), block.end(), [](std::uint8_t c) { return c == ' '; })) {
      ++headerBlock_;  // blank fill between or after messages
      continue;
    }
    header_ = qwk::decodeHeader(block);
    headerBytes_ = block;
    headerPresent_ = true;
    const std::uint64_t messageEnd =
        (std::uint64_t{headerBlock_} - 1 + std::max<std::uint32_t>(header_.blockCount, 1)) *
        qwk::blockSize;
    truncated_ = messageEnd > fileSize_;
    const auto status = static_cast<std::uint8_t>(header_.status);
    unusableCount_ = header_.blockCount == 0 && status != qwk::statusEndZero &&
                     status != qwk::statusEndOne;
    return DosCode::Ok;
  }
}

bool QwkMessageFile::atEnd() const {
  if (!headerPresent_ || unusableCount_) return true;
  const auto status = static_cast<std::uint8_t>(header_.status);
  return status == qwk::statusEndZero || status == qwk::statusEndOne;
}

void QwkMessageFile::nextMessage() {
  headerBlock_ += std::max<std::uint32_t>(header_.blockCount, 1);
  ++messageCounter_;
}

std::uint32_t QwkMessageFile::textBlocks() const {
  return header_.blockCount >= 2 ? header_.blockCount - 1 : 0;
}

DosCode QwkMessageFile::startQwkText() {
  // A message without text is told from another by its header block alone;
  // the key of one with text starts over at its first text block.
  keyCrc_ = crc32Over(headerBytes_, keyStart);
  textIndex_ = 1;
  blockPos_ = 0;
  continuing_ = false;
  firstNonPadding_ = 0;
  endOfMessage_ = true;
  if (textBlocks() == 0) return DosCode::Ok;
  bool present = false;
  if (DosCode rc = loadBlock(headerBlock_ + 1, textBlock_, present); !isOk(rc)) return rc;
  if (!present) return DosCode::Ok;
  endOfMessage_ = false;
  keyCrc_ = crc32Over(textBlock_, keyStart);
  return DosCode::Ok;
}

// Consumes the byte at blockPos_; loads the next text block when the block is
// used up, or ends the message after its last one.
DosCode QwkMessageFile::advanceText() {
  if (++blockPos_ < qwk::blockSize) return DosCode::Ok;
  if (textIndex_ >= textBlocks()) {
    endOfMessage_ = true;
    return DosCode::Ok;
  }
  ++textIndex_;
  blockPos_ = 0;
  bool present = false;
  if (DosCode rc = loadBlock(headerBlock_ + textIndex_, textBlock_, present); !isOk(rc)) {
    endOfMessage_ = true;
    return rc;
  }
  if (!present) {  // the file ends inside the message
    endOfMessage_ = true;
    return DosCode::Ok;
  }
  // The last two text blocks stay out of the key.
  if (textIndex_ + 2 <= textBlocks()) keyCrc_ = crc32Over(textBlock_, keyCrc_);
  return DosCode::Ok;
}

// Whether everything from the current byte to the end of the message is
// blank or NUL fill. The position of the first other byte found is kept, so
// a long blank run followed by text is scanned once, not once per piece.
DosCode QwkMessageFile::restIsPadding(bool& padding) {
  const std::uint64_t here = std::uint64_t{textIndex_} * qwk::blockSize + blockPos_;
  padding = false;
  if (firstNonPadding_ > here) return DosCode::Ok;
  for (std::size_t i = blockPos_; i < qwk::blockSize; ++i) {
    if (!isPaddingByte(textBlock_[i])) {
      firstNonPadding_ = std::uint64_t{textIndex_} * qwk::blockSize + i;
      return DosCode::Ok;
    }
  }
  Block block;
  for (std::uint32_t k = textIndex_ + 1; k <= textBlocks(); ++k) {
    bool present = false;
    if (DosCode rc = loadBlock(headerBlock_ + k, block, present); !isOk(rc)) return rc;
    if (!present) break;
    for (std::size_t i = 0; i < qwk::blockSize; ++i) {
      if (!isPaddingByte(block[i])) {
        firstNonPadding_ = std::uint64_t{k} * qwk::blockSize + i;
        return DosCode::Ok;
      }
    }
  }
  padding = true;
  return DosCode::Ok;
}

DosCode QwkMessageFile::readQwkLine(QwkLine& line) {
  line.text.clear();
  line.startsLine = !continuing_;
  continuing_ = false;
  bool allPadding = true;
  const auto end = static_cast<std::uint8_t>(qwk::lineEnd);
  while (!endOfMessage_) {
    if (line.text.size() == qwk::maxLine) {
      if (textBlock_[blockPos_] == end) {  // a line of exactly maxLine characters
        line.end = QwkLineEnd::Complete;
        return advanceText();
      }
      bool padding = false;
      if (allPadding) {
        if (DosCode rc = restIsPadding(padding); !isOk(rc)) return rc;
      }
      if (!padding) {
        line.end = QwkLineEnd::Piece;
        continuing_ = true;
        return DosCode::Ok;
      }
      while (!endOfMessage_) {  // blank fill up to the end: consume it
        if (DosCode rc = advanceText(); !isOk(rc)) return rc;
      }
      break;
    }
    // Take the run of this block up to a 0xE3, the block's end or the
    // piece's limit in one step; the last byte taken goes through
    // advanceText, which moves on to the next block.
    const std::size_t avail =
        std::min(qwk::blockSize - blockPos_, qwk::maxLine - line.text.size());
    const std::uint8_t* run = textBlock_.data() + blockPos_;
    const auto* stop = std::find(run, run + avail, end);
    const auto n = static_cast<std::size_t>(stop - run);
    line.text.append(reinterpret_cast<const char*>(run), n);
    if (allPadding) allPadding = std::all_of(run, stop, isPaddingByte);
    if (n < avail) {  // stopped at a 0xE3
      blockPos_ += n;
      line.end = QwkLineEnd::Complete;
      return advanceText();
    }
    blockPos_ += n - 1;
    if (DosCode rc = advanceText(); !isOk(rc)) return rc;
  }
  // The message ended without a 0xE3 after this text.
  if (allPadding) {
    line.end = QwkLineEnd::Padding;
  } else {
    line.end = QwkLineEnd::Remainder;
    while (!line.text.empty() && isPaddingByte(static_cast<std::uint8_t>(line.text.back()))) {
      line.text.pop_back();
    }
  }
  return DosCode::Ok;
}

DosCode QwkMessageFile::closePacket() {
  headerPresent_ = false;
  endOfMessage_ = true;
  cache_.clear();
  cache_.shrink_to_fit();
  cacheFirst_ = 0;
  if (!file_) return DosCode::Ok;
  DosCode rc = file_->close();
  file_.reset();
  return rc;
}

}  // namespace qtoss
