// Structure check of a JAM base, for the maintenance tool: every problem is
// named in one line. Damage is what makes messages unreadable or wrong;
// warnings are inconsistencies other software is known to leave behind (a
// wrong active count, a header that gives another number than its entry).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/shared_file.h"

namespace qtoss::jam {

struct CheckFinding {
  bool damage = false;
  std::string text;
};

struct CheckReport {
  std::vector<CheckFinding> findings;
  std::uint32_t messages = 0;  // index entries that hold a message
  bool damaged() const;
};

// path: the base's path and name without extension. Reads the files only.
CheckReport checkBase(SharedFiles& files, std::string_view path);

}  // namespace qtoss::jam
