/*
 * Chooses the id to open, tries it up to twice with a time slice released after each try, and
 * reports the outcome in a BaseOpening.
 */
#include "tosser/open_base.h"

namespace qtoss {

BaseOpening openBaseWithDirs(MsgBaseHandle& handle, SharedFiles& files, std::string_view baseId,
                             std::string_view badBaseId) {
  BaseOpening result{std::string(baseId), false, DosCode::Ok};
  if (result.baseId.empty()) {
    result.baseId = std::string(badBaseId);
    result.badBase = true;
    if (result.baseId.empty()) return result;
  }
  bool open = handle.openOrCreate(result.baseId);
  files.dos().releaseTimeSlice();
  if (!open) {
    // An id without a directory, such as JGENERAL, is still tried again; makeDirPath's result is
    // dropped because the second open decides.
    if (const std::string dir = baseDirectory(result.baseId); !dir.empty()) {
      (void)files.makeDirPath(dir);
    }
    open = handle.openOrCreate(result.baseId);
    files.dos().releaseTimeSlice();
  }
  if (!open) {
    result.code = handle.lastOpenError();
    return result;
  }
  handle->setMailType(MailType::Echo);
  return result;
}

}  // namespace qtoss
