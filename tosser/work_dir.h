// The work directory a run unpacks into and empties at its end. Emptying
// deletes every file in it, so it must never be a directory that holds
// anything else of the system's: with no WORKPATH configured the run makes a
// fresh directory of its own (and removes it at the end), and a WORKPATH that
// names the configuration directory, QWKPATH or REPPATH is refused.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_services.h"
#include "tosser/config.h"

namespace qtoss {

// The code a refused work directory stops the run with.
inline constexpr DosCode unsafeWorkDirectory = DosCode::AccessDenied;

// True when a and b name the same directory (after mapping onto the host;
// an empty path is the current directory).
bool sameDirectory(DosServices& dos, std::string_view a, std::string_view b);

class WorkDirectory {
 public:
  explicit WorkDirectory(DosServices& dos) : dos_(dos) {}
  ~WorkDirectory();
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  // Chooses and prepares the directory for the settings: refuses an unsafe
  // WORKPATH (unsafeWorkDirectory), creates a missing one, or makes a fresh
  // one of its own. problem gets one line for the sysop when it fails.
  DosCode prepare(const TosserSettings& settings, std::string& problem);

  // The prefix file names are appended to (ends with a separator).
  const std::string& path() const { return path_; }
  bool ownDirectory() const { return own_; }

  // Deletes every file in the directory; failures are ignored.
  void empty();
  // Empties the directory and, when it is the run's own, removes it.
  void release();

 private:
  DosCode makeOwn(std::string& problem);

  DosServices& dos_;
  std::string path_;
  bool own_ = false;
};

}  // namespace qtoss
