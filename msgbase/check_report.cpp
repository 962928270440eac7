/*
 * Tells damage from mere warnings; an empty report is not damaged.
 */
#include "msgbase/check_report.h"

#include <algorithm>

namespace qtoss {

bool CheckReport::damaged() const {
  return std::any_of(findings.begin(), findings.end(), [](const CheckFinding& f) { return f.damage; });
}

}  // namespace qtoss
