/*
 * Turns a typed program name into a file that can be started. findExecutable first has checkPath
 * split and normalise the name, then kindOf accepts an existing file with an extension or leaves a
 * name without one to probe. A name typed without drive or directory that is not found this way is
 * joined to each PATH entry in turn and checked again until one gives a hit. Nothing is kept
 * between calls, and a PathCheck with negative flags holds an error, so callers test that before
 * using its other fields.
 */
#include "runner/find_program.h"

#include <array>

#include "platform/ascii_text.h"
#include "platform/dos_path.h"
#include "runner/spawner.h"

namespace qtoss {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
using dospath::isSeparator;
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Leading, trailing and doubled separators give no empty parts: "\\DOS\\\\BIN\\" yields DOS and
// BIN.
std::vector<std::string> components(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (isSeparator(c)) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Builds the absolute directory from the drive and the directory part given,
// taking relative parts from the current directory. A drive has no current
// directory of its own here, so "C:NAME" starts at the drive's root.
PathCheckFlags normaliseDirectory(DosServices& dos, std::string& drive, std::string_view dirPart,
                                  std::string& directory) {
  std::vector<std::string> parts;
  const bool absolute = !dirPart.empty() && isSeparator(dirPart.front());
  // The drive found in the current directory goes into drive, but the caller's pathFlag::drive
  // stays unset. findExecutable relies on that to tell a bare name from one typed with a drive.
  if (drive.empty() && !absolute) {
    std::string cwd = dos.currentDir();
    std::string_view rest = cwd;
    if (rest.size() >= 2 && rest[1] == ':' && isLetter(rest[0])) {
      drive = upperText(rest.substr(0, 2));
      rest.remove_prefix(2);
    }
    parts = components(rest);
  }
  std::vector<std::string> result;
  for (std::string& c : parts) result.push_back(std::move(c));
  for (std::string& c : components(dirPart)) {
    if (c == ".") continue;
    if (c == "..") {
      // At the root there is nothing left to remove, so extra ".." parts are ignored.
      if (!result.empty()) result.pop_back();
      continue;
    }
    // Since "." and ".." are handled above, this refuses longer runs of dots such as "...".
    if (c.find_first_not_of('.') == std::string::npos) return pathError::badDot;
    result.push_back(std::move(c));
  }
  // A path with a drive is written the DOS way, one without it as a host path.
  const char sep = drive.empty() ? '/' : '\\';
  directory.assign(1, sep);
  for (const std::string& c : result) {
    directory += c;
    directory += sep;
  }
  if (directory.size() > maxDirectoryPart) return pathError::directoryTooLong;
  return 0;
}

// Bit 7 is masked off because it would land in the sign bit and make the flags look like an error.
// A directory attribute of 0x10 becomes 0x1000, which is directoryAttr.
PathCheckFlags attributeBits(std::uint8_t attributes) {
  return static_cast<PathCheckFlags>((attributes & 0x7F) << pathFlag::attributeShift);
}

bool isFile(DosServices& dos, const std::string& path) {
  std::uint8_t a = 0;
  return isOk(dos.fileAttributes(path, a)) && (a & attr::directory) == 0;
}

// Probes one candidate without an extension; on a hit, full gets the file.
std::int16_t probe(DosServices& dos, const Spawner& spawner, const PathCheck& pc,
                   std::string& full) {
  const std::string base = pc.drive + pc.directory + pc.name;
  static constexpr std::array<std::string_view, 3> suffixes{".COM", ".EXE", ".BAT"};
  // The order decides which file wins: with TOOL.COM and TOOL.EXE side by side, TOOL.COM is taken.
  for (std::string_view sfx : suffixes) {
    std::string candidate = base + std::string(sfx);
    if (isFile(dos, candidate)) {
      full = candidate;
      return sfx == ".BAT" ? exeKind::batch : exeKind::program;
    }
  }
  // Host programs have no extension: the name as given, then in lower case.
  for (const std::string& n : {pc.name, lowerText(pc.name)}) {
    std::string candidate = pc.drive + pc.directory + n;
    // No suffix vouches for these candidates, so the host's execute permission must; otherwise a
    // plain data file would count as a program.
    if (isFile(dos, candidate) && spawner.canExecute(dos.hostPath(candidate))) {
      full = candidate;
      return exeKind::program;
    }
  }
  return exeKind::notFound;
}

// Kind of an already checked name: a name with an extension must exist,
// one without is probed.
std::int16_t kindOf(DosServices& dos, const Spawner& spawner, const PathCheck& pc,
                    std::string& full) {
  if (!pc.extension.empty()) {
    // checkPath sets fileExists for files but not for directories, so a directory called "X.EXE"
    // is not found.
    if ((pc.flags & pathFlag::fileExists) == 0) return exeKind::notFound;
    full = pc.full;
    return upperText(pc.extension) == ".BAT" ? exeKind::batch : exeKind::program;
  }
  return probe(dos, spawner, pc, full);
}

}  // namespace

// Peels the path from the left: blanks, drive, directory up to the last separator, then name and
// extension. Errors replace the flags altogether, while fields filled before the error keep their
// values.
PathCheck checkPath(DosServices& dos, std::string_view path, bool keepDirectoryNames) {
  PathCheck pc;
  while (!path.empty() && isBlank(path.front())) path.remove_prefix(1);

  if (path.size() >= 2 && path[1] == ':') {
    if (!isLetter(path[0])) {
      pc.flags = pathError::driveNotLetter;
      return pc;
    }
    pc.drive = upperText(path.substr(0, 2));
    pc.flags |= pathFlag::drive;
    path.remove_prefix(2);
  }

  std::size_t cut = path.find_last_of("\\/");
  // The separator stays with the directory part, so "\\X" gives "\\" and is still recognised as
  // absolute.
  std::string dirPart(cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut + 1));
  std::string filePart(cut == std::string_view::npos ? path : path.substr(cut + 1));
  // A final "." or ".." names a directory, so it moves to the directory part, where
  // normaliseDirectory resolves it.
  if (filePart == "." || filePart == "..") {
    dirPart += filePart + "\\";
    filePart.clear();
  } else if (!filePart.empty() && filePart.front() == '.') {
    pc.flags = pathError::badDot;
    return pc;
  }
  if (!dirPart.empty()) pc.flags |= pathFlag::directory;

