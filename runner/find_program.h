// Finding a program: checking a path the way the runner needs it, and
// resolving a program name to a file (probing .COM, .EXE and .BAT for names
// written the DOS way, the name as given and in lower case for host
// programs, then the entries of PATH).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"

namespace qtoss {

class Spawner;

// checkPath's result: a negative value is an error, otherwise flag bits.
using PathCheckFlags = std::int16_t;
namespace pathFlag {
inline constexpr PathCheckFlags wildcard = 0x0001;
inline constexpr PathCheckFlags extension = 0x0002;
inline constexpr PathCheckFlags name = 0x0004;
inline constexpr PathCheckFlags directory = 0x0008;
inline constexpr PathCheckFlags drive = 0x0010;
inline constexpr PathCheckFlags fileExists = 0x0020;
inline constexpr int attributeShift = 8;  // attribute byte in bits 8..14
inline constexpr PathCheckFlags readOnlyAttr = 0x0100;
inline constexpr PathCheckFlags directoryAttr = 0x1000;
}  // namespace pathFlag
namespace pathError {
inline constexpr PathCheckFlags invalidDrive = -1;      // never produced here
inline constexpr PathCheckFlags noDirectory = -2;
inline constexpr PathCheckFlags badDot = -3;
inline constexpr PathCheckFlags driveNotLetter = -4;
inline constexpr PathCheckFlags directoryTooLong = -5;
inline constexpr PathCheckFlags criticalError = -6;     // never produced here
}  // namespace pathError

// Longest directory part accepted. Host directories are far longer than the
// 66 characters DOS allowed, so the host's own limit applies.
inline constexpr std::size_t maxDirectoryPart = 4095;

struct PathCheck {
  PathCheckFlags flags = 0;
  std::string drive;      // "C:" or empty
  std::string directory;  // absolute, with a trailing separator
  std::string name;       // up to the first "."
  std::string extension;  // the dot and what follows
  std::string full;       // drive + directory + name + extension
};

// Splits and normalises path, and looks the named entry up. With
// keepDirectoryNames off, a last component naming a directory becomes part
// of the directory. Relative paths are taken from dos.currentDir().
PathCheck checkPath(DosServices& dos, std::string_view path, bool keepDirectoryNames);

// Kinds returned by findExecutable (negative: a checkPath error).
namespace exeKind {
inline constexpr std::int16_t notFound = 0;
inline constexpr std::int16_t program = 1;
inline constexpr std::int16_t batch = 2;
inline constexpr std::int16_t commandProcessor = 3;  // empty name, processor known
inline constexpr std::int16_t noCommandProcessor = -7;
}  // namespace exeKind

// Resolves a program name; on success name becomes the full path.
// REQUIRES: spawner answers which host files can be started.
std::int16_t findExecutable(DosServices& dos, const Spawner& spawner, std::string& name,
                            bool commandProcessorKnown);

// The entries of a search path: split at ";" and, as on the host, at ":"
// (a drive letter's colon excepted). Empty entries are dropped.
std::vector<std::string> splitSearchPath(std::string_view path);

}  // namespace qtoss
