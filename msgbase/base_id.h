// Base ids: a type letter (any case; the formats and their letters are in
// format_table.h) and the base's location, whose syntax is the format's. Both
// are kept whole, however long: the host decides which paths it accepts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtoss {

// The first character upper-cased (a-z only), or '\0' for an empty id.
char baseTypeLetter(std::string_view baseId);
// Everything after the type letter.
std::string baseLocation(std::string_view baseId);

}  // namespace qtoss
