#include "msgbase/buffered_file.h"

#include <algorithm>
#include <cstring>

namespace qtoss {

BufferedFile::BufferedFile(SharedFiles& files, std::uint16_t bufferSize)
    : files_(files), buffer_(bufferSize), bufferSize_(bufferSize) {}

BufferedFile::~BufferedFile() {
  if (isOpen_) static_cast<void>(closeFile());
}

bool BufferedFile::openFile(std::string_view name, std::uint8_t openMode) {
  bool ok = true;
  if (isOpen_) ok = closeFile();
  if (ok && !files_.fileExists(name)) ok = isOk(files_.writeFile(name, {}));
  return ok && openExisting(name, openMode);
}

bool BufferedFile::openExisting(std::string_view name, std::uint8_t openMode) {
  if (isOpen_ && !closeFile()) return false;
  bool ok = files_.resetRetried(name, OpenMode::fromDos(openMode), file_);
  isOpen_ = ok;
  position_ = 0;
  bufferStart_ = 0;
  bufferCount_ = 0;
  dirty_ = false;
  fileEnd_ = ok ? sizeOfFile() : 0;
  return ok;
}

bool BufferedFile::adoptNewFile(std::unique_ptr<DosFile> file) {
  if (isOpen_ && !closeFile()) return false;
  if (file == nullptr) return false;
  file_ = std::move(file);
  isOpen_ = true;
  position_ = 0;
  bufferStart_ = 0;
  bufferCount_ = 0;
  dirty_ = false;
  fileEnd_ = 0;
  return true;
}

bool BufferedFile::closeFile() {
  if (!isOpen_) return false;
  if (dirty_ && !flushBuffer()) return false;  // the handle stays open, the bytes kept
  const bool ok = isOk(file_->close());
  if (ok) {
    file_.reset();
    isOpen_ = false;
  }
  return ok;
}

void BufferedFile::discardFile() {
  if (!isOpen_) return;
  (void)file_->close();
  file_.reset();
  isOpen_ = false;
  dirty_ = false;
  bufferCount_ = 0;
}

bool BufferedFile::seekTo(std::int32_t p) {
  if (!isOpen_ || p < 0) return false;
  const std::int32_t validEnd = bufferStart_ + bufferCount_;
  if (p >= bufferStart_ && p < validEnd) {
    position_ = p;
    return true;
  }
  // At or past the end of the file, within the window's room: the window
  // grows over the gap instead of moving. Only when the window already
  // reaches the end of the file, so that no unread file bytes are claimed.
  if (p >= fileEnd_ && p >= bufferStart_ && validEnd >= fileEnd_ &&
      p < bufferStart_ + static_cast<std::int32_t>(bufferSize_) - 1) {
    position_ = p;
    if (p > validEnd) {
      std::fill(buffer_.begin() + validEnd - bufferStart_, buffer_.begin() + p - bufferStart_,
                std::uint8_t{0});
      bufferCount_ = static_cast<std::uint16_t>(p - bufferStart_);
    }
    return true;
  }
  // The window moves; its unwritten bytes go to the file first. If they
  // cannot, nothing moves, so they are not lost.
  if (bufferCount_ > 0 && dirty_ && !flushBuffer()) return false;
  bufferStart_ = p;
  position_ = p;
  bufferCount_ = 0;
  return true;
}

bool BufferedFile::readBytes(std::span<std::uint8_t> dest, std::uint16_t& done) {
  done = 0;
  const std::size_t count = std::min<std::size_t>(dest.size(), 0xFFFF);
  bool ok = seekTo(position_);
  while (done < count && ok) {
    if (bufferCount_ == 0) {
      ok = fillBuffer();
      if (!ok) break;
    }
    const std::int32_t inWindow = bufferCount_ - (position_ - bufferStart_);
    const std::int32_t n = std::min<std::int32_t>(static_cast<std::int32_t>(count - done), inWindow);
    // Nothing more to read here: the end of the file (or a file that shrank
    // under us; looping again would never end).
    if (n <= 0) break;
    std::memcpy(dest.data() + done, buffer_.data() + (position_ - bufferStart_),
                static_cast<std::size_t>(n));
    done = static_cast<std::uint16_t>(done + n);
    ok = seekTo(position_ + n);
    if (position_ >= fileEnd_) break;
  }
  return ok;
}

bool BufferedFile::writeBytes(std::span<const std::uint8_t> src) {
  if (!isOpen_) return false;
  const std::size_t count = src.size();
  std::size_t done = 0;
  bool ok = true;
  while (done < count && ok) {
    std::int64_t n = static_cast<std::int64_t>(count - done);
    const std::int32_t offset = position_ - bufferStart_;
    if (position_ >= fileEnd_) {
      // Writing at the end: the window takes the new bytes, up to its room.
      const std::int64_t wanted = std::min<std::int64_t>(offset + n, bufferSize_);
      bufferCount_ = static_cast<std::uint16_t>(std::max<std::int64_t>(bufferCount_, wanted));
    }
    n = std::min<std::int64_t>(n, bufferCount_ - offset);
    if (n > 0) {
      std::memcpy(buffer_.data() + offset, src.data() + done, static_cast<std::size_t>(n));
      done += static_cast<std::size_t>(n);
      dirty_ = true;
    } else {
      n = 0;
    }
    ok = seekTo(position_ + static_cast<std::int32_t>(n));
    // The window moved on. With nothing left to write the next access
    // reads it, so no read ahead here.
    if (ok && bufferCount_ == 0 && done < count) {
      if (count - done < bufferSize_) {
        ok = fillBuffer();  // a partly overwritten window is read first
      } else {
        bufferCount_ = static_cast<std::uint16_t>(bufferSize_);  // wholly overwritten: no read
      }
    }
  }
  return ok;
}

bool BufferedFile::flushBuffer() {
  if (!isOpen_) return false;
  const bool ok = files_.seekChecked(*file_, static_cast<std::uint32_t>(bufferStart_)) &&
                  files_.writeBlockRetried(*file_, std::span(buffer_).first(bufferCount_));
  if (ok) {
    fileEnd_ = std::max(fileEnd_, bufferStart_ + bufferCount_);
    dirty_ = false;
  }
  return ok;
}

bool BufferedFile::fillBuffer() {
  if (!isOpen_) return false;
  // Unwritten bytes are written before the window is read over them.
  if (dirty_ && !flushBuffer()) return false;
  if (!files_.seekChecked(*file_, static_cast<std::uint32_t>(bufferStart_))) return false;
  std::uint32_t size = 0;
  if (!isOk(file_->size(size))) return false;
  // Everything is written now, so the file's own size is the true end (it
  // may have changed under us).
  fileEnd_ = static_cast<std::int32_t>(size);
  if (static_cast<std::int64_t>(size) <= bufferStart_) {
    bufferCount_ = 0;
    return true;
  }
  std::size_t got = 0;
  const bool ok = files_.readBlockRetried(*file_, buffer_, got);
  bufferCount_ = ok ? static_cast<std::uint16_t>(got) : 0;
  return ok;
}

std::int32_t BufferedFile::sizeOfFile() {
  if (!isOpen_) return 0;
  std::uint32_t size = 0;
  if (!isOk(file_->size(size))) return 0;
  return static_cast<std::int32_t>(size);
}

}  // namespace qtoss
