// The DOS services the system needs, as one interface: open files with share
// modes and region locks, directory search, directories, rename and delete,
// unique files, the environment, the clock and the time slice.
//
// Paths are DOS paths ("C:\MSGS\GENERAL.JHR", relative names, "\" or "/" as
// separators) or host paths ("/srv/bbs/msgs"). An implementation maps them
// onto its own storage; PosixDos maps a drive letter X: to the directory named
// by QTOSS_DRIVE_X (host root without one) and finds every existing component
// without regard to case. New components are created as written.
//
// Nothing here throws; every failure is a DosCode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/dos_code.h"

namespace qtoss {

enum class Access : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class Share : std::uint8_t { Compat = 0, DenyAll = 1, DenyWrite = 2, DenyRead = 3, DenyNone = 4 };

// A DOS open-mode byte: access in bits 0-2, sharing in bits 4-6.
struct OpenMode {
  Access access = Access::ReadWrite;
  Share share = Share::DenyNone;
  // For the program's own state files (DUPES.DAT, QTOSS.LOG, journals, the
  // run lock): a path whose last component is a symbolic link is refused
  // with LinkNotFollowed instead of being opened through the link. Not part
  // of the DOS mode byte.
  bool noFollow = false;
  static OpenMode fromDos(std::uint8_t mode);
  std::uint8_t toDos() const;
};
inline constexpr std::uint8_t dosModeReadDenyNone = 0x40;
inline constexpr std::uint8_t dosModeReadWriteDenyNone = 0x42;

// DOS file attribute bits, as directory search reports and filters them.
namespace attr {
inline constexpr std::uint8_t readOnly = 0x01;
inline constexpr std::uint8_t hidden = 0x02;   // host: name starts with "."
inline constexpr std::uint8_t system = 0x04;  // host: a pipe, device or socket
inline constexpr std::uint8_t volume = 0x08;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;  // host: every plain file
inline constexpr std::uint8_t all = 0x37;      // everything a search can ask for
}  // namespace attr

// Broken-down local time of day, as the DOS clock gives it.
struct LocalTime {
  std::uint16_t year = 1980, month = 1, day = 1;
  std::uint16_t hour = 0, minute = 0, second = 0;
  std::uint16_t hundredths = 0;
};

// One open handle. Destroying it closes the file (and drops its locks).
// Reads and writes move the handle's own position.
class DosFile {
 public:
  virtual ~DosFile() = default;

  // Reads up to into.size() bytes; got < size only at the end of the file.
  virtual DosCode read(std::span<std::uint8_t> into, std::size_t& got) = 0;
  // Writes all of from, or fails (DiskFull when short).
  virtual DosCode write(std::span<const std::uint8_t> from) = 0;
  virtual DosCode seek(std::uint32_t pos) = 0;
  virtual std::uint32_t tell() const = 0;
  virtual DosCode size(std::uint32_t& out) = 0;
  // The same for files that may pass 4 GiB (a hub's MESSAGES.DAT). A file
  // that only knows 32-bit positions refuses a seek past them.
  virtual DosCode seekWide(std::uint64_t pos) {
    if (pos > 0xFFFFFFFFu) return DosCode::InvalidFunction;
    return seek(static_cast<std::uint32_t>(pos));
  }
  virtual DosCode sizeWide(std::uint64_t& out) {
    std::uint32_t narrow = 0;
    const DosCode rc = size(narrow);
    out = narrow;
    return rc;
  }
  // Sets the file's length (DOS: a write of zero bytes at pos).
  virtual DosCode truncate(std::uint32_t length) = 0;
  // Region locks of any length; a region held by another handle, in this or
  // another process, gives LockViolation.
  virtual DosCode lockRegion(std::uint32_t offset, std::uint32_t length) = 0;
  virtual DosCode unlockRegion(std::uint32_t offset, std::uint32_t length) = 0;
  // Makes what was written visible to other programs (our own buffers only).
  virtual DosCode commit() = 0;
  // Makes what was written durable (fsync); used at checkpoints only.
  virtual DosCode sync() = 0;
  // Starts writing what was written out to the disk without waiting for
  // it, so that the sync() of many files that follows waits for them all at
  // once instead of one after another. A hint: sync() still reports how it
  // went. Default: nothing.
  virtual void startSync() {}
  // Closes now and reports the result; later calls return InvalidHandle.
  virtual DosCode close() = 0;
};

struct FindEntry {
  std::string name;            // as stored on the host, without directory
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  std::uint32_t dosTime = 0;   // DOS packed date (high word) and time (low word)
};

// State of a find-first/find-next search: the matches, in name order.
struct FindState {
  std::vector<FindEntry> matches;
  std::size_t next = 0;
  FindEntry current;  // the entry the last successful call found
};

// What changes whenever a name in a directory is added, removed or renamed:
// the directory's identity and its modification and change times, to the
// nanosecond where the host keeps them, and its size. Two equal stamps mean
// no change only up to the host's clock tick: a change made within the same
// tick as the first stamp can leave the times as they were.
struct DirStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modifiedSec = 0;
  std::int64_t modifiedNsec = 0;
  std::int64_t changedSec = 0;
  std::int64_t changedNsec = 0;
  std::int64_t size = 0;
  bool operator==(const DirStamp&) const = default;
};

