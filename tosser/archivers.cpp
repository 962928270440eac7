#include "tosser/archivers.h"

#include <array>
#include <memory>

namespace qtoss {
namespace {

constexpr std::uint8_t pakSignature = 0x1A;
constexpr std::uint8_t zipSignature = 'P';
constexpr std::uint8_t arjSignature = 0x60;
constexpr std::uint8_t rarSignature = 'R';

}  // namespace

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
  const std::array<std::string, 1> args{std::string(target)};
  return runArchiver(command, archive, args);
}

RunResult Archivers::runArchiver(std::string_view command, std::string_view archive,
                                 std::span<const std::string> args) {
  lastStatus_ = runner_.runProgram(runner_.getEnv("COMSPEC"), archiverTail(command, archive, args),
                                   swap::callersMethods, swap::callersNeeded);
  const bool refused = lastStatus_ == zip::exitTooLarge || lastStatus_ == zip::exitTooManyMembers ||
                       lastStatus_ == zip::exitNameClash;
  refusal_ = refused ? runner_.builtinZipProblem() : std::string();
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
  refusal_.clear();
  std::uint8_t first = 0;
  {
    std::unique_ptr<DosFile> f;
    if (!isOk(dos_.open(archive, OpenMode{Access::Read, Share::DenyNone}, f))) return std::nullopt;
    std::array<std::uint8_t, 1> byte{};
    std::size_t got = 0;
    if (!isOk(f->read(byte, got)) || got != 1) return std::nullopt;
    first = byte[0];
  }
  const std::optional<ArchiverKind> kind = archiverKindOf(first);
  if (kind) runArchiver(commands.of(*kind).unpack, archive, targetDir);
  return kind;
}

}  // namespace qtoss
