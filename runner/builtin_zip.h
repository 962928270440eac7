// PKZIP and PKUNZIP served in-process, for the switches the tosser and the
// editor use:
//
//   PKZIP   [-a] [-e<level>] [-s<password>] archive file-or-wildcard...
//   PKUNZIP [-e] [-o] [-s<password>] archive [target\] [name-or-wildcard...]
//
// PKZIP adds the files (stored under their names without directory) and
// replaces members of the same name (in any directory of the archive, as
// PKUNZIP would unpack them onto one file), keeping the others; it writes a new
// archive beside the old one and renames it into place, so a failure leaves
// the old archive whole. PKUNZIP writes plain files only, into the target
// directory (the first argument after the archive that ends in a separator
// or names a directory; else the current one): directory parts of member
// names are dropped, and an archive holding an absolute name, a ".."
// component, a link or a device entry, two members that would land on one
// file (names equal without case), more members than UnpackLimits allows,
// or members that unpack to more bytes than the limit or the target's free
// space is refused before anything is written. A member that turns out
// larger than it said while it is written stops the run there; whatever a
// failed run wrote is removed again. Without -o an existing file is left
// alone. -s uses traditional PKWARE encryption both ways. Every file goes
// through DosServices.
#pragma once

#include <cstdint>
#include <functional>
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
inline constexpr int exitTooLarge = 50;      // more bytes than the limit or the free space
inline constexpr int exitTooManyMembers = 52;  // more members than the limit
inline constexpr int exitNameClash = 53;     // two members would unpack to one file
inline constexpr int exitDiskFull = 54;      // ours: the target's disk filled while writing
inline constexpr int exitUnsupportedEncryption = 55;  // ours: an AES or strongly encrypted member

// What one PKUNZIP run may write.
inline constexpr std::size_t defaultMaxMembers = 4096;
inline constexpr std::uint64_t defaultMaxBytes = std::uint64_t{2048} << 20;
struct UnpackLimits {
  std::size_t maxMembers = defaultMaxMembers;  // entries of any kind in the archive
  std::uint64_t maxBytes = defaultMaxBytes;    // unpacked bytes of the files written
};

// PKZIP or PKUNZIP by the file-name part of program (any case, optional
// .EXE or .COM); nullopt for any other program.
std::optional<ZipTool> builtinZipTool(std::string_view program);

// Whether the arguments hold a -s password switch.
bool hasPassword(std::span<const std::string> args);

// Runs one command line; args are the words after the program name. A run
// that fails puts one line for the sysop into problem (when given): what
// was refused or went wrong, with the member's name or the limit.
int runBuiltinZip(DosServices& dos, ZipTool tool, std::span<const std::string> args,
                  const UnpackLimits& limits = {}, std::string* problem = nullptr);

// What inflates deflated members: the fastest this build has (ISA-L where
// it was found when building, else zlib), or zlib. Stored and deflated
// members under no or traditional encryption are read by our own reader;
// every other kind goes through libarchive.
enum class Inflater { Fastest, Zlib };
// "ISA-L" or "zlib": what Inflater::Fastest is in this build.
std::string_view fastestInflaterName();

struct ExtractOptions {
  bool overwrite = false;
  std::string password;               // empty: none
  std::vector<std::string> patterns;  // DOS wildcards on member names; empty: all
  UnpackLimits limits;
  Inflater inflater = Inflater::Fastest;
};
// The password is taken as it stands (blanks and quotes included) and never
// leaves the process. Only the traditional PKWARE cipher (Info-ZIP's zip -P)
// is opened: a wanted member under AES or PKWARE's strong encryption gives
// exitUnsupportedEncryption. With patterns given, an archive none of whose
// members match gives exitNothingFound.
int extractZip(DosServices& dos, std::string_view archive, std::string_view targetDir,
               const ExtractOptions& options, std::string* problem = nullptr);
// The file names extractZip would write with the same options, after the
// same checks of every entry (a wrong password shows only when the data is
// read, so it is not found here); nothing is written.
int listZip(DosServices& dos, std::string_view archive, std::string_view targetDir,
            const ExtractOptions& options, std::vector<std::string>& names,
            std::string* problem = nullptr);

// The size and CRC-32 (zlib's) of a member's data as readZipMember read it.
struct MemberRead {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// Reads the one member PKUNZIP would unpack as name (after the same checks
// of every entry as extractZip, into targetDir) and hands its data to sink
// in runs as it is inflated (by the fastest inflater where our own reader
// takes the member); the reading checks the member's stored size and CRC,
// and read (when given) gets the size and CRC of the data it handed to
// sink. Nothing is written. exitNothingFound
// when no member has that name; exitBadArchive when its data cannot be
// read whole or sink returns false.
int readZipMember(DosServices& dos, std::string_view archive, std::string_view targetDir,
                  std::string_view name,
                  const std::function<bool(std::span<const std::uint8_t>)>& sink,
                  std::string* problem = nullptr, MemberRead* read = nullptr);

// What deflates the members of a new archive without a password (our own
// writer): "ISA-L level 3" where the build has ISA-L, else "zlib level 6".
// Adding to an archive, or with a password, goes through libarchive (zlib
// at level 6).
std::string_view deflaterName();

struct AddOptions {
  std::string password;  // empty: no encryption
};
int addToZip(DosServices& dos, std::string_view archive, std::span<const std::string> fileSpecs,
             const AddOptions& options);

// DOS wildcard match of a member name, without regard to case; a pattern
// without a dot whose name part ends in "*" takes any extension.
bool matchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace qtoss::zip
