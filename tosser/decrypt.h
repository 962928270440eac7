// Password-protected packets: a hub may send its QWK packets inside ZIP
// archives whose members are encrypted with a key the sysop keeps in
// CODEKEYS.LST. The archive names its key by number in a small file stored
// unencrypted beside the packets (key_id, or fwkedkey.id); its first line,
// like every CODEKEYS.LST line, carries the number after its first
// character, up to a ".": "K 12. something" is key 12. The whole matching
// CODEKEYS.LST line is the password.
//
// The password stays in this process: the built-in PKUNZIP opens the
// archive with it in memory, whatever archivers are on PATH, so it is never
// in a program's arguments, in the log, on the screen or in a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runner/builtin_zip.h"
#include "tosser/run_state.h"

namespace qtoss {

inline constexpr std::string_view codeKeysFileName = "CODEKEYS.LST";
inline constexpr std::string_view noValidKeyText = "No valid key found for file!";
inline constexpr std::string_view invalidKeyText = "Invalid code key in ";

// The key number of a CODEKEYS.LST or identification line: the text after
// the first character, cut before the first "." and stripped of blanks, as
// a decimal number. nullopt when that is no number, and for a line without
// "." when needsDot (as CODEKEYS.LST lines must have one).
std::optional<std::int32_t> codeKeyNumber(std::string_view line, bool needsDot);

// The password for the encrypted archive file (a DOS path): its key
// identification file is unpacked into the work directory without a
// password and its number looked up in CODEKEYS.LST in the configuration
// directory. nullopt (the status line and the log saying "No valid key
// found for file!" with the file's name) when no line has that number.
// A missing CODEKEYS.LST or identification file throws RunAborted with its
// code.
std::optional<std::string> findCodeKey(RunState& run, const std::string& file,
                                       const zip::UnpackLimits& limits);

// What decryptRun has the import do.
struct DecryptImport {
  // Tosses the packets in QWKPATH that have not been tossed yet.
  std::function<void()> importRun;
  // A tossed packet of this name was deleted to make room for a new one:
  // the next importRun tosses the name again.
  std::function<void(const std::string&)> forgetPacket;
};

// The import with ENCRYPT on: the plain packets in QWKPATH first, then each
// file of encryptDir + encryptMask in name order, opened with its key: the
// hub's packets it holds (<bbsid>.Q*) go into QWKPATH, the encrypted file is
// deleted once they are there, and they are tossed before the next file.
//
// Nothing is given up: an archive that holds no packet of the hub, or one
// whose packet would take the name of a packet in QWKPATH that was not
// tossed, stays where it is (logged; the run ends with keptMailExitCode). A
// wrong key, a key that is not in the list or an archive that cannot be
// opened with it ends the decryption there: the file stays, the status line
// shows "Invalid code key in " or "No valid key found for file!", the log
// says so with the file's name, and the run ends with exit code 1 once the
// rest of it (the packets already tossed) is done. A full disk stops the
// decryption too. A required file that fails throws RunAborted.
void decryptRun(RunState& run, const DecryptImport& import, const zip::UnpackLimits& limits);

}  // namespace qtoss
