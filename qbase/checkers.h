// The structure checkers of the formats, chosen by type letter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/shared_file.h"

namespace qtoss::qbase {

struct Finding {
  bool damage = false;
  std::string text;
};

struct CheckResult {
  bool available = false;  // the format has a checker
  std::uint32_t messages = 0;
  std::vector<Finding> findings;
};

CheckResult checkFormat(char letter, std::string_view location, SharedFiles& files);

}  // namespace qtoss::qbase
