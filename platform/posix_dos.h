// The real host: DOS services on POSIX. Every path is mapped onto the host by
// one resolve step (drive letters through QTOSS_DRIVE_X, existing components
// found without regard to case, new ones used as written).
#pragma once

#include <ctime>

#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/dos_services.h"

namespace qtoss {

class PosixDos final : public DosServices {
 public:
  // Reads the process environment.
  PosixDos();
  // Looks variables (drive mappings included) up through env instead.
  explicit PosixDos(dospath::EnvLookup env);
  ~PosixDos() override;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  DosCode open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) override;
  DosCode create(std::string_view path, std::unique_ptr<DosFile>& out) override;
  DosCode createNew(std::string_view path, std::unique_ptr<DosFile>& out) override;
  DosCode createNewExact(std::string_view dir, std::string_view name,
                         std::unique_ptr<DosFile>& out) override;
  DosCode remove(std::string_view path) override;
  DosCode rename(std::string_view from, std::string_view to) override;
  DosCode renameNew(std::string_view from, std::string_view to) override;
  DosCode syncDir(std::string_view path) override;
  DosCode makeDir(std::string_view path) override;
  DosCode makePrivateDir(std::string_view path) override;
  DosCode removeDir(std::string_view path) override;
  DosCode setCurrentDir(std::string_view path) override;
  DosCode fileAttributes(std::string_view path, std::uint8_t& attributes) override;
  DosCode freeSpace(std::string_view path, std::uint64_t& bytes) override;
  std::string currentDir() override;

  DosCode findFirst(std::string_view pattern, std::uint8_t attributes, FindState& state) override;
  DosCode listFileNames(std::string_view pattern, std::vector<std::string>& names) override;
  DosCode directoryStamp(std::string_view path, DirStamp& stamp) override;

  std::string getEnv(std::string_view name) override;

  LocalTime now() override;
  std::uint64_t monotonicMs() override;
  void sleepMs(std::uint32_t ms) override;
  void releaseTimeSlice() override;

  std::string hostPath(std::string_view path) override;

  // The host path of path: existing components as the host spells them.
  std::string resolve(std::string_view path) const;

 private:
  DosCode openResolved(const std::string& host, int flags, Access access,
                       std::unique_ptr<DosFile>& out);
  // The code for a failed call on host: ENOENT under a missing directory is
  // PathNotFound, as DOS reports it.
  static DosCode failure(int err, const std::string& host);
  // How dir's entry named part (without regard to case) is spelled on the
  // host; empty when there is none.
  std::string existingName(const std::string& dir, std::string_view part) const;

  dospath::EnvLookup env_;
  std::tm nowTm_{};  // the local calendar time of nowSecond_
  std::time_t nowSecond_ = -1;  // none yet
  struct Listings;
  std::unique_ptr<Listings> listings_;  // directories searched without case
};

// DOS packed date and time (date in the high word) of a host time stamp, in
// local time; times before 1980 give 1980-01-01 00:00.
std::uint32_t dosTimeOfHostTime(long long secondsSinceEpoch);

}  // namespace qtoss
