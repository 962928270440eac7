/*
 * Splits a base id by position alone: "jC:\B" gives 'J' and "C:\B".
 */
#include "msgbase/base_id.h"

#include "msgbase/text.h"

namespace qtoss {

char baseTypeLetter(std::string_view baseId) {
  return baseId.empty() ? '\0' : upperChar(baseId.front());
}

std::string baseLocation(std::string_view baseId) {
  // On an empty id substr(1) would throw std::out_of_range.
  if (baseId.size() <= 1) return {};
  return std::string(baseId.substr(1));
}

}  // namespace qtoss
