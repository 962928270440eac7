// PKZIP and PKUNZIP served in-process, for the switches the tosser and the
// editor use:
//
//   PKZIP   [-a] [-e<level>] [-s<password>] archive file-or-wildcard...
//   PKUNZIP [-e] [-o] [-s<password>] archive [target\] [name-or-wildcard...]
//
// PKZIP adds the files (stored under their names without directory) and
// replaces members of the same name, keeping the others; it writes a new
// archive beside the old one and renames it into place, so a failure leaves
// the old archive whole. PKUNZIP writes plain files only, into the target
// directory (the first argument after the archive that ends in a separator
// or names a directory; else the current one): directory parts of member
// names are dropped, and an archive holding an absolute name, a ".."
// component, a link or a device entry is refused before anything is
// written. Without -o an existing file is left alone. -s uses traditional
// PKWARE encryption both ways. Every file goes through DosServices.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"

namespace qtoss::zip {

enum class ZipTool { Pkzip, Pkunzip };

// Exit statuses, after PKWARE's numbering where one exists.
inline constexpr int exitOk = 0;
inline constexpr int exitUnsafeEntry = 2;    // an entry that must not be extracted
inline constexpr int exitBadArchive = 3;     // unreadable or damaged archive
inline constexpr int exitNoArchive = 9;      // archive not found
inline constexpr int exitNothingFound = 11;  // no file or member matched
inline constexpr int exitWriteFailed = 14;   // a file could not be written
inline constexpr int exitBadArguments = 16;  // unknown switch or missing name
inline constexpr int exitBadPassword = 82;   // encrypted member, wrong or no password

// PKZIP or PKUNZIP by the file-name part of program (any case, optional
// .EXE or .COM); nullopt for any other program.
std::optional<ZipTool> builtinZipTool(std::string_view program);

// Whether the arguments hold a -s password switch.
bool hasPassword(std::span<const std::string> args);

// Runs one command line; args are the words after the program name.
int runBuiltinZip(DosServices& dos, ZipTool tool, std::span<const std::string> args);

struct ExtractOptions {
  bool overwrite = false;
  std::string password;               // empty: none
  std::vector<std::string> patterns;  // DOS wildcards on member names; empty: all
};
int extractZip(DosServices& dos, std::string_view archive, std::string_view targetDir,
               const ExtractOptions& options);

struct AddOptions {
  std::string password;  // empty: no encryption
};
int addToZip(DosServices& dos, std::string_view archive, std::span<const std::string> fileSpecs,
             const AddOptions& options);

// DOS wildcard match of a member name, without regard to case; a pattern
// without a dot whose name part ends in "*" takes any extension.
bool matchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace qtoss::zip
