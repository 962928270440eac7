/*
 * Finds the base id's format in the table, builds its object and hands that the location part of
 * the id.
 */
#include "msgbase/factory.h"

#include "msgbase/base_id.h"
#include "msgbase/format_table.h"

namespace qtoss {

bool createMsgBase(std::string_view baseId, SharedFiles& files, std::unique_ptr<MsgBase>& base) {
  base.reset();
  const BaseFormat* format = baseFormatOf(baseId);
  if (!format) return false;
  if (format->build) base = format->build(files);
  if (base) base->setBasePath(baseLocation(baseId));
  return true;
}

}  // namespace qtoss
