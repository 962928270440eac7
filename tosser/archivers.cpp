/*
 * Recognises a packet's archiver by the archive's first byte and runs the configured command to
 * pack or unpack it. Commands go through the interpreter named by COMSPEC, with a tail built by
 * archiverTail(). detectArchiver() leaves its findings in members: problem_ for a reason in words,
 * unpackerStatus_ for how an outside program ended, fullFile_ for a full disk. They describe the
 * latest call, so read them before the next one.
 */
#include "tosser/archivers.h"

#include <array>
#include <memory>

namespace qtoss {
namespace {

constexpr std::uint8_t pakSignature = 0x1A;
constexpr std::uint8_t zipSignature = 'P';
constexpr std::uint8_t arjSignature = 0x60;
constexpr std::uint8_t rarSignature = 'R';

std::string hexByte(std::uint8_t b) {
  constexpr char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 0x0F];
}

// "ARJ ended with exit status 3", "ARJ was not found", ...: how the program
// named first in command ended.
std::string programEnd(std::string_view command, RunResult result) {
  std::string program(command.substr(0, command.find(' ')));
  // A result is two parts in one number: the low bits hold an exit status or signal number, the
  // remainder says how the run ended.
  const auto low = static_cast<RunResult>(result & run::exitCodeMask);
  const auto high = static_cast<RunResult>(result - low);
  if (high == run::ok) return program + " ended with exit status " + std::to_string(low);
  if (high == run::killed) return program + " was ended by signal " + std::to_string(low);
  if (high == run::notFound) return program + " was not found";
  if (high == run::execFailed) return program + " could not be started";
  return program + " did not run (runner result " + std::to_string(result) + ")";
}

}  // namespace

// With "PKUNZIP -e -o", archive A and target B, the tail reads: /c PKUNZIP -e -o A B >NUL. The
// first argument is added as a path like the archive, later ones as plain arguments.
CommandTail archiverTail(std::string_view command, std::string_view archive,
                         std::span<const std::string> args) {
  CommandTail tail;
  tail.append("/c ").append(command).append(" ").appendPath(archive);
  for (std::size_t i = 0; i < args.size(); ++i) {
    tail.append(" ");
    if (i == 0) {
      tail.appendPath(args[i]);
    } else {
      tail.appendArgument(args[i]);
    }
  }
  tail.append(" >NUL");
  return tail;
}

std::optional<ArchiverKind> archiverKindOf(std::uint8_t firstByte) {
  switch (firstByte) {
    case pakSignature: return ArchiverKind::Pak;
    case zipSignature: return ArchiverKind::Zip;
    case arjSignature: return ArchiverKind::Arj;
    case rarSignature: return ArchiverKind::Rar;
    default: return std::nullopt;
  }
}

RunResult Archivers::runArchiver(std::string_view command, std::string_view archive,
                                 std::string_view target) {
  // Named so that the strings outlive the call; the span passed on does not own them.
  const std::array<std::string, 1> args{std::string(target)};
  return runArchiver(command, archive, args);
}

RunResult Archivers::runArchiver(std::string_view command, std::string_view archive,
                                 std::span<const std::string> args) {
  lastStatus_ = runner_.runProgram(runner_.getEnv("COMSPEC"), archiverTail(command, archive, args),
                                   swap::callersMethods, swap::callersNeeded);
  dos_.releaseTimeSlice();
  return lastStatus_;
}

RunResult Archivers::pack(const ArchiverCommands& commands, ArchiverKind kind,
                          std::string_view archive, std::string_view files) {
  return runArchiver(commands.of(kind).pack, archive, files);
}

std::optional<ArchiverKind> Archivers::detectArchiver(const ArchiverCommands& commands,
                                                      std::string_view archive,
                                                      std::string_view targetDir) {
  // Cleared first, so an early return cannot leave an earlier archive's findings behind.
  problem_.clear();
  fullFile_.clear();
  unpackerStatus_.clear();
  std::uint8_t first = 0;
  {
    // The block closes the file before an archiver is started on the same archive.
    std::unique_ptr<DosFile> f;
    if (DosCode rc = dos_.open(archive, OpenMode{Access::Read, Share::DenyNone}, f); !isOk(rc)) {
      problem_ = "cannot be read (" + dosCodeName(rc) + ")";
      return std::nullopt;
    }
    std::array<std::uint8_t, 1> byte{};
    std::size_t got = 0;
    if (DosCode rc = f->read(byte, got); !isOk(rc)) {
      problem_ = "cannot be read (" + dosCodeName(rc) + ")";
      return std::nullopt;
    }
    // A successful read of no bytes means an empty file, which has no signature to judge.
    if (got != 1) {
      problem_ = "it is empty";
      return std::nullopt;
    }
    first = byte[0];
  }
  const std::optional<ArchiverKind> kind = archiverKindOf(first);
  if (!kind) {
    problem_ = "unknown archive type (first byte " + hexByte(first) + ")";
    return kind;
  }
  const std::string& command = commands.of(*kind).unpack;
  const RunResult result = runArchiver(command, archive, targetDir);
  // A failed unpack still returns the kind below, so a returned kind does not mean success; the
  // caller has to look at the findings too.
  if (result == run::ok) return kind;
  // The built-in tool says what went wrong; of another program only its end is known.
  if (const std::string& builtin = runner_.builtinZipProblem(); !builtin.empty()) {
    problem_ = builtin;
    // The target directory is recorded just for the built-in tool's disk-full status; an outside
    // program's exit numbers have their own meanings.
    if (result == zip::exitDiskFull) fullFile_ = std::string(targetDir);
  } else {
    unpackerStatus_ = programEnd(command, result);
  }
  return kind;
}

}  // namespace qtoss
