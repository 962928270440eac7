// The directory a run unpacks packets into and packs replies in: a fresh one
// of the run's own, made inside WORKPATH (or inside the temporary directory
// when WORKPATH is empty) and removed at the end with what the run put in
// it. The configured directory itself is only ever added to, so it may be
// any directory at all (the bases', QWKPATH, one the sysop keeps files in),
// and nothing that was there before the run is touched.
//
// The tosser's run and the editor's conference refresh both work this way.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_services.h"

namespace qtoss {

class WorkDirectory {
 public:
  explicit WorkDirectory(DosServices& dos) : dos_(dos) {}
  // A directory still there (a run that stopped early) is removed quietly.
  ~WorkDirectory();
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  // Makes the run's own directory inside workPath: the configured WORKPATH,
  // created level by level when missing, or when it is empty the directory
  // TMPDIR, TMP or TEMP names, else /tmp (which must exist). problem gets
  // one line for the sysop when it fails.
  DosCode create(std::string_view workPath, std::string& problem);

  // The prefix file names are appended to (ends with a separator); empty
  // before create and after remove.
  const std::string& path() const { return path_; }

  // Removes the files in the directory, then the directory. Anything that
  // cannot go (a directory an archiver made inside, a file that is refused)
  // stays, and so does the directory; the line returned names it and what
  // it still holds. Empty when everything went.
  std::string remove();

 private:
  DosServices& dos_;
  std::string path_;
};

}  // namespace qtoss
