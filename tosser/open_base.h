// Opening a conference's base for the import and the export: the base is
// made when it does not exist, and when even that fails the directory its
// files belong in is made and the open tried once more.
#pragma once

#include <string>
#include <string_view>

#include "msgbase/format_table.h"
#include "msgbase/handle.h"
#include "msgbase/shared_file.h"

namespace qtoss {

struct BaseOpening {
  std::string baseId;          // the id opened or tried; empty when there was none
  bool badBase = false;        // the bad base stood in for an empty id
  DosCode code = DosCode::Ok;  // why nothing is open (Ok when open or nothing tried)
};

// Opens (creating when missing) baseId into handle, or the bad base
// (badBaseId) for an empty id; makes the base's directory (baseDirectory of
// the format table) and tries once more when the first open fails. The base
// opened is set to echomail. The handle is empty afterwards when nothing
// could be opened. Nothing is logged.
BaseOpening openBaseWithDirs(MsgBaseHandle& handle, SharedFiles& files, std::string_view baseId,
                             std::string_view badBaseId);

}  // namespace qtoss
