// CONTROL.DAT of a QWK packet, as the configuration editor reads it to learn
// the hub's conference numbers and names. A text file (CR LF or LF lines):
// lines 1-10 describe the hub and are skipped; line 11 holds the number of
// conferences minus 1; then two lines per conference, its number (the first
// integer on the line) and its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"

namespace qtoss {

inline constexpr std::size_t controlNameMax = 15;
inline constexpr std::size_t controlMaxConferences = 1024;

struct ControlConference {
  std::uint16_t number = 0;
  std::string name;  // cut to controlNameMax, not trimmed
  bool operator==(const ControlConference&) const = default;
};

struct ControlDat {
  std::uint32_t announced = 0;  // line 11 + 1, as the file gives it
  // In file order, at most controlMaxConferences; fewer than announced when
  // the file ends early.
  std::vector<ControlConference> conferences;
};

// Parses the text of a CONTROL.DAT. Never fails: what is missing is missing.
ControlDat parseControlDat(std::string_view text);

// Reads path (opened read-only, sharing allowed) and parses it. FileNotFound
// or the read's code when it cannot be read.
DosCode readControlDat(DosServices& dos, std::string_view path, ControlDat& out);

}  // namespace qtoss
