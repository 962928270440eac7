/*
 * Polls for the run lock: the file is opened once, then its one byte is tried until the lock is
 * got, another error than a conflict comes back, or the wait is used up. The handle reaches file_
 * only on success, so after a failed acquire nothing is held.
 */
#include "tosser/run_lock.h"

#include <algorithm>

namespace qtoss {

namespace {

// The byte that is locked; the file itself holds nothing.
constexpr std::uint32_t lockedOffset = 0;
constexpr std::uint32_t lockedLength = 1;

}  // namespace

DosCode RunLock::acquire(std::string_view path, std::int32_t waitSeconds) {
  release();
  std::unique_ptr<DosFile> file;
  if (DosCode rc = openStateFile(dos_, path, file); !isOk(rc)) return rc;
  const std::uint64_t waitMs = static_cast<std::uint64_t>(std::max(waitSeconds, 0)) * 1000;
  const std::uint64_t start = dos_.monotonicMs();
  for (;;) {
    const DosCode rc = file->lockRegion(lockedOffset, lockedLength);
    if (isOk(rc)) {
      file_ = std::move(file);
      return DosCode::Ok;
    }
    if (rc != DosCode::LockViolation) return rc;
    const std::uint64_t waited = dos_.monotonicMs() - start;
    if (waited >= waitMs) return rc;
    // The last sleep is cut to the time left: with 2950 of 3000 ms gone it is 50, not 100.
    dos_.sleepMs(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(runLockPollMs, waitMs - waited)));
  }
}

}  // namespace qtoss
