// Structure check of one Ezycom board, for the maintenance tool.
// Damage: a header file that is not whole records, a text outside the text
// file, a message count above the records there are, a fast-index entry of
// the board that names no record, a fast index of part records. Warnings: a
// root file that is missing or short, a count below the messages not deleted
// (other software keeps it as it likes).
#pragma once

#include <string_view>

#include "msgbase/check_report.h"
#include "msgbase/shared_file.h"

namespace qtoss::ezy {

// location: as for EzyBase::setBasePath (board number, then the root).
// Reads the files only; messages counts the board's header records.
CheckReport checkBase(SharedFiles& files, std::string_view location);

}  // namespace qtoss::ezy
