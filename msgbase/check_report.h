// What a format's structure check found, for the maintenance tool: every
// problem in one line. Damage makes messages unreadable or wrong; a warning
// is an inconsistency other software is known to leave behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_code.h"

namespace qtoss {

struct CheckFinding {
  bool damage = false;
  std::string text;
};

struct CheckReport {
  std::vector<CheckFinding> findings;
  std::uint32_t messages = 0;  // messages the base holds, as the check counted them
  bool damaged() const;
};

// What a format's repair changed, one line each, and the error that stopped
// it (Ok when it went through).
struct RepairReport {
  std::vector<std::string> repairs;
  DosCode error = DosCode::Ok;
};

}  // namespace qtoss
