#include "msgbase/factory.h"

#include "msgbase/base_id.h"
#include "msgbase/jam/jam_base.h"

namespace qtoss {

namespace {

// Each format's constructor, as the format lands; unbuilt ones stay empty.
std::unique_ptr<MsgBase> buildFormat(char letter, SharedFiles& files) {
  switch (letter) {
    case 'J':
      return std::make_unique<jam::JamBase>(files);
    default:
      return nullptr;
  }
}

}  // namespace

bool createMsgBase(std::string_view baseId, SharedFiles& files, std::unique_ptr<MsgBase>& base) {
  base.reset();
  const char letter = baseTypeLetter(baseId);
  if (!isKnownBaseType(letter)) return false;
  base = buildFormat(letter, files);
  if (base) base->setBasePath(baseLocation(baseId));
  return true;
}

}  // namespace qtoss
