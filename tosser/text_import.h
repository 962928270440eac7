// Text files the hub sends inside its packet, named by IMPORT= lines, are
// posted as private messages from "QTOSS" to the sysop, one per file, with
// the file name as subject, into the FILEIMPORT base (the bad base when
// there is none). Only files of the run's work directory are read, where the
// packets were unpacked: a name holding a path separator, a drive or ".." is
// refused with a log line, and a file that is not there is passed over
// without a word (in an export run none is). A message keeps the first
// textImportMaxLines lines of a file, each cut to textImportMaxLength
// characters (a cut is logged).
//
// A message that cannot be stored keeps every packet of the run in QWKPATH
// (run.tossedPackets is emptied, the outcome says why), so the file comes
// again with them.
#pragma once

#include <cstddef>
#include <string_view>

#include "msgbase/factory.h"
#include "tosser/run_state.h"

namespace qtoss {

inline constexpr std::size_t textImportMaxLines = 150;
inline constexpr std::size_t textImportMaxLength = 150;
// The shortest subject the base formats hold.
inline constexpr std::size_t textImportMaxSubject = 72;
inline constexpr std::string_view textImportFrom = "QTOSS";

void importTextFiles(RunState& run, const MsgBaseFactory& factory = createMsgBase);

}  // namespace qtoss
