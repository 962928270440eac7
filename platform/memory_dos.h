// An in-memory DOS for unit tests: files and directories held in memory with
// names compared without regard to case (kept as written), a current
// directory, per-handle region locks, a fixed clock, instant sleeps and
// counters of file access.
//
// DOS paths ("C:\MSGS\GEN.JHR", "WORK\X") and host paths ("/ra/CONFIG.RA")
// are both accepted. There is one tree for every drive letter: a drive
// letter or a leading separator makes a path absolute (from the root),
// anything else is relative to the current directory (at first "C:\").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"

namespace qtoss {

class MemoryDos final : public DosServices {
 public:
  MemoryDos();
  ~MemoryDos() override;
  MemoryDos(const MemoryDos&) = delete;
  MemoryDos& operator=(const MemoryDos&) = delete;

  DosCode open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) override;
  DosCode create(std::string_view path, std::unique_ptr<DosFile>& out) override;
  DosCode createNew(std::string_view path, std::unique_ptr<DosFile>& out) override;
  DosCode remove(std::string_view path) override;
  DosCode rename(std::string_view from, std::string_view to) override;
  DosCode renameNew(std::string_view from, std::string_view to) override;
  // Ok for an existing directory; nothing is ever lost here.
  DosCode syncDir(std::string_view path) override;
  DosCode makeDir(std::string_view path) override;
  DosCode makePrivateDir(std::string_view path) override;
  DosCode removeDir(std::string_view path) override;
  DosCode setCurrentDir(std::string_view path) override;
  DosCode fileAttributes(std::string_view path, std::uint8_t& attributes) override;
  // What setFreeSpace set (no limit at first) for any existing path; writes
  // are not held to it.
  DosCode freeSpace(std::string_view path, std::uint64_t& bytes) override;
  // "C:\" or "C:\WORK\IN", in the case the directories were made with.
  std::string currentDir() override;

  DosCode findFirst(std::string_view pattern, std::uint8_t attributes, FindState& state) override;

  std::string getEnv(std::string_view name) override;

  LocalTime now() override;
  std::uint64_t monotonicMs() override;
  // Returns at once: the monotonic clock moves on by ms and the sleep is counted.
  void sleepMs(std::uint32_t ms) override;
  void releaseTimeSlice() override;

  // The absolute DOS form of path, existing components as stored.
  std::string hostPath(std::string_view path) override;

  // --- for tests ---
  void setNow(const LocalTime& t);
  void advanceMs(std::uint64_t ms);
  std::uint32_t sleepCount() const;
  std::uint64_t sleptMs() const;
  std::uint32_t timeSliceCount() const;
  void setEnv(std::string_view name, std::string_view value);
  void unsetEnv(std::string_view name);
  void setFreeSpace(std::uint64_t bytes);

  // Writes a whole file, making missing directories; counts as no access.
  void putFile(std::string_view path, std::string_view bytes);
  // The whole file, or empty text when there is no such file.
  std::string fileText(std::string_view path) const;
  // A file or directory of that name exists.
  bool exists(std::string_view path) const;
  bool isDirectory(std::string_view path) const;
  // A directory made by makePrivateDir.
  bool isPrivateDir(std::string_view path) const;
  // Sets the read-only, hidden and system bits of a file or directory.
  void setAttributes(std::string_view path, std::uint8_t attributes);
  // Names in a directory as stored, in name order (empty when missing).
  std::vector<std::string> list(std::string_view dir) const;
  // Handles still open.
  std::size_t openHandles() const;

  // Calls that reached the file system through the DosServices interface.
  std::uint32_t openCount() const;    // open, create, createNew (createUnique too)
  std::uint32_t readCount() const;    // DosFile::read
  std::uint32_t writeCount() const;   // DosFile::write and truncate
  std::uint32_t findCount() const;    // findFirst
  std::uint32_t accessCount() const;  // all of the above and every other file call
  void resetCounts();

  struct Node;
  struct State;

 private:
  struct Where;
  Where locate(std::string_view path) const;
  DosCode openNode(std::string_view path, bool mustExist, bool truncate, bool exclusive,
                   Access access, std::unique_ptr<DosFile>& out);
  std::string dosPathOf(const std::vector<std::string>& parts) const;
  DosCode makeDirNode(std::string_view path, bool privateDir);

  std::unique_ptr<Node> root_;
  std::vector<std::string> cwd_;  // components below the root, as stored
  std::shared_ptr<State> state_;
  std::map<std::string, std::string, std::less<>> env_;
};

}  // namespace qtoss