class DosServices {
 public:
  virtual ~DosServices() = default;

  // Opens an existing file.
  virtual DosCode open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) = 0;
  // Creates a file, or truncates an existing one, open for reading and writing.
  virtual DosCode create(std::string_view path, std::unique_ptr<DosFile>& out) = 0;
  // Creates a file that must not exist yet (FileExists otherwise).
  virtual DosCode createNew(std::string_view path, std::unique_ptr<DosFile>& out) = 0;
  // createNew of dir + name with name taken as spelled, not looked up in
  // other cases: for a caller that has listed dir itself and knows that no
  // other spelling of name is there, such as an unpacker filling a
  // directory, which would otherwise pay for one listing per file. Only an
  // existing file of exactly that name gives FileExists.
  virtual DosCode createNewExact(std::string_view dir, std::string_view name,
                                 std::unique_ptr<DosFile>& out);
  // Creates a file with a fresh unique name in dir: eight upper-case hex
  // digits, made with createNew until one is free. fullName gets dir (with a
  // trailing separator) plus the generated name. Virtual only so that a fault
  // injector can refuse it as a whole.
  virtual DosCode createUnique(std::string_view dir, std::string& fullName,
                               std::unique_ptr<DosFile>& out);
  virtual DosCode remove(std::string_view path) = 0;
  // Renames within one file system; an existing target is replaced.
  virtual DosCode rename(std::string_view from, std::string_view to) = 0;
  // Renames only when no file of the target's name (in any case) exists:
  // FileExists otherwise, and on the host the test and the rename are one
  // step, so two programs renaming onto one name cannot both succeed.
  virtual DosCode renameNew(std::string_view from, std::string_view to) = 0;
  // Makes the names created, renamed or removed in the directory durable,
  // and what was written to the files in it (on the host: syncfs of the
  // directory's file system); for checkpoints only.
  virtual DosCode syncDir(std::string_view path) = 0;
  virtual DosCode makeDir(std::string_view path) = 0;
  // As makeDir, for a directory only its owner may list, enter or write to
  // (on the host: mode 0700, whatever the umask lets other directories have).
  virtual DosCode makePrivateDir(std::string_view path) = 0;
  virtual DosCode removeDir(std::string_view path) = 0;
  virtual DosCode setCurrentDir(std::string_view path) = 0;
  // DOS "get attributes": works for files and directories alike.
  virtual DosCode fileAttributes(std::string_view path, std::uint8_t& attributes) = 0;
  // Bytes an unprivileged program can still write on the file system that
  // holds path (an existing file or directory).
  virtual DosCode freeSpace(std::string_view path, std::uint64_t& bytes) = 0;
  virtual std::string currentDir() = 0;

  // Directory search over one directory: pattern is a path whose last
  // component may hold DOS wildcards. Plain, read-only and archive files
  // always match; hidden, system and directory entries only when asked for.
  // No match: FileNotFound (PathNotFound when the directory is missing);
  // findNext past the last: NoMoreFiles.
  virtual DosCode findFirst(std::string_view pattern, std::uint8_t attributes,
                            FindState& state) = 0;
  DosCode findNext(FindState& state);
  // The names of the entries a findFirst of pattern with the archive and
  // read-only attributes finds (plain files, hidden ones left out), without
  // their sizes and times: for a caller that needs only the names, which the
  // host can give without looking at each file. In no particular order.
  virtual DosCode listFileNames(std::string_view pattern, std::vector<std::string>& names);
  // The stamp of the directory path. InvalidFunction where there is none to
  // give, and a caller then has to read the directory to know it.
  virtual DosCode directoryStamp(std::string_view path, DirStamp& stamp);

  // The environment; empty text when the variable is not set.
  virtual std::string getEnv(std::string_view name) = 0;

  virtual LocalTime now() = 0;
  // Milliseconds from an arbitrary start, never going back.
  virtual std::uint64_t monotonicMs() = 0;
  virtual void sleepMs(std::uint32_t ms) = 0;
  virtual void releaseTimeSlice() = 0;

  // The host path a DOS path resolves to (existing components found without
  // case), for handing to other programs.
  virtual std::string hostPath(std::string_view path) = 0;
};

// Deletes every file in dir (a prefix ending with its separator) that
// namePattern matches in a search with attributes. Returns the names of what
// stayed: the directories it found, and the files that could not go.
std::vector<std::string> removeFiles(DosServices& dos, std::string_view dir,
                                     std::string_view namePattern, std::uint8_t attributes);

// Opens one of the program's own state files for reading and writing,
// creating it when missing, never through a symbolic link: a link in its
// place gives LinkNotFollowed (open with noFollow; a new file is made with
// createNew, which does not follow a link either).
DosCode openStateFile(DosServices& dos, std::string_view path, std::unique_ptr<DosFile>& out);

// How readStateFile found the file.
enum class StateFileRead : std::uint8_t { Missing, TooLarge, Read };
// The whole of one of those files, read-only and never through a link: out
// holds its bytes when it is read; nothing is read when it is missing or
// holds more than limit bytes.
DosCode readStateFile(DosServices& dos, std::string_view path, std::uint32_t limit, Bytes& out,
                      StateFileRead& how);

}  // namespace qtoss
