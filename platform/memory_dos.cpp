/*
 * Keeps a whole DOS file system in memory as a tree of nodes, with a clock that moves only when
 * told to. Path calls first resolve their path against the tree, and the mix of found node and
 * found parent decides the error code. Opening a file hands out an object that shares the file's
 * contents and the common state with the tree, so handles see each other's writes and locks.
 * Service calls are counted as they happen, while the helpers that set up or inspect the tree
 * leave the counts alone.
 */
#include "platform/memory_dos.h"

#include <algorithm>
#include <limits>

#include "platform/bytes.h"
#include "platform/ascii_text.h"
#include "platform/dos_path.h"

namespace qtoss {

namespace {

struct Lock {
  std::uint64_t owner;
  std::uint32_t offset;
  std::uint32_t length;
  // Regions are half open, so neighbours do not collide: offset 0 length 10 and offset 10 length 5
  // give 10 < 10, which is false.
  bool overlaps(std::uint32_t off, std::uint32_t len) const {
    // Added in 64 bits because offset 0xFFFFFFFF with length 1 would wrap to an end of 0 in 32
    // bits.
    std::uint64_t aEnd = std::uint64_t{offset} + length;
    std::uint64_t bEnd = std::uint64_t{off} + len;
    return off < aEnd && offset < bEnd;
  }
};

// Owned jointly by the tree node and the open handles. A file removed while open keeps its bytes
// until the last handle is gone, and locks kept here are seen by every handle on the file.
struct FileData {
  Bytes bytes;
  std::uint8_t attrs = attr::archive;
  std::uint32_t dosTime = 0;
  std::vector<Lock> locks;
};

// Puts the date in the high 16 bits and the time in the low 16. 1995-03-14 10:20:30 gives date
// 0x1E6E and time 0x528F, so 0x1E6E528F. Seconds are halved, so an odd second is lost.
std::uint32_t packDosTime(const LocalTime& t) {
  std::uint32_t year = t.year >= 1980 ? static_cast<std::uint32_t>(t.year - 1980) : 0;
  // The year has seven bits, so it is held to 1980 through 2107 and cannot spill out of its field.
  std::uint32_t date = (std::min<std::uint32_t>(year, 127) << 9) | (std::uint32_t{t.month} << 5) |
                       std::uint32_t{t.day};
  std::uint32_t time = (std::uint32_t{t.hour} << 11) | (std::uint32_t{t.minute} << 5) |
                       (std::uint32_t{t.second} / 2);
  return (date << 16) | time;
}

}  // namespace

// Held by shared_ptr in the services and in each open file, so a file that outlives its MemoryDos
// can still count and read the clock.
struct MemoryDos::State {
  LocalTime now;
  std::uint64_t monotonic = 0;
  std::uint32_t sleeps = 0;
  std::uint64_t slept = 0;
  std::uint32_t slices = 0;
  std::uint32_t opens = 0, reads = 0, writes = 0, finds = 0, accesses = 0;
  // Grows by one per opened file and is not reset, so a lock's owner id is not mistaken for a
  // later handle's.
  std::uint64_t nextHandle = 1;
  std::size_t handles = 0;
  std::uint64_t freeSpace = std::numeric_limits<std::uint64_t>::max();
};

struct MemoryDos::Node {
  std::string name;
  bool dir = false;
  bool privateDir = false;  // made by makePrivateDir
  std::uint8_t dirAttrs = 0;
  std::uint32_t dosTime = 0;
  // Set for files and null for directories; check dir before using it.
  std::shared_ptr<FileData> data;
  std::map<std::string, std::unique_ptr<Node>> children;  // by upper-cased name

