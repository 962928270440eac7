#include "tosser/open_base.h"

#include "msgbase/base_id.h"

namespace qtoss {

namespace {

constexpr std::size_t hudsonBoardDigits = 3;

}  // namespace

std::string baseDirectory(std::string_view baseId) {
  std::string location = baseLocation(baseId);
  switch (baseTypeLetter(baseId)) {
    case 'H':
      location = location.size() > hudsonBoardDigits ? location.substr(hudsonBoardDigits)
                                                      : std::string();
      break;
    case 'J':
    case 'S': {
      const std::size_t sep = location.find_last_of("\\/");
      location = sep == std::string::npos ? std::string() : location.substr(0, sep);
      break;
    }
    default:
      break;
  }
  return location;
}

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
