/*
 * Picks a structure checker by base type letter and turns its report into the common CheckResult.
 */
#include "qbase/checkers.h"

#include "msgbase/jam/jam_check.h"

namespace qtoss::qbase {

namespace {

CheckResult checkJam(std::string_view location, SharedFiles& files) {
  jam::CheckReport r = jam::checkBase(files, location.substr(0, 124));
  CheckResult out;
  out.available = true;
  out.messages = r.messages;
  for (auto& f : r.findings) out.findings.push_back({f.damage, std::move(f.text)});
  return out;
}

}  // namespace

CheckResult checkFormat(char letter, std::string_view location, SharedFiles& files) {
  switch (letter) {
    case 'J':
      return checkJam(location, files);
    default:
      // A default CheckResult has available false, which tells the caller that this letter has no
      // checker.
      return {};
  }
}

}  // namespace qtoss::qbase
