// Structure check of a Fido *.MSG directory, for the maintenance tool.
// Damage: a numbered file outside 1-31999 (no reader here sees it), two
// files for one number, a file shorter than its header, a name, subject or
// date field without its NUL, a text without its final NUL. Warnings: a
// *.MSG name that is no number, and a file a writer stopped before storing
// it (eight hexadecimal digits, no extension).
#pragma once

#include <string_view>

#include "msgbase/check_report.h"
#include "msgbase/shared_file.h"

namespace qtoss::fido {

// location: the base directory. Reads the files only; messages counts the
// files of the numbers a base reads.
CheckReport checkBase(SharedFiles& files, std::string_view location);

}  // namespace qtoss::fido
