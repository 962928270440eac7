// Structure check of a JAM base, for the maintenance tool. Warnings are the
// inconsistencies other software is known to leave behind (a wrong active
// count, a header that gives another number than its entry).
#pragma once

#include <string_view>

#include "msgbase/check_report.h"
#include "msgbase/shared_file.h"

namespace qtoss::jam {

// path: the base's location, as for JamBase::setBasePath (path and name
// without extension; the same first characters are used). Reads the files
// only; messages counts the index entries that hold a message.
CheckReport checkBase(SharedFiles& files, std::string_view path);

}  // namespace qtoss::jam