  Node* child(std::string_view n) const {
    auto it = children.find(upperText(n));
    return it == children.end() ? nullptr : it->second.get();
  }
  std::uint8_t attributes() const {
    std::uint8_t a = dir ? static_cast<std::uint8_t>(attr::directory | dirAttrs) : data->attrs;
    // A name starting with a dot reads as hidden whatever was set. The empty test is for the root,
    // which has no name.
    if (!name.empty() && name.front() == '.') a |= attr::hidden;
    return a;
  }
};

// A path taken apart against the tree: its components from the root (stored
// spelling for those that exist), the directory that holds the last one (null
// when some directory on the way is missing) and the node itself (null when
// missing).
struct MemoryDos::Where {
  std::vector<std::string> parts;
  // Also null for the root itself, so a null parent with a node means the root, and a null parent
  // without one means a missing path.
  Node* parent = nullptr;
  Node* node = nullptr;
};

namespace {

class MemoryFile final : public DosFile {
 public:
  MemoryFile(std::shared_ptr<MemoryDos::State> state, std::shared_ptr<FileData> data, Access access)
      : state_(std::move(state)), data_(std::move(data)), access_(access),
        id_(state_->nextHandle++) {
    ++state_->handles;
  }
  // Closes a file its user left open, so its locks go and the handle count stays right.
  ~MemoryFile() override {
    if (open_) (void)close();
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  DosCode read(std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    if (!open_) return DosCode::InvalidHandle;
    ++state_->reads;
    ++state_->accesses;
    if (access_ == Access::Write) return DosCode::AccessDenied;
    const Bytes& b = data_->bytes;
    // A seek may leave the position past the end; without this test the subtraction below would
    // wrap. At or past the end the read gives Ok with got 0.
    if (pos_ < b.size()) {
      got = std::min(into.size(), b.size() - pos_);
      std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(pos_), got, into.begin());
      pos_ += static_cast<std::uint32_t>(got);
    }
    return DosCode::Ok;
  }

