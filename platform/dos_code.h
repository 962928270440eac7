// Result codes: 16-bit DOS error numbers, plus the few codes the message-base
// formats and helpers define beside their owners.
#pragma once

#include <cstdint>
#include <string>

namespace qtoss {

enum class [[nodiscard]] DosCode : std::uint16_t {
  Ok = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  NoMemory = 8,
  InvalidAccess = 12,
  InvalidDrive = 15,
  NotSameDevice = 17,
  NoMoreFiles = 18,
  WriteProtected = 19,
  ReadFault = 30,
  GeneralFailure = 31,
  SharingViolation = 32,
  LockViolation = 33,
  DiskFull = 39,
  FileExists = 80,
  CannotMakeDir = 82,
  // Ours, outside the numbers DOS uses: a symbolic link met where the
  // program does not follow one (OpenMode::noFollow, or a loop of links).
  LinkNotFollowed = 95,
  // Ours: a base id whose board number its format cannot use (an Ezycom
  // board outside 1 to 1000).
  BadBoardNumber = 96,
  // Ours: a write to a message base file that would carry it past the
  // offsets the formats keep (2 GiB less one byte).
  FileTooLarge = 97,
};

// The raw number, for exit codes and log lines only.
constexpr std::uint16_t codeValue(DosCode c) { return static_cast<std::uint16_t>(c); }
constexpr bool isOk(DosCode c) { return c == DosCode::Ok; }

// "LockViolation(33)"; unnamed codes print as "DosCode(8888)".
std::string dosCodeName(DosCode c);

// What a host call was doing, where one errno means different things.
enum class HostCall : std::uint8_t {
  File,       // opening, reading or writing a file, and the rest
  Directory,  // searching or entering a directory: a missing entry is a missing path
  Lock,       // taking a region lock: EACCES and EAGAIN are another holder
  Sync,       // fsync: a file that cannot be synced (pipe, read-only mount) is fine
  Close,      // close: an interrupted close has freed the descriptor all the same
};

// The one place where host errno values become DOS codes.
DosCode dosCodeFromErrno(int err, HostCall call = HostCall::File);

// gtest prints codes by name.
void PrintTo(DosCode c, std::ostream* os);

}  // namespace qtoss
