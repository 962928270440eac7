// Packing and unpacking packets with the configured archivers.
//
// Every archiver runs through the command processor's contract: the tail is
// "/c " + command + " " + archive + " " + target + " >NUL", the output goes to
// the null device, and the archive and target reach the archiver as one
// argument each, whatever blanks or shell characters they hold. A failing
// run is not reported; its RunResult is kept as lastArchiverStatus.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_services.h"
#include "runner/redirection.h"
#include "runner/run_program.h"
#include "tosser/archiver_commands.h"

namespace qtoss {

// The tail handed to the command processor. archive and the first of args
// are paths; later args (member names or wildcards) are passed as written.
CommandTail archiverTail(std::string_view command, std::string_view archive,
                         std::span<const std::string> args);

// The archiver kind an archive's first byte announces: 0x1A PAK, "P" ZIP,
// 0x60 ARJ, "R" RAR; nullopt for anything else.
std::optional<ArchiverKind> archiverKindOf(std::uint8_t firstByte);

class Archivers {
 public:
  Archivers(DosServices& dos, Runner& runner) : dos_(dos), runner_(runner) {}

  // Runs command on archive with target (or with several arguments: the
  // target directory, then member names).
  RunResult runArchiver(std::string_view command, std::string_view archive,
                        std::string_view target);
  RunResult runArchiver(std::string_view command, std::string_view archive,
                        std::span<const std::string> args);

  // Packs files into archive with the pack command of kind.
  RunResult pack(const ArchiverCommands& commands, ArchiverKind kind, std::string_view archive,
                 std::string_view files);

  // Unpacks archive into targetDir with the unpack command of the kind its
  // first byte names, whatever kind replies are packed with. Returns that
  // kind, or nullopt (nothing run) for an unknown first byte or an archive
  // that cannot be read.
  std::optional<ArchiverKind> detectArchiver(const ArchiverCommands& commands,
                                             std::string_view archive, std::string_view targetDir);

  RunResult lastArchiverStatus() const { return lastStatus_; }
  // Whether the last archiver run was the built-in PKZIP without a password.
  bool lastRunWasBuiltinPkzip() const { return runner_.builtinPkzipRan(); }

  // What the last detectArchiver can tell about a failure, in a few words
  // for the sysop; empty when it knows of none.
  //  - unpackProblem: the archive cannot be used: it cannot be read, is
  //    empty or of an unknown type (its first byte in hex), or the built-in
  //    PKUNZIP refused or failed it (an unsafe member, a damaged archive,
  //    its limits, a full disk).
  //  - unpackFullFile: the file the built-in PKUNZIP was writing when the
  //    disk filled.
  //  - unpackerStatus: how an external unpacker ended, when not with 0
  //    ("ARJ ended with exit status 3"); it may have unpacked all the same.
  const std::string& unpackProblem() const { return problem_; }
  const std::string& unpackFullFile() const { return fullFile_; }
  const std::string& unpackerStatus() const { return unpackerStatus_; }

 private:
  DosServices& dos_;
  Runner& runner_;
  RunResult lastStatus_ = run::ok;
  std::string problem_, fullFile_, unpackerStatus_;
};

}  // namespace qtoss
