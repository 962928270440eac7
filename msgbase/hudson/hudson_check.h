// Structure check and repair of a Hudson base, for the maintenance tool and
// for an import that follows a stopped run. The whole base is checked, every
// board, whichever board the location names.
//
// Damage: a missing file, msginfo.bbs not 406 bytes, record counts that do
// not agree across the index, receiver-index and header files, an index or
// receiver-index entry that does not agree with its header, a board outside
// 1-200, a text that runs outside msgtxt.bbs or shares blocks with another
// message, and counters that do not match the headers (a highest number
// below a message's number would give that number out again). A message
// whose number is not above the one before it on its board is a warning: the
// scans pass it over.
#pragma once

#include <string_view>

#include "msgbase/check_report.h"
#include "msgbase/shared_file.h"

namespace qtoss::hudson {

// location: as for HudsonBase::setBasePath (board number, then the
// directory). Reads the files only; messages counts the messages of every
// board not marked deleted.
CheckReport checkBase(SharedFiles& files, std::string_view location);

// Under the base's lock, sets right what a writer stopped part-way leaves:
// a record cut short at the end of a file is cut off, a header appended
// without its index entries is marked deleted and given entries that say so
// (no reader could reach it; the writer's caller stores that message again),
// and the counters are counted afresh from the headers (the highest number
// never goes down). Nothing else is written and no message is removed.
RepairReport repairBase(SharedFiles& files, std::string_view location);

}  // namespace qtoss::hudson
