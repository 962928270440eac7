// QTOSS.LCK, the run lock: a run holds it from before it touches anything
// until its end, so two runs on one configuration never work at once. It is
// a one-byte region lock on a file in the configuration directory, held
// through one handle that stays open for the whole run; the system lets go
// of it when the process dies, so a killed run never leaves it taken.
//
// The file is made when missing and never deleted: a run that deleted it
// would let the next run lock a new file while a third still held the old.
// It is not opened through a symbolic link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_services.h"

namespace qtoss {

inline constexpr std::string_view runLockFileName = "QTOSS.LCK";
// How often a waiting run tries the lock again.
inline constexpr std::uint32_t runLockPollMs = 100;

class RunLock {
 public:
  explicit RunLock(DosServices& dos) : dos_(dos) {}
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock on the file at path, trying again until waitSeconds have
  // passed (by the DosServices clock). Ok once held; LockViolation when
  // another holder still has it at the end of the wait; otherwise the code
  // of opening or making the file (LinkNotFollowed for a link in its place).
  DosCode acquire(std::string_view path, std::int32_t waitSeconds);
  bool held() const { return file_ != nullptr; }
  // Lets go of the lock by closing the file; the file stays.
  void release() { file_.reset(); }

 private:
  DosServices& dos_;
  std::unique_ptr<DosFile> file_;
};

}  // namespace qtoss