  // The first dot splits the name: "A.B.C" gives "A" and ".B.C".
  std::size_t dot = filePart.find('.');
  pc.name = filePart.substr(0, dot);
  if (dot != std::string::npos) pc.extension = filePart.substr(dot);
  if (dospath::hasWildcards(pc.name)) {
    pc.flags |= pathFlag::wildcard | pathFlag::name;
  } else if (!pc.name.empty()) {
    pc.flags |= pathFlag::name;
  }
  if (!pc.extension.empty()) {
    pc.flags |= pathFlag::extension;
    if (dospath::hasWildcards(pc.extension)) pc.flags |= pathFlag::wildcard;
  }

  if (PathCheckFlags e = normaliseDirectory(dos, pc.drive, dirPart, pc.directory); e < 0) {
    pc.flags = e;
    return pc;
  }
  const bool isRoot = pc.directory.size() == 1;
  // The trailing separator is dropped for the lookup, "\\DOS\\" becoming "\\DOS", except at the
  // root, where nothing would remain.
  std::string dirOnly = pc.drive + (isRoot ? pc.directory : pc.directory.substr(0, pc.directory.size() - 1));
  std::uint8_t dirAttr = 0;
  if (!isOk(dos.fileAttributes(dirOnly, dirAttr)) || (dirAttr & attr::directory) == 0) {
    pc.flags = pathError::noDirectory;
    return pc;
  }

  pc.full = pc.drive + pc.directory + pc.name + pc.extension;
  // A pattern stands for no single entry, so nothing is looked up.
  if ((pc.flags & pathFlag::wildcard) != 0) return pc;
  if (!pc.name.empty() || !pc.extension.empty()) {
    std::uint8_t a = 0;
    if (isOk(dos.fileAttributes(pc.full, a))) {
      if ((a & attr::directory) == 0) {
        // With keepDirectoryNames on, a directory found here adds no flags, so it looks the same
        // to the caller as a missing entry.
        pc.flags = static_cast<PathCheckFlags>(pc.flags | pathFlag::fileExists | attributeBits(a));
      } else if (!keepDirectoryNames) {
        pc.directory += pc.name + pc.extension + (pc.drive.empty() ? "/" : "\\");
        pc.name.clear();
        pc.extension.clear();
        pc.flags = static_cast<PathCheckFlags>(
            (pc.flags & ~(pathFlag::extension | pathFlag::name | pathFlag::wildcard)) |
            pathFlag::directory | attributeBits(a));
        pc.full = pc.drive + pc.directory;
      }
    }
  } else {
    pc.flags = static_cast<PathCheckFlags>(
        pc.flags | (isRoot ? pathFlag::directoryAttr : attributeBits(dirAttr)));
  }
  return pc;
}

std::vector<std::string> splitSearchPath(std::string_view path) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    // A colon belongs to a drive only after a single letter and before a separator.
    // "C:\\BIN:/usr/bin" therefore splits at its second colon, and "a:b" becomes two entries.
    const bool driveColon = c == ':' && cur.size() == 1 && isLetter(cur[0]) &&
                            i + 1 < path.size() && isSeparator(path[i + 1]);
    if (c == ';' || (c == ':' && !driveColon)) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::int16_t findExecutable(DosServices& dos, const Spawner& spawner, std::string& name,
                            bool commandProcessorKnown) {
  if (name.find_first_not_of(" \t") == std::string::npos) {
    return commandProcessorKnown ? exeKind::commandProcessor : exeKind::noCommandProcessor;
  }
  // Directory names are kept so that a directory TOOL does not swallow the name: TOOL.EXE beside
  // it can still be probed.
  PathCheck pc = checkPath(dos, name, true);
  if (pc.flags < 0) return pc.flags;
  // badDot also reports a path with nothing to start, such as "C:\\" or "C:\\AR?".
  if ((pc.flags & pathFlag::name) == 0 || (pc.flags & pathFlag::wildcard) != 0) {
    return pathError::badDot;
  }
  // From here on name holds the full path, even if the result is notFound.
  name = pc.full;
  std::string found;
  std::int16_t kind = kindOf(dos, spawner, pc, found);
  if (kind == exeKind::notFound &&
      (pc.flags & (pathFlag::drive | pathFlag::directory)) == 0) {
    for (std::string entry : splitSearchPath(dos.getEnv("PATH"))) {
      // splitSearchPath drops empty entries, so back() has a character to read. The added
      // separator follows the style of the entry.
      if (!isSeparator(entry.back())) entry += entry.find('\\') == std::string::npos ? '/' : '\\';
      PathCheck cand = checkPath(dos, entry + pc.name + pc.extension, true);
      // An entry whose directory is missing is passed over instead of ending the search.
      if (cand.flags < 0) continue;
      kind = kindOf(dos, spawner, cand, found);
      if (kind != exeKind::notFound) break;
    }
  }
  if (kind != exeKind::notFound) name = found;
  return kind;
}

}  // namespace qtoss