  DosCode write(std::span<const std::uint8_t> from) override {
    if (!open_) return DosCode::InvalidHandle;
    ++state_->writes;
    ++state_->accesses;
    if (access_ == Access::Read) return DosCode::AccessDenied;
    Bytes& b = data_->bytes;
    std::uint64_t end = std::uint64_t{pos_} + from.size();
    // Positions are 32 bits, so a write ending beyond them is refused whole, before any byte
    // changes.
    if (end > 0xFFFFFFFFu) return DosCode::DiskFull;
    // Fills a gap left by a seek with zeros: 2 bytes written at 5 in a 3-byte file make it 7 long,
    // with bytes 3 and 4 zero.
    if (end > b.size()) b.resize(static_cast<std::size_t>(end), 0);
    std::copy(from.begin(), from.end(), b.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = static_cast<std::uint32_t>(end);
    data_->dosTime = packDosTime(state_->now);
    return DosCode::Ok;
  }

  DosCode seek(std::uint32_t pos) override {
    if (!open_) return DosCode::InvalidHandle;
    ++state_->accesses;
    pos_ = pos;
    return DosCode::Ok;
  }

  std::uint32_t tell() const override { return pos_; }

  DosCode size(std::uint32_t& out) override {
    out = 0;
    if (!open_) return DosCode::InvalidHandle;
    ++state_->accesses;
    out = static_cast<std::uint32_t>(data_->bytes.size());
    return DosCode::Ok;
  }

  DosCode truncate(std::uint32_t length) override {
    if (!open_) return DosCode::InvalidHandle;
    ++state_->writes;
    ++state_->accesses;
    if (access_ == Access::Read) return DosCode::AccessDenied;
    // Works both ways: a longer length extends the file with zeros. The position is left alone,
    // even if it is now past the end.
    data_->bytes.resize(length, 0);
    data_->dosTime = packDosTime(state_->now);
    return DosCode::Ok;
  }

  // DOS rules: any overlap with a region already locked (by this handle or
  // another) is refused, and an unlock must name a locked region exactly.
  DosCode lockRegion(std::uint32_t offset, std::uint32_t length) override {
    if (!open_) return DosCode::InvalidHandle;
    ++state_->accesses;
    // An empty region is granted but not recorded, so it can never block another lock; unlocking
    // one succeeds likewise.
    if (length == 0) return DosCode::Ok;
    for (const Lock& l : data_->locks) {
      if (l.overlaps(offset, length)) return DosCode::LockViolation;
    }
    data_->locks.push_back({id_, offset, length});
    return DosCode::Ok;
  }

  DosCode unlockRegion(std::uint32_t offset, std::uint32_t length) override {
    if (!open_) return DosCode::InvalidHandle;
    ++state_->accesses;
    if (length == 0) return DosCode::Ok;
    auto& locks = data_->locks;
    // The owner must match too, so a handle cannot free another's region. With 0 to 10 locked,
    // unlocking 0 to 5 is refused.
    auto it = std::find_if(locks.begin(), locks.end(), [&](const Lock& l) {
      return l.owner == id_ && l.offset == offset && l.length == length;
    });
    if (it == locks.end()) return DosCode::LockViolation;
    locks.erase(it);
    return DosCode::Ok;
  }

  // Writes go straight into the shared bytes, so there is nothing to flush and only the handle is
  // checked.
  DosCode commit() override { return open_ ? DosCode::Ok : DosCode::InvalidHandle; }
  DosCode sync() override { return open_ ? DosCode::Ok : DosCode::InvalidHandle; }

  DosCode close() override {
    if (!open_) return DosCode::InvalidHandle;
    // Cleared first, so a second close, or the destructor after a close, does not lower the handle
    // count again.
    open_ = false;
    --state_->handles;
    std::erase_if(data_->locks, [&](const Lock& l) { return l.owner == id_; });
    return DosCode::Ok;
  }

 private:
  std::shared_ptr<MemoryDos::State> state_;
  std::shared_ptr<FileData> data_;
  Access access_;
  std::uint64_t id_;
  std::uint32_t pos_ = 0;
  bool open_ = true;
};

}  // namespace

MemoryDos::MemoryDos() : root_(std::make_unique<Node>()), state_(std::make_shared<State>()) {
  root_->dir = true;
}

MemoryDos::~MemoryDos() = default;

// Resolves a path without changing or counting anything. Components apply to the root, or to the
// current directory when the route has no base. From DATA\OLD, the components ".." and "X" give
// DATA\X; ".." at the root stays there.
MemoryDos::Where MemoryDos::locate(std::string_view path) const {
  dospath::HostRoute route = dospath::hostRoute(path, nullptr);
  Where w;
  if (route.base.empty()) w.parts = cwd_;
  for (std::string& part : route.components) {
    if (part == "..") {
      if (!w.parts.empty()) w.parts.pop_back();
    } else {
      w.parts.push_back(std::move(part));
    }
  }
  if (w.parts.empty()) {
    w.node = root_.get();
    return w;
  }
  Node* dir = root_.get();
  for (std::size_t i = 0; i < w.parts.size(); ++i) {
    // Once a directory is missing, or a file stands in its place, dir is null or not a directory
    // and later components find nothing. The last pass then leaves parent null, which callers
    // report as PathNotFound.
    Node* next = (dir != nullptr && dir->dir) ? dir->child(w.parts[i]) : nullptr;
    if (i + 1 == w.parts.size()) {
      w.parent = (dir != nullptr && dir->dir) ? dir : nullptr;
      w.node = next;
    }
    // Takes the stored spelling, so paths built from parts show names as they were created.
    if (next != nullptr) w.parts[i] = next->name;
    dir = next;
  }
  return w;
}

std::string MemoryDos::dosPathOf(const std::vector<std::string>& parts) const {
  std::string out = "C:\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  return out;
}

// Common path of open, create and createNew. The attempt is counted before any check, so failed
// opens count too.
DosCode MemoryDos::openNode(std::string_view path, bool mustExist, bool truncate, bool exclusive,
                            Access access, std::unique_ptr<DosFile>& out) {
  // Leaves out empty on every failure. It also destroys a file the caller still held there,
  // closing it before the path is looked up.
  out.reset();
  ++state_->opens;
  ++state_->accesses;
  Where w = locate(path);
  if (w.node == nullptr && w.parent == nullptr) return DosCode::PathNotFound;
  if (w.node != nullptr) {
    if (w.node->dir) return DosCode::AccessDenied;
    if (exclusive) return DosCode::FileExists;
    bool writes = access != Access::Read || truncate;
    // Truncating counts as writing, so a read-only file is refused before its bytes are cleared.
    if (writes && (w.node->data->attrs & attr::readOnly) != 0) return DosCode::AccessDenied;
    if (truncate) {
      w.node->data->bytes.clear();
      w.node->data->dosTime = packDosTime(state_->now);
    }
  } else {
    if (mustExist) return DosCode::FileNotFound;
    auto node = std::make_unique<Node>();
    node->name = w.parts.back();
    node->data = std::make_shared<FileData>();
    node->data->dosTime = packDosTime(state_->now);
    // Taken before the node moves into the tree, which owns it from then on; the address stays the
    // same.
    w.node = node.get();
    w.parent->children[upperText(node->name)] = std::move(node);
  }
  out = std::make_unique<MemoryFile>(state_, w.node->data, access);
  return DosCode::Ok;
}

DosCode MemoryDos::open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) {
  // Only the access part of mode is used. Sharing is not checked, so two handles on one file both
  // open.
  return openNode(path, true, false, false, mode.access, out);
}

DosCode MemoryDos::create(std::string_view path, std::unique_ptr<DosFile>& out) {
  return openNode(path, false, true, false, Access::ReadWrite, out);
}

DosCode MemoryDos::createNew(std::string_view path, std::unique_ptr<DosFile>& out) {
  return openNode(path, false, false, true, Access::ReadWrite, out);
}

DosCode MemoryDos::remove(std::string_view path) {
  ++state_->accesses;
  Where w = locate(path);
  if (w.node == nullptr) return w.parent == nullptr ? DosCode::PathNotFound : DosCode::FileNotFound;
  if (w.node->dir || (w.node->data->attrs & attr::readOnly) != 0) return DosCode::AccessDenied;
  // Open handles do not prevent this; they keep the contents alive but can no longer be reached by
  // path.
  w.parent->children.erase(upperText(w.node->name));
  return DosCode::Ok;
}

DosCode MemoryDos::rename(std::string_view from, std::string_view to) {
  ++state_->accesses;
  Where src = locate(from);
  if (src.node == nullptr) {
    return src.parent == nullptr ? DosCode::PathNotFound : DosCode::FileNotFound;
  }
  if (src.parent == nullptr) return DosCode::AccessDenied;  // the root
  Where dst = locate(to);
  if (dst.parent == nullptr) return dst.node != nullptr ? DosCode::AccessDenied : DosCode::PathNotFound;
  // Names that differ only in case find the same node, so nothing moves and the stored spelling
  // stays.
  if (dst.node == src.node) return DosCode::Ok;
  // An existing file is replaced by a file, but a directory on either side is refused.
  if (dst.node != nullptr && (dst.node->dir || src.node->dir)) return DosCode::AccessDenied;
  if (src.node->dir) {
    // A directory cannot move below itself.
    if (dst.parts.size() > src.parts.size() &&
        std::equal(src.parts.begin(), src.parts.end(), dst.parts.begin(), equalsNoCase)) {
      return DosCode::AccessDenied;
    }
  }
  std::string srcKey = upperText(src.node->name);
  // Taken out of the map before the erase, which would otherwise destroy the node and all below
  // it.
  std::unique_ptr<Node> moving = std::move(src.parent->children[srcKey]);
  src.parent->children.erase(srcKey);
  // A replaced file passes its spelling on to the newcomer; a new name keeps the caller's
  // spelling.
  moving->name = dst.node != nullptr ? dst.node->name : dst.parts.back();
  dst.parent->children[upperText(moving->name)] = std::move(moving);
  return DosCode::Ok;
}

DosCode MemoryDos::renameNew(std::string_view from, std::string_view to) {
  // exists does not count, so either branch adds one access. Names that differ only in case give
  // FileExists here, where rename gives Ok. A missing source is left to rename to report.
  if (exists(from) && exists(to)) {
    ++state_->accesses;
    return DosCode::FileExists;
  }
  return rename(from, to);
}

DosCode MemoryDos::syncDir(std::string_view path) {
  ++state_->accesses;
  return isDirectory(path) ? DosCode::Ok : DosCode::PathNotFound;
}

DosCode MemoryDos::makeDir(std::string_view path) { return makeDirNode(path, false); }

DosCode MemoryDos::makePrivateDir(std::string_view path) { return makeDirNode(path, true); }

DosCode MemoryDos::makeDirNode(std::string_view path, bool privateDir) {
  ++state_->accesses;
  Where w = locate(path);
  // The root exists but has no parent, hence its own code. A file of that name also gives
  // FileExists.
  if (w.node != nullptr) return w.parent == nullptr ? DosCode::AccessDenied : DosCode::FileExists;
  if (w.parent == nullptr) return DosCode::PathNotFound;
  auto node = std::make_unique<Node>();
  node->name = w.parts.back();
  node->dir = true;
  node->privateDir = privateDir;
  node->dosTime = packDosTime(state_->now);
  w.parent->children[upperText(node->name)] = std::move(node);
  return DosCode::Ok;
}

DosCode MemoryDos::removeDir(std::string_view path) {
  ++state_->accesses;
  Where w = locate(path);
  // As on the host: a missing name in an existing directory is a missing file.
  if (w.node == nullptr) return w.parent == nullptr ? DosCode::PathNotFound : DosCode::FileNotFound;
  if (!w.node->dir) return DosCode::PathNotFound;
  if (w.parent == nullptr || !w.node->children.empty()) return DosCode::AccessDenied;
  // cwd_ is a list of names, not a pointer, so removing that directory would leave relative paths
  // leading nowhere.
  if (cwd_.size() >= w.parts.size() &&
      std::equal(w.parts.begin(), w.parts.end(), cwd_.begin(), equalsNoCase)) {
    return DosCode::AccessDenied;  // the current directory or one above it
  }
  w.parent->children.erase(upperText(w.node->name));
  return DosCode::Ok;
}

DosCode MemoryDos::setCurrentDir(std::string_view path) {
  ++state_->accesses;
  Where w = locate(path);
  if (w.node == nullptr || !w.node->dir) return DosCode::PathNotFound;
  cwd_ = w.parts;
  return DosCode::Ok;
}

DosCode MemoryDos::fileAttributes(std::string_view path, std::uint8_t& attributes) {
  ++state_->accesses;
  attributes = 0;
  Where w = locate(path);
  if (w.node == nullptr) return w.parent == nullptr ? DosCode::PathNotFound : DosCode::FileNotFound;
  attributes = w.node->attributes();
  return DosCode::Ok;
}

// Any existing path will do, file or directory. The figure is whatever was set and does not shrink
// as files grow.
DosCode MemoryDos::freeSpace(std::string_view path, std::uint64_t& bytes) {
  ++state_->accesses;
  bytes = 0;
  Where w = locate(path);
  if (w.node == nullptr) return w.parent == nullptr ? DosCode::PathNotFound : DosCode::FileNotFound;
  bytes = state_->freeSpace;
  return DosCode::Ok;
}

void MemoryDos::setFreeSpace(std::uint64_t bytes) { state_->freeSpace = bytes; }

std::string MemoryDos::currentDir() { return dosPathOf(cwd_); }

DosCode MemoryDos::findFirst(std::string_view pattern, std::uint8_t attributes, FindState& state) {
  ++state_->finds;
  ++state_->accesses;
  state = FindState{};
  std::string_view namePattern = dospath::fileNamePart(pattern);
  std::string_view dirPart = dospath::directoryPart(pattern);
  Where w = locate(dirPart.empty() ? std::string_view(".") : dirPart);
  if (w.node == nullptr || !w.node->dir) return DosCode::PathNotFound;
  const std::uint8_t askOnly = attr::hidden | attr::system | attr::directory;
  for (const auto& [key, child] : w.node->children) {
    if (namePattern.empty() || !dospath::matchesWildcard(namePattern, child->name)) continue;
    std::uint8_t a = child->attributes();
    // Skips an entry that has a hidden, system or directory bit the caller did not ask for. A
    // hidden directory needs both bits asked for; read-only and archive never exclude anything.
    if ((a & askOnly & ~attributes) != 0) continue;
    FindEntry e;
    e.name = child->name;
    e.attributes = a;
    e.size = child->dir ? 0 : static_cast<std::uint32_t>(child->data->bytes.size());
    e.dosTime = child->dir ? child->dosTime : child->data->dosTime;
    state.matches.push_back(std::move(e));
  }
  if (state.matches.empty()) return DosCode::FileNotFound;
  // The map is ordered by upper-cased key, so the stored names are sorted again, with case: "B"
  // comes before "a".
  std::sort(state.matches.begin(), state.matches.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return findNext(state);
}

// An unset name and one set to an empty value look the same to the caller.
std::string MemoryDos::getEnv(std::string_view name) {
  auto it = env_.find(name);
  return it == env_.end() ? std::string() : it->second;
}

LocalTime MemoryDos::now() { return state_->now; }
std::uint64_t MemoryDos::monotonicMs() { return state_->monotonic; }

// Returns at once and moves only the monotonic clock; the time from now changes only through
// setNow.
void MemoryDos::sleepMs(std::uint32_t ms) {
  ++state_->sleeps;
  state_->slept += ms;
  state_->monotonic += ms;
}

void MemoryDos::releaseTimeSlice() { ++state_->slices; }

std::string MemoryDos::hostPath(std::string_view path) { return dosPathOf(locate(path).parts); }

void MemoryDos::setNow(const LocalTime& t) { state_->now = t; }
// Moves the clock as a sleep does, but adds nothing to the sleep figures.
void MemoryDos::advanceMs(std::uint64_t ms) { state_->monotonic += ms; }
std::uint32_t MemoryDos::sleepCount() const { return state_->sleeps; }
std::uint64_t MemoryDos::sleptMs() const { return state_->slept; }
std::uint32_t MemoryDos::timeSliceCount() const { return state_->slices; }

void MemoryDos::setEnv(std::string_view name, std::string_view value) {
  env_[std::string(name)] = std::string(value);
}

void MemoryDos::unsetEnv(std::string_view name) {
  auto it = env_.find(name);
  if (it != env_.end()) env_.erase(it);
}

// Makes missing directories on the way. It skips the read-only check and does nothing if the path
// is the root or an existing directory.
void MemoryDos::putFile(std::string_view path, std::string_view bytes) {
  Where w = locate(path);
  if (w.parts.empty()) return;
  Node* dir = root_.get();
  for (std::size_t i = 0; i + 1 < w.parts.size(); ++i) {
    Node* next = dir->child(w.parts[i]);
    if (next == nullptr) {
      auto node = std::make_unique<Node>();
      node->name = w.parts[i];
      node->dir = true;
      node->dosTime = packDosTime(state_->now);
      next = node.get();
      dir->children[upperText(node->name)] = std::move(node);
    }
    if (!next->dir) return;  // a file stands where a directory should be
    dir = next;
  }
  Node* file = dir->child(w.parts.back());
  if (file == nullptr) {
    auto node = std::make_unique<Node>();
    node->name = w.parts.back();
    node->data = std::make_shared<FileData>();
    file = node.get();
    dir->children[upperText(node->name)] = std::move(node);
  }
  if (file->dir) return;
  auto b = asBytes(bytes);
  // Replaces the contents in place, so handles already open see the new bytes, and attributes and
  // locks stay.
  file->data->bytes.assign(b.begin(), b.end());
  file->data->dosTime = packDosTime(state_->now);
}

std::string MemoryDos::fileText(std::string_view path) const {
  Where w = locate(path);
  // A missing file and a directory both give an empty text, like an empty file; use exists to tell
  // them apart.
  if (w.node == nullptr || w.node->dir) return {};
  return asText(w.node->data->bytes);
}

bool MemoryDos::exists(std::string_view path) const { return locate(path).node != nullptr; }

bool MemoryDos::isDirectory(std::string_view path) const {
  Node* n = locate(path).node;
  return n != nullptr && n->dir;
}

bool MemoryDos::isPrivateDir(std::string_view path) const {
  Node* n = locate(path).node;
  return n != nullptr && n->dir && n->privateDir;
}

void MemoryDos::setAttributes(std::string_view path, std::uint8_t attributes) {
  Node* n = locate(path).node;
  if (n == nullptr) return;
  // Other bits passed in are ignored. The settable ones are replaced together, so passing 0 clears
  // all three, while a file keeps its archive bit.
  const std::uint8_t settable = attr::readOnly | attr::hidden | attr::system;
  if (n->dir) {
    n->dirAttrs = attributes & settable;
  } else {
    n->data->attrs = static_cast<std::uint8_t>(attr::archive | (attributes & settable));
  }
}

// Applies no attribute filter, so hidden entries and directories are listed too.
std::vector<std::string> MemoryDos::list(std::string_view dir) const {
  std::vector<std::string> names;
  Node* n = locate(dir).node;
  if (n == nullptr || !n->dir) return names;
  for (const auto& [key, child] : n->children) names.push_back(child->name);
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t MemoryDos::openHandles() const { return state_->handles; }
std::uint32_t MemoryDos::openCount() const { return state_->opens; }
std::uint32_t MemoryDos::readCount() const { return state_->reads; }
std::uint32_t MemoryDos::writeCount() const { return state_->writes; }
std::uint32_t MemoryDos::findCount() const { return state_->finds; }
// Includes calls that failed, but not commit, sync, close or tell.
std::uint32_t MemoryDos::accessCount() const { return state_->accesses; }

// Open handles, sleeps and time slices are kept, so openHandles still tells how many files are
// open.
void MemoryDos::resetCounts() {
  state_->opens = state_->reads = state_->writes = state_->finds = state_->accesses = 0;
}

}  // namespace qtoss
