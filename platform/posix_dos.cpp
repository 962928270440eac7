#include "platform/posix_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/ascii_text.h"

#ifndef F_OFD_SETLK
#error "qtoss needs open-file-description locks (F_OFD_SETLK, Linux 3.15 or later)"
#endif

namespace qtoss {

namespace {

std::string joinHost(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string parentOf(const std::string& host) {
  auto slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

std::uint32_t clampTo32(long long v) {
  if (v < 0) return 0;
  if (v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(v);
}

std::uint8_t attributesOf(std::string_view name, const struct stat& st) {
  std::uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= attr::directory;
  if (S_ISREG(st.st_mode)) a |= attr::archive;
  // Pipes, devices and sockets: found only by a search that asks for system
  // entries, so that no plain-file search ever opens one.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) a |= attr::system;
  if ((st.st_mode & S_IWUSR) == 0) a |= attr::readOnly;
  if (!name.empty() && name.front() == '.') a |= attr::hidden;
  return a;
}

// The directory part of a resolved host path, spelled as resolve spells the
// directories it looks into: "." for none, no trailing separator but the root's.
std::string directoryKey(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir.empty() ? std::string(".") : dir;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A regular file keeps its position here and is read and written with
// pread and pwrite, so that a seek costs no system call and a read or write
// at a given place costs one; anything else (a named pipe met under a file's
// name) goes through the descriptor's own position.
class PosixFile final : public DosFile {
 public:
  PosixFile(int fd, Access access, bool regular)
      : fd_(fd), access_(access), positional_(regular) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  DosCode read(std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    if (fd_ < 0) return DosCode::InvalidHandle;
    if (access_ == Access::Write) return DosCode::AccessDenied;
    while (got < into.size()) {
      ssize_t n = positional_ ? ::pread(fd_, into.data() + got, into.size() - got,
                                        static_cast<off_t>(pos_ + got))
                              : ::read(fd_, into.data() + got, into.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        pos_ += got;
        return dosCodeFromErrno(errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    pos_ += got;
    return DosCode::Ok;
  }

  DosCode write(std::span<const std::uint8_t> from) override {
    if (fd_ < 0) return DosCode::InvalidHandle;
    if (access_ == Access::Read) return DosCode::AccessDenied;
    std::size_t done = 0;
    DosCode result = DosCode::Ok;
    while (done < from.size()) {
      ssize_t n = positional_ ? ::pwrite(fd_, from.data() + done, from.size() - done,
                                         static_cast<off_t>(pos_ + done))
                              : ::write(fd_, from.data() + done, from.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        result = dosCodeFromErrno(errno);
        break;
      }
      if (n == 0) {
        result = DosCode::DiskFull;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    pos_ += done;
    return result;
  }

  DosCode seek(std::uint32_t pos) override {
    if (fd_ < 0) return DosCode::InvalidHandle;
    if (!positional_ && ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) {
      return dosCodeFromErrno(errno);
    }
    pos_ = pos;
    return DosCode::Ok;
  }

  std::uint32_t tell() const override {
    if (fd_ < 0) return 0;
    return clampTo32(positional_ ? static_cast<off_t>(pos_) : ::lseek(fd_, 0, SEEK_CUR));
  }

  DosCode size(std::uint32_t& out) override {
    std::uint64_t wide = 0;
    const DosCode rc = sizeWide(wide);
    out = clampTo32(static_cast<long long>(wide));
    return rc;
  }

  DosCode seekWide(std::uint64_t pos) override {
    if (fd_ < 0) return DosCode::InvalidHandle;
    if (!positional_ && ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) {
      return dosCodeFromErrno(errno);
    }
    pos_ = pos;
    return DosCode::Ok;
  }

  DosCode sizeWide(std::uint64_t& out) override {
    out = 0;
    if (fd_ < 0) return DosCode::InvalidHandle;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return dosCodeFromErrno(errno);
    out = static_cast<std::uint64_t>(st.st_size);
    return DosCode::Ok;
  }

  DosCode truncate(std::uint32_t length) override {
    if (fd_ < 0) return DosCode::InvalidHandle;
    if (access_ == Access::Read) return DosCode::AccessDenied;
    int rc;
    do {
      rc = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? DosCode::Ok : dosCodeFromErrno(errno);
  }

  // Locks are exclusive; a read-only descriptor can only take a read lock,
  // which still keeps every writer's lock out.
  DosCode lockRegion(std::uint32_t offset, std::uint32_t length) override {
    return setLock(access_ == Access::Read ? F_RDLCK : F_WRLCK, offset, length);
  }

  DosCode unlockRegion(std::uint32_t offset, std::uint32_t length) override {
    return setLock(F_UNLCK, offset, length);
  }

  // What we wrote is in the kernel already and visible to every program.
  DosCode commit() override { return fd_ < 0 ? DosCode::InvalidHandle : DosCode::Ok; }

  DosCode sync() override {
    if (fd_ < 0) return DosCode::InvalidHandle;
    if (::fsync(fd_) != 0) return dosCodeFromErrno(errno, HostCall::Sync);
    return DosCode::Ok;
  }

  void startSync() override {
#ifdef SYNC_FILE_RANGE_WRITE
    if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  }

  DosCode close() override {
    if (fd_ < 0) return DosCode::InvalidHandle;
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return dosCodeFromErrno(errno, HostCall::Close);
    return DosCode::Ok;
  }

 private:
  DosCode setLock(short type, std::uint32_t offset, std::uint32_t length) {
    if (fd_ < 0) return DosCode::InvalidHandle;
    if (length == 0) return DosCode::Ok;  // an empty region holds nothing
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required by open-file-description locks
    int rc;
    do {
      rc = ::fcntl(fd_, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? DosCode::Ok : dosCodeFromErrno(errno, HostCall::Lock);
  }

  int fd_;
  Access access_;
  bool positional_;
  std::uint64_t pos_ = 0;  // where the next read or write of a regular file goes
};

std::string processEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

std::uint32_t dosTimeOfHostTime(long long secondsSinceEpoch) {
  constexpr std::uint32_t earliest = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return earliest;
  int year = tm.tm_year + 1900;
  if (year < 1980) return earliest;
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                       (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) |
                       static_cast<std::uint32_t>(tm.tm_mday);
  std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                       (static_cast<std::uint32_t>(tm.tm_min) << 5) |
                       static_cast<std::uint32_t>(std::min(tm.tm_sec, 59) / 2);
  return (date << 16) | time;
}

PosixDos::PosixDos() : env_(processEnv), listings_(std::make_unique<Listings>()) {}

PosixDos::PosixDos(dospath::EnvLookup env)
    : env_(std::move(env)), listings_(std::make_unique<Listings>()) {
  if (!env_) env_ = processEnv;
}

// One listing per directory a case-blind lookup had to search: lower-cased
// name -> the lowest name in byte order with that spelling. A listing holds
// while the directory is the same one with the same modification time; our
// own creations are added to it, our own removals and renames drop it.
struct PosixDos::Listings {
  struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    // Lower-cased name -> every spelling of it, in byte order.
    std::unordered_map<std::string, std::set<std::string>> byLowerName;
  };
  std::mutex mutex;
  std::unordered_map<std::string, Listing> byDirectory;

  static bool current(const Listing& l, const struct stat& st) {
    return l.device == st.st_dev && l.inode == st.st_ino && sameTime(l.modified, st.st_mtim);
  }

  static void add(Listing& l, std::string name) {
    l.byLowerName[lowerText(name)].insert(std::move(name));
  }

  // The entry of dir whose name equals name without regard to case (a-z);
  // the lowest in byte order when several do. Empty when none does.
  std::string find(const std::string& dir, std::string_view name) {
    const std::string key = directoryKey(dir);
    struct stat st {};
    if (::stat(key.c_str(), &st) != 0) return {};
    std::lock_guard<std::mutex> hold(mutex);
    auto it = byDirectory.find(key);
    if (it == byDirectory.end() || !current(it->second, st)) {
      Listing fresh;
      fresh.device = st.st_dev;
      fresh.inode = st.st_ino;
      fresh.modified = st.st_mtim;
      DIR* d = ::opendir(key.c_str());
      if (d == nullptr) return {};
      while (const dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (entry != "." && entry != "..") add(fresh, std::string(entry));
      }
      ::closedir(d);
      it = byDirectory.insert_or_assign(key, std::move(fresh)).first;
    }
    auto found = it->second.byLowerName.find(lowerText(name));
    return found == it->second.byLowerName.end() ? std::string() : *found->second.begin();
  }

  // The listing of host's directory, brought to the directory's new time
  // after a change of our own; null (and the listing dropped) when the
  // directory is another one now, or there is none.
  Listing* afterOwnChange(const std::string& host) {
    const std::string key = directoryKey(parentOf(host));
    auto it = byDirectory.find(key);
    if (it == byDirectory.end()) return nullptr;
    struct stat st {};
    if (::stat(key.c_str(), &st) != 0 || st.st_dev != it->second.device ||
        st.st_ino != it->second.inode) {
      byDirectory.erase(it);
      return nullptr;
    }
    it->second.modified = st.st_mtim;
    return &it->second;
  }

  // We made host: a listing of its directory learns the name and the
  // directory's new time, so making many files in one directory lists it once.
  void added(const std::string& host) {
    std::lock_guard<std::mutex> hold(mutex);
    if (Listing* l = afterOwnChange(host)) add(*l, std::string(dospath::fileNamePart(host)));
  }

  // We removed the file host, or renamed it away: the listing forgets the
  // name, so that writing many files through temporary names does not list
  // the directory again each time.
  void dropped(const std::string& host) {
    std::lock_guard<std::mutex> hold(mutex);
    Listing* l = afterOwnChange(host);
    if (l == nullptr) return;
    const std::string name(dospath::fileNamePart(host));
    auto it = l->byLowerName.find(lowerText(name));
    if (it == l->byLowerName.end()) return;
    it->second.erase(name);
    if (it->second.empty()) l->byLowerName.erase(it);
  }

  // We removed the directory host: its parent is listed afresh when needed.
  void removed(const std::string& host) {
    std::lock_guard<std::mutex> hold(mutex);
    byDirectory.erase(directoryKey(parentOf(host)));
  }

  void clear() {
    std::lock_guard<std::mutex> hold(mutex);
    byDirectory.clear();
  }
};

PosixDos::~PosixDos() = default;

// An existing entry of dir is found by its exact name, then by its lower-case
// name (what the message-base formats create), and only then in the listing.
std::string PosixDos::existingName(const std::string& dir, std::string_view part) const {
  struct stat st {};
  if (::lstat(joinHost(dir, part).c_str(), &st) == 0) return std::string(part);
  std::string lower = lowerText(part);
  if (lower != part && ::lstat(joinHost(dir, lower).c_str(), &st) == 0) return lower;
  return listings_->find(dir, part);
}

std::string PosixDos::resolve(std::string_view path) const {
  dospath::HostRoute route = dospath::hostRoute(path, env_);
  std::string host = route.base;
  std::size_t from = 0;
  // When the directory that holds the last component is there as spelled,
  // one lookup of it gives what one per component would: each of them is
  // found by its exact name first.
  const std::vector<std::string>& parts = route.components;
  if (parts.size() > 1 && std::find(parts.begin(), parts.end(), "..") == parts.end()) {
    std::string parent = host;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent = joinHost(parent, parts[i]);
    struct stat st {};
    if (::lstat(parent.c_str(), &st) == 0) {
      host = std::move(parent);
      from = parts.size() - 1;
    }
  }
  bool existing = true;  // every component so far is on the host
  for (std::size_t i = from; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (existing && part != "..") {
      std::string found = existingName(host, part);
      existing = !found.empty();
      host = joinHost(host, existing ? found : part);
    } else {
      host = joinHost(host, part);
    }
  }
  return host.empty() ? std::string(".") : host;
}

DosCode PosixDos::freeSpace(std::string_view path, std::uint64_t& bytes) {
  bytes = 0;
  const std::string host = resolve(path);
  struct statvfs fs {};
  if (::statvfs(host.c_str(), &fs) != 0) return failure(errno, host);
  bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  return DosCode::Ok;
}

DosCode PosixDos::failure(int err, const std::string& host) {
  // A missing entry is a missing path when the directory meant to hold it is missing too.
  if (err == ENOENT) {
    struct stat st {};
    std::string parent = parentOf(host);
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return dosCodeFromErrno(err, HostCall::Directory);
    }
  }
  return dosCodeFromErrno(err);
}

DosCode PosixDos::openResolved(const std::string& host, int flags, Access access,
                               std::unique_ptr<DosFile>& out) {
  out.reset();
  int fd;
  do {
    // Non-blocking only for the open itself, so that a named pipe met under
    // a file's name cannot hang the run.
    fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failure(errno, host);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return DosCode::AccessDenied;  // DOS opens no directory as a file
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    int err = errno;
    ::close(fd);
    return dosCodeFromErrno(err);
  }
  if ((flags & O_CREAT) != 0) listings_->added(host);
  out = std::make_unique<PosixFile>(fd, access, S_ISREG(st.st_mode));
  return DosCode::Ok;
}

DosCode PosixDos::open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) {
  int flags = O_RDWR;
  if (mode.access == Access::Read) flags = O_RDONLY;
  if (mode.access == Access::Write) flags = O_WRONLY;
  if (mode.noFollow) flags |= O_NOFOLLOW;
  // Share modes have no host counterpart: deny-none is what every open gets.
  return openResolved(resolve(path), flags, mode.access, out);
}

DosCode PosixDos::create(std::string_view path, std::unique_ptr<DosFile>& out) {
  return openResolved(resolve(path), O_RDWR | O_CREAT | O_TRUNC, Access::ReadWrite, out);
}

DosCode PosixDos::createNew(std::string_view path, std::unique_ptr<DosFile>& out) {
  return openResolved(resolve(path), O_RDWR | O_CREAT | O_EXCL, Access::ReadWrite, out);
}

DosCode PosixDos::createNewExact(std::string_view dir, std::string_view name,
                                 std::unique_ptr<DosFile>& out) {
  out.reset();
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos) {
    return DosCode::AccessDenied;
  }
  return openResolved(joinHost(resolve(dir), name), O_RDWR | O_CREAT | O_EXCL, Access::ReadWrite,
                      out);
}

DosCode PosixDos::remove(std::string_view path) {
  std::string host = resolve(path);
  if (::unlink(host.c_str()) != 0) return failure(errno, host);
  listings_->dropped(host);
  return DosCode::Ok;
}

DosCode PosixDos::rename(std::string_view from, std::string_view to) {
  std::string src = resolve(from);
  std::string dst = resolve(to);
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0) return failure(errno, src);
  if (::rename(src.c_str(), dst.c_str()) != 0) return failure(errno, dst);
  if (S_ISDIR(st.st_mode)) {
    listings_->removed(src);
    listings_->removed(dst);
  } else {
    listings_->dropped(src);
    listings_->added(dst);
  }
  return DosCode::Ok;
}

DosCode PosixDos::renameNew(std::string_view from, std::string_view to) {
  std::string src = resolve(from);
  std::string dst = resolve(to);  // an existing name in another case is found
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0) return failure(errno, src);
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err == EEXIST) return DosCode::FileExists;
    if (err != EINVAL && err != ENOSYS) return failure(err, dst);
    // A file system without the flag: a hard link is made only where no
    // name is, and the old name goes after it.
    if (::link(src.c_str(), dst.c_str()) != 0) {
      return errno == EEXIST ? DosCode::FileExists : failure(errno, dst);
    }
    (void)::unlink(src.c_str());
  }
  if (S_ISDIR(st.st_mode)) {
    listings_->removed(src);
    listings_->removed(dst);
  } else {
    listings_->dropped(src);
    listings_->added(dst);
  }
  return DosCode::Ok;
}

DosCode PosixDos::syncDir(std::string_view path) {
  const std::string host = resolve(path);
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return dosCodeFromErrno(errno, HostCall::Directory);
  DosCode rc = DosCode::Ok;
  // One syncfs covers the files written in the directory as well as its
  // names, at the cost of one flush instead of one per file. Its failure
  // (a write-back error) is the answer: a directory fsync that works after
  // it would not bring the files' data back. Only a kernel without syncfs
  // gets the directory's fsync instead.
  if (::syncfs(fd) != 0) {
    const int err = errno;
    if (err != ENOSYS) {
      rc = dosCodeFromErrno(err, HostCall::Sync);
    } else if (::fsync(fd) != 0) {
      rc = dosCodeFromErrno(errno, HostCall::Sync);
    }
  }
  ::close(fd);
  return rc;
}

namespace {

constexpr mode_t sharedDirMode = 0777;  // less the umask
constexpr mode_t privateDirMode = 0700;

}  // namespace

DosCode PosixDos::makeDir(std::string_view path) {
  std::string host = resolve(path);
  if (::mkdir(host.c_str(), sharedDirMode) != 0) return failure(errno, host);
  listings_->added(host);
  return DosCode::Ok;
}

DosCode PosixDos::makePrivateDir(std::string_view path) {
  std::string host = resolve(path);
  if (::mkdir(host.c_str(), privateDirMode) != 0) return failure(errno, host);
  listings_->added(host);
  return DosCode::Ok;
}

DosCode PosixDos::removeDir(std::string_view path) {
  std::string host = resolve(path);
  if (::rmdir(host.c_str()) != 0) return failure(errno, host);
  listings_->removed(host);
  return DosCode::Ok;
}

DosCode PosixDos::setCurrentDir(std::string_view path) {
  std::string host = resolve(path);
  if (::chdir(host.c_str()) != 0) return dosCodeFromErrno(errno, HostCall::Directory);
  listings_->clear();  // relative directories name others now
  return DosCode::Ok;
}

DosCode PosixDos::fileAttributes(std::string_view path, std::uint8_t& attributes) {
  attributes = 0;
  std::string host = resolve(path);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return failure(errno, host);
  attributes = attributesOf(dospath::fileNamePart(host), st);
  return DosCode::Ok;
}

std::string PosixDos::currentDir() {
  std::string buf(256, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

DosCode PosixDos::findFirst(std::string_view pattern, std::uint8_t attributes, FindState& state) {
  state = FindState{};
  std::string_view namePattern = dospath::fileNamePart(pattern);
  std::string dir = resolve(dospath::directoryPart(pattern));
  const std::uint8_t askOnly = attr::hidden | attr::system | attr::directory;
  // Adds the entry when it is a file or directory the attributes ask for.
  const auto consider = [&](std::string_view name) {
    struct stat st {};
    if (::stat(joinHost(dir, name).c_str(), &st) != 0) return;  // dangling link
    std::uint8_t a = attributesOf(name, st);
    if ((a & askOnly & ~attributes) != 0) return;
    FindEntry entry;
    entry.name = std::string(name);
    entry.attributes = a;
    entry.size = S_ISREG(st.st_mode) ? clampTo32(st.st_size) : 0;
    entry.dosTime = dosTimeOfHostTime(st.st_mtime);
    state.matches.push_back(std::move(entry));
  };
  // A plain name ("does GENERAL.JHR exist?") is looked up like a path
  // component instead of reading the whole directory.
  if (!namePattern.empty() && !dospath::hasWildcards(namePattern) && namePattern.back() != '.') {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return dosCodeFromErrno(errno, HostCall::Directory);
    if (!S_ISDIR(st.st_mode)) return dosCodeFromErrno(ENOTDIR, HostCall::Directory);
    if (std::string found = existingName(dir, namePattern); !found.empty()) consider(found);
    if (state.matches.empty()) return DosCode::FileNotFound;
    return findNext(state);
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    return dosCodeFromErrno(errno, HostCall::Directory);
  }
  while (const dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (namePattern.empty() || !dospath::matchesWildcard(namePattern, name)) continue;
    consider(name);
  }
  ::closedir(d);
  if (state.matches.empty()) return DosCode::FileNotFound;
  std::sort(state.matches.begin(), state.matches.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return findNext(state);
}

// The kind each entry has in the listing itself where the file system gives
// it; only links and entries of unknown kind are looked at one by one.
DosCode PosixDos::listFileNames(std::string_view pattern, std::vector<std::string>& names) {
  std::string_view namePattern = dospath::fileNamePart(pattern);
  if (namePattern.empty() || !dospath::hasWildcards(namePattern) || namePattern.back() == '.') {
    return DosServices::listFileNames(pattern, names);
  }
  names.clear();
  const std::string dir = resolve(dospath::directoryPart(pattern));
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return dosCodeFromErrno(errno, HostCall::Directory);
  while (const dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.front() == '.' || !dospath::matchesWildcard(namePattern, name)) continue;
    bool plain = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      plain = ::stat(joinHost(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (plain) names.emplace_back(name);
  }
  ::closedir(d);
  return DosCode::Ok;
}

DosCode PosixDos::directoryStamp(std::string_view path, DirStamp& stamp) {
  const std::string host = resolve(path);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return dosCodeFromErrno(errno, HostCall::Directory);
  if (!S_ISDIR(st.st_mode)) return dosCodeFromErrno(ENOTDIR, HostCall::Directory);
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.modifiedSec = st.st_mtim.tv_sec;
  stamp.modifiedNsec = st.st_mtim.tv_nsec;
  stamp.changedSec = st.st_ctim.tv_sec;
  stamp.changedNsec = st.st_ctim.tv_nsec;
  stamp.size = st.st_size;
  return DosCode::Ok;
}

std::string PosixDos::getEnv(std::string_view name) { return env_(name); }

LocalTime PosixDos::now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Asked for with every message stored: the calendar is worked out once a second.
  if (ts.tv_sec != nowSecond_) {
    nowTm_ = std::tm{};
    ::localtime_r(&ts.tv_sec, &nowTm_);
    nowSecond_ = ts.tv_sec;
  }
  const std::tm& tm = nowTm_;
  LocalTime t;
  t.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  t.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
  t.day = static_cast<std::uint16_t>(tm.tm_mday);
  t.hour = static_cast<std::uint16_t>(tm.tm_hour);
  t.minute = static_cast<std::uint16_t>(tm.tm_min);
  t.second = static_cast<std::uint16_t>(std::min(tm.tm_sec, 59));
  t.hundredths = static_cast<std::uint16_t>(ts.tv_nsec / 10'000'000);
  return t;
}

std::uint64_t PosixDos::monotonicMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
}

void PosixDos::sleepMs(std::uint32_t ms) {
  struct timespec want {};
  want.tv_sec = static_cast<time_t>(ms / 1000);
  want.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000L;
  struct timespec left {};
  while (::nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

// A preemptive kernel shares the processor without being asked; a yield
// here only cost a system call per message.
void PosixDos::releaseTimeSlice() {}

std::string PosixDos::hostPath(std::string_view path) { return resolve(path); }

}  // namespace qtoss
