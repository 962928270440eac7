// File access shared with other programs: opens, reads and writes refused
// with AccessDenied are retried up to fileRetryCount times at once; region
// locks refused with LockViolation up to fileRetryCount times, lockRetryDelay
// apart (about 15 seconds). Every name is a full DOS or host path.
//
// One SharedFiles object lives for the run (the driver owns it) and is handed
// to every base; lastFileError() is the code of its most recent retried call.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_services.h"

namespace qtoss {

inline constexpr int fileRetryCount = 150;
// The largest size a message base file may reach. The formats keep 32-bit
// offsets, and positions in a text are signed 32-bit numbers when they are
// read (an Ezycom text offset with the top bit set counts as damage), so no
// base file is carried past 2 GiB less one byte.
inline constexpr std::uint64_t maxBaseFileSize = 0x7FFFFFFFu;
inline constexpr std::uint32_t lockRetryDelay = 100;  // milliseconds

namespace shared {
inline constexpr DosCode fileToReadMissing = DosCode{8888};  // readFileAt: no such file
inline constexpr DosCode noFillBuffer = DosCode{10};         // extendFile: no buffer
}  // namespace shared

class SharedFiles {
 public:
  explicit SharedFiles(DosServices& dos) : dos_(dos) {}

  DosServices& dos() { return dos_; }
  DosCode lastFileError() const { return lastFileError_; }
  // Tests shorten the wait between lock attempts.
  void setLockRetryDelay(std::uint32_t ms) { lockDelayMs_ = ms; }

  // A search with read-only, hidden and archive finds a plain file of this name.
  bool fileExists(std::string_view name);
  // Size from a search with every attribute; -1 when nothing is found.
  std::int32_t fileSizeOf(std::string_view name);
  // True when name is an existing directory.
  bool dirExists(std::string_view name);

  // Opens an existing file (retried). Sets lastFileError.
  bool resetRetried(std::string_view name, OpenMode mode, std::unique_ptr<DosFile>& f);
  // Creates or truncates a file (retried). Sets lastFileError.
  bool rewriteRetried(std::string_view name, std::unique_ptr<DosFile>& f);
  // Reads up to buf.size() bytes at the file position; done = bytes read.
  bool readBlockRetried(DosFile& f, std::span<std::uint8_t> buf, std::size_t& done);
  // Refuses (FileTooLarge) a write that would carry the file past
  // maxBaseFileSize; nothing of it is written then.
  bool writeBlockRetried(DosFile& f, std::span<const std::uint8_t> buf);
  bool seekChecked(DosFile& f, std::uint32_t pos);

  // Ok or the refusal (LockViolation when another holder has the region).
  DosCode lockRegion(DosFile& f, std::uint32_t offset, std::uint32_t length);
  DosCode unlockRegion(DosFile& f, std::uint32_t offset, std::uint32_t length);
  // lockRegion, waiting and retrying while the answer is LockViolation.
  DosCode lockRegionRetried(DosFile& f, std::uint32_t offset, std::uint32_t length);
  void commitFile(DosFile& f);

  // Reads buf.size() bytes of a closed file at pos; bytes past its end are
  // left as they were. fileToReadMissing when there is no such file.
  DosCode readFileAt(std::string_view name, std::span<std::uint8_t> buf, std::uint32_t pos);
  DosCode readFile(std::string_view name, std::span<std::uint8_t> buf) {
    return readFileAt(name, buf, 0);
  }
  // Writes buf at pos, creating the file when missing; an empty buf only
  // makes sure the file exists.
  DosCode writeFileAt(std::string_view name, std::span<const std::uint8_t> buf,
                      std::uint32_t pos);
  DosCode writeFile(std::string_view name, std::span<const std::uint8_t> buf) {
    return writeFileAt(name, buf, 0);
  }
  // Grows a file with zero bytes to at least size.
  DosCode extendFile(std::string_view name, std::uint32_t size);
  // A fresh unique file name in dir (the file is made and removed again), or "".
  std::string tempFileName(std::string_view dir);
  // Creates every missing directory of dir; true when dir exists afterwards.
  bool makeDirPath(std::string_view dir);

 private:
  DosServices& dos_;
  DosCode lastFileError_ = DosCode::Ok;
  std::uint32_t lockDelayMs_ = lockRetryDelay;
};

// Whole-file helpers over the DOS services, for the run's own files (work
// directory, packets); not retried, since nobody else holds these files.

// Copies the file from into an open, empty file.
DosCode copyInto(DosServices& dos, std::string_view from, DosFile& to);
// Copies from to a new (or truncated) file to.
DosCode copyFile(DosServices& dos, std::string_view from, std::string_view to);
// True when both files can be read and hold the same bytes.
bool sameContents(DosServices& dos, std::string_view a, std::string_view b);
// Deletes the files of dir (ending with its separator), hidden and read-only
// ones too, and then dir itself; failures are ignored.
void removeDirectory(DosServices& dos, std::string_view dir);

}  // namespace qtoss
