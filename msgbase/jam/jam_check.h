// Structure check and repair of a JAM base, for the maintenance tool.
// Warnings are the inconsistencies other software is known to leave behind
// (a header that gives another number than its entry, bytes between headers
// the walk cannot follow); a wrong active count and a header that holds a
// message no index entry reaches are damage.
#pragma once

#include <string_view>

#include "msgbase/check_report.h"
#include "msgbase/shared_file.h"

namespace qtoss::jam {

// path: the base's location, as for JamBase::setBasePath (path and name
// without extension; the same first characters are used). Reads the files
// only; messages counts the index entries that hold a message.
CheckReport checkBase(SharedFiles& files, std::string_view path);

// Under the base's lock, sets right what the check finds and can be known
// from the files: the active count from the index and headers, and a header
// no index entry reaches (left by a writer stopped between the two) marked
// deleted, which is what every reader takes it for already. Nothing else is
// written and no message is removed; the modification counter goes up when
// anything changed.
RepairReport repairBase(SharedFiles& files, std::string_view location);

}  // namespace qtoss::jam
