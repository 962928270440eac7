// Reading MESSAGES.DAT: headers, the text stream and the duplicate key.

#include <algorithm>
#include <cstring>
#include <span>

#include "msgbase/crc32.h"
#include "tosser/qwk/qwk_message_file.h"

namespace qtoss {

namespace {

constexpr std::uint32_t cacheBlocks = 256;  // 32 KB read at a time
constexpr std::uint32_t firstMessageBlock = 2;
constexpr std::size_t headersChunk = 64 * 1024;

bool isPaddingByte(std::uint8_t c) { return c == ' ' || c == 0; }

// Blocks some packers leave between messages.
bool isFillerBlock(std::span<const std::uint8_t> block) {
  const std::uint8_t c = block.front();
  if (c != ' ' && c != 0x00 && c != 0xFF) return false;
  return std::all_of(block.begin(), block.end(), [c](std::uint8_t b) { return b == c; });
}

bool isUtf8Continuation(int c) { return c >= 0x80 && c <= 0xBF; }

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
  if (DosCode rc = file_->sizeWide(fileSize_); !isOk(rc)) {
    file_.reset();
    return rc;
  }
  messageCounter_ = 1;
  headerBlock_ = firstMessageBlock;
  headerPresent_ = false;
  endOfMessage_ = true;
  headers_.reset(fileSize_);
  headersRefused_ = false;
  headersSize_ = 0;
  return DosCode::Ok;
}

DosCode QwkMessageFile::readHeadersDat(std::string_view workDir) {
  headers_.reset(fileSize_);
  headersRefused_ = false;
  headersSize_ = 0;
  std::unique_ptr<DosFile> in;
  const std::string path = qwk::packetFilePath(workDir, qwk::headersFileName);
  DosCode rc = dos_.open(path, OpenMode{Access::Read, Share::DenyNone}, in);
  if (rc == DosCode::FileNotFound || rc == DosCode::PathNotFound) return DosCode::Ok;
  if (!isOk(rc)) return rc;
  std::uint32_t size = 0;
  rc = in->size(size);
  headersSize_ = size;
  const std::uint64_t limit = qwk::headersDatLimit(fileSize_);
  if (isOk(rc) && size > limit) {
    headersRefused_ = true;
    return in->close();
  }
  Bytes chunk(headersChunk);
  std::uint64_t total = 0;
  while (isOk(rc) && total < limit) {
    std::size_t got = 0;
    rc = in->read(chunk, got);
    if (!isOk(rc) || got == 0) break;
    total += got;
    headers_.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), got));
  }
  headers_.finish();
  const DosCode closed = in->close();
  if (!isOk(rc)) {
    headers_.reset(fileSize_);
    return rc;
  }
  return closed;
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
    if (DosCode rc = file_->seekWide(offset); !isOk(rc)) return rc;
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
    if (isFillerBlock(block)) {
      ++headerBlock_;
      continue;
    }
    header_ = qwk::decodeHeader(block);
    headerAsRead_ = header_;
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
  const qwk::ExtraHeader* extra = extraHeader();
  utf8_ = extra != nullptr && extra->utf8;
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

// The text byte `ahead` bytes after the current one (ahead <= blockSize),
// looking into the next text block when needed; -1 past the message's end.
int QwkMessageFile::textByteAt(std::size_t ahead) {
  const std::size_t at = blockPos_ + ahead;
  if (at < qwk::blockSize) return textBlock_[at];
  if (textIndex_ >= textBlocks()) return -1;
  Block next;
  bool present = false;
  if (!isOk(loadBlock(headerBlock_ + textIndex_ + 1, next, present)) || !present) return -1;
  return next[at - qwk::blockSize];
}

// Whether the text byte `ahead` bytes after the current one ends a line.
bool QwkMessageFile::endsLine(std::size_t ahead) {
  const std::uint8_t c = textBlock_[blockPos_ + ahead];
  if (c == static_cast<std::uint8_t>(qwk::lineEnd)) {
    return !utf8_ ||
           !(isUtf8Continuation(textByteAt(ahead + 1)) && isUtf8Continuation(textByteAt(ahead + 2)));
  }
  return utf8_ && c == '\n';
}

DosCode QwkMessageFile::readQwkLine(QwkLine& line) {
  line.text.clear();
  line.startsLine = !continuing_;
  continuing_ = false;
  bool allPadding = true;
  const auto end = static_cast<std::uint8_t>(qwk::lineEnd);
  while (!endOfMessage_) {
    if (line.text.size() == qwk::maxLine) {
      if (endsLine(0)) {  // a line of exactly maxLine characters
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
    std::size_t n = 0;
    if (utf8_) {
      while (n < avail && !endsLine(n)) ++n;
    } else {
      const auto* found = static_cast<const std::uint8_t*>(std::memchr(run, end, avail));
      n = found == nullptr ? avail : static_cast<std::size_t>(found - run);
    }
    line.text.append(reinterpret_cast<const char*>(run), n);
    if (allPadding) allPadding = std::all_of(run, run + n, isPaddingByte);
    if (n < avail) {  // stopped at the end of a line
      blockPos_ += n;
      line.end = QwkLineEnd::Complete;
      if (textBlock_[blockPos_] == '\n' && !line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
      }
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
  headers_.reset(0);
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
