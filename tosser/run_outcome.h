// How a run ends: the exit code and, for any code but 0, the one line that
// goes to standard error (cron mails it to the sysop). The pipelines tell
// the outcome what kept mail back as it happens; the program prints the line
// once, at the end.
//
// Exit codes, strongest first:
//   a stop (RunAborted)    its own code: the DOS code of the file, 95, 102
//   diskFullExitCode 39    a disk filled while the run wrote a file
//   decryptFailedExitCode 1  an encrypted packet could not be opened with a key
//   packFailedExitCode 101 the export could not make its reply packet
//   keptMailExitCode 100   the import kept a packet back
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_code.h"

namespace qtoss {

inline constexpr int decryptFailedExitCode = 1;
inline constexpr int keptMailExitCode = 100;
inline constexpr int packFailedExitCode = 101;
inline constexpr int diskFullExitCode = static_cast<int>(codeValue(DosCode::DiskFull));
// `qtoss --check HUB` found something a run would stumble over.
inline constexpr int checkFailedExitCode = 103;

class RunOutcome {
 public:
  // Packet stays in QWKPATH; why is one clause for the sysop ("unsafe
  // member ../X"; empty: no reason of its own). Several reasons for one
  // packet are listed together.
  void packetKept(std::string_view packet, std::string_view why);
  // One more message of packet was not stored.
  void messageNotStored(std::string_view packet);
  // The export made no reply packet; why says what failed.
  void packFailed(std::string_view why);
  // A disk filled while file was written (a base, a packet, a state file).
  void diskFull(std::string_view file);
  // An encrypted packet could not be opened; why names the file.
  void decryptFailed(std::string_view why);
  // `qtoss --check` found a problem (its report has printed the details).
  // why is the stderr reason (the default: the report printed the details).
  void checkFailed(bool failed,
                   std::string why = "the check found problems (PROBLEM lines above)") {
    checkFailed_ = failed;
    checkWhy_ = std::move(why);
  }
  // Whether QTOSS.LOG holds the details (a check writes no log).
  bool logged() const { return !checkFailed_; }

  int exitCode() const;
  // "2 messages could not be stored; packet HUB.QWK kept", without the
  // program's name; empty for exit code 0.
  std::string reason() const;

 private:
  struct KeptPacket {
    std::string name;
    std::uint32_t notStored = 0;
    std::vector<std::string> whys;
  };
  KeptPacket& packet(std::string_view name);

  std::vector<KeptPacket> kept_;
  std::vector<std::string> packFailures_;
  std::vector<std::string> fullFiles_;
  std::vector<std::string> decryptFailures_;
  bool checkFailed_ = false;
  std::string checkWhy_;
};

// The line for standard error: "qtoss: " + reason, and "; see QTOSS.LOG"
// when the log holds the details.
std::string standardErrorLine(std::string_view reason, bool logged);

}  // namespace qtoss
