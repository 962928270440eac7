/*
 * Holds the parts of the DOS interface that can be built from its other calls, so an
 * implementation gets them without writing its own. Unique names and exact creation go through
 * createNew, and name listing runs findFirst and then findNext over the matches kept in FindState.
 * The free functions at the end work on any DosServices: they open or read state files with links
 * refused, and delete the files a search finds. Results travel as DosCode values, and several
 * functions turn an expected code such as FileNotFound into a normal outcome.
 */
#include "platform/dos_services.h"

#include <random>

#include "platform/dos_path.h"

namespace qtoss {

OpenMode OpenMode::fromDos(std::uint8_t mode) {
  OpenMode m;
  // Access values 3 to 7 fall to ReadWrite, and bit 7 is ignored. Mode 0x42 gives access 2,
  // ReadWrite, and share 4, DenyNone.
  switch (mode & 0x07) {
    case 0: m.access = Access::Read; break;
    case 1: m.access = Access::Write; break;
    default: m.access = Access::ReadWrite; break;
  }
  switch ((mode >> 4) & 0x07) {
    case 0: m.share = Share::Compat; break;
    case 1: m.share = Share::DenyAll; break;
    case 2: m.share = Share::DenyWrite; break;
    case 3: m.share = Share::DenyRead; break;
    default: m.share = Share::DenyNone; break;
  }
  return m;
}

// noFollow has no bit in the byte, so it is lost on a round trip through fromDos.
std::uint8_t OpenMode::toDos() const {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(access) |
                                   (static_cast<std::uint8_t>(share) << 4));
}

DosCode DosServices::createUnique(std::string_view dir, std::string& fullName,
                                  std::unique_ptr<DosFile>& out) {
  // An empty dir must stay empty: withSeparator would make it "\", which is the root and not the
  // current directory.
  const std::string prefix = dir.empty() ? std::string() : dospath::withSeparator(dir);
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<int> digit(0, 15);
  constexpr int attempts = 1000;
  for (int i = 0; i < attempts; ++i) {
    std::string name = prefix;
    for (int k = 0; k < 8; ++k) name += "0123456789ABCDEF"[digit(gen)];
    DosCode rc = createNew(name, out);
    // Only a taken name is worth another try; any other failure would repeat, so it is returned at
    // once and fullName stays untouched.
    if (rc == DosCode::FileExists) continue;
    if (isOk(rc)) fullName = std::move(name);
    return rc;
  }
  return DosCode::FileExists;
}

DosCode DosServices::createNewExact(std::string_view dir, std::string_view name,
                                    std::unique_ptr<DosFile>& out) {
  std::string path(dir);
  // A dir ending in a colon gets no separator: "C:" and "X" give "C:X", not the rooted "C:\X".
  if (!path.empty() && !dospath::isSeparator(path.back()) && path.back() != ':') {
    const bool hostStyle = path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
    path += hostStyle ? '/' : '\\';
  }
  path += name;
  return createNew(path, out);
}

DosCode DosServices::findNext(FindState& state) {
  if (state.next >= state.matches.size()) return DosCode::NoMoreFiles;
  state.current = state.matches[state.next++];
  return DosCode::Ok;
}

DosCode DosServices::listFileNames(std::string_view pattern, std::vector<std::string>& names) {
  names.clear();
  FindState found;
  DosCode rc = findFirst(pattern, attr::archive | attr::readOnly, found);
  // No match is an empty list and a success, while a missing directory still comes back as
  // PathNotFound.
  if (rc == DosCode::FileNotFound) return DosCode::Ok;
  for (; isOk(rc); rc = findNext(found)) names.push_back(found.current.name);
  return rc == DosCode::NoMoreFiles ? DosCode::Ok : rc;
}

DosCode DosServices::directoryStamp(std::string_view, DirStamp&) { return DosCode::InvalidFunction; }

DosCode openStateFile(DosServices& dos, std::string_view path, std::unique_ptr<DosFile>& out) {
  const OpenMode mode{Access::ReadWrite, Share::DenyNone, true};
  DosCode rc = dos.open(path, mode, out);
  if (rc != DosCode::FileNotFound) return rc;
  rc = dos.createNew(path, out);
  // Another run made it in between: open what it made.
  if (rc == DosCode::FileExists) rc = dos.open(path, mode, out);
  return rc;
}

DosCode readStateFile(DosServices& dos, std::string_view path, std::uint32_t limit, Bytes& out,
                      StateFileRead& how) {
  out.clear();
  // Stays Missing when the open or the read fails too, so callers must look at the returned code
  // before how.
  how = StateFileRead::Missing;
  std::unique_ptr<DosFile> f;
  DosCode rc = dos.open(path, OpenMode{Access::Read, Share::DenyNone, true}, f);
  if (rc == DosCode::FileNotFound) return DosCode::Ok;
  if (!isOk(rc)) return rc;
  std::uint32_t size = 0;
  rc = f->size(size);
  // Tested before the buffer is sized, so limit also bounds the memory taken.
  if (isOk(rc) && size > limit) {
    how = StateFileRead::TooLarge;
    return f->close();
  }
  out.resize(size);
  std::size_t got = 0;
  if (isOk(rc)) rc = f->read(out, got);
  // Closed before the read result is judged, so both outcomes release the handle; a read error
  // takes precedence over a close error.
  const DosCode closed = f->close();
  if (!isOk(rc)) {
    out.clear();
    return rc;
  }
  // The file can shrink between size and read; only the bytes that arrived are kept.
  out.resize(got);
  how = StateFileRead::Read;
  return closed;
}

std::vector<std::string> removeFiles(DosServices& dos, std::string_view dir,
                                     std::string_view namePattern, std::uint8_t attributes) {
  const std::string prefix(dir);
  std::vector<std::string> left;
  FindState found;
  if (!isOk(dos.findFirst(prefix + std::string(namePattern), attributes, found))) return left;
  // The matches already sit in found, so deleting files does not disturb the walk. The reference e
  // is overwritten by each findNext.
  do {
    const FindEntry& e = found.current;
    if ((e.attributes & attr::directory) != 0 || !isOk(dos.remove(prefix + e.name))) {
      left.push_back(e.name);
    }
  } while (isOk(dos.findNext(found)));
  return left;
}

}  // namespace qtoss
