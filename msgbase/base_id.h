// Base ids: a type letter (any case; the formats and their letters are in
// format_table.h) and the base's location, whose syntax is the format's. At
// most 255 characters; the location is characters 2 to 129.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtoss {

inline constexpr std::size_t maxBaseIdLength = 255;
inline constexpr std::size_t maxBaseLocationLength = 128;

// The first character upper-cased (a-z only), or '\0' for an empty id.
char baseTypeLetter(std::string_view baseId);
// Characters 2 to 129 of the id (fewer when it is shorter).
std::string baseLocation(std::string_view baseId);

}  // namespace qtoss
