// A random-access byte file with one buffer window. The window is read ahead
// on the first access; writes collect in it and go to the file when the window
// moves, on flushBuffer, or on closeFile. A read inside the window touches no
// file, and a write that covers a whole window reads nothing first.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "msgbase/shared_file.h"

namespace qtoss {

class BufferedFile {
 public:
  // initBufferedFile: an empty, closed object with a window of bufferSize bytes.
  BufferedFile(SharedFiles& files, std::uint16_t bufferSize);
  ~BufferedFile();  // disposeFile
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Opens name with a DOS open-mode byte, creating it empty when missing.
  bool openFile(std::string_view name, std::uint8_t openMode);
  // Opens name only when it exists; a missing file is not made.
  bool openExisting(std::string_view name, std::uint8_t openMode);
  // Takes over a file that has just been created, empty and open for
  // reading and writing, so that making it and opening it is one step.
  bool adoptNewFile(std::unique_ptr<DosFile> file);
  bool closeFile();
  // Closes without writing the window's unwritten bytes: for a file that is
  // being given up (and deleted) after a write failed.
  void discardFile();
  bool readBytes(std::span<std::uint8_t> dest, std::uint16_t& done);
  bool writeBytes(std::span<const std::uint8_t> src);
  bool seekTo(std::int32_t pos);
  bool flushBuffer();
  bool fillBuffer();
  std::int32_t sizeOfFile();
  std::int32_t currentPos() const { return position_; }
  bool isOpen() const { return isOpen_; }

 private:
  SharedFiles& files_;
  std::unique_ptr<DosFile> file_;
  std::vector<std::uint8_t> buffer_;
  std::int32_t bufferStart_ = 0;
  std::uint32_t bufferSize_ = 0;
  std::uint16_t bufferCount_ = 0;
  std::int32_t fileEnd_ = 0;
  bool dirty_ = false;
  bool isOpen_ = false;
  std::int32_t position_ = 0;
};

}  // namespace qtoss
