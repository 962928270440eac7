// Checks on what an unpacker left in the work directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_services.h"

namespace qtoss {

// Two files in dir whose names are equal without case, such as MESSAGES.DAT
// and messages.dat: an unpacker on a case-sensitive host writes both, and
// the packet's reader would open one of them and never see the other.
// Returns a line naming them, or an empty text when there are none.
std::string caseTwinsIn(DosServices& dos, std::string_view dir);

}  // namespace qtoss
