// createMsgBase: the object for a base id's type letter, with its location set.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "msgbase/msgbase.h"
#include "msgbase/shared_file.h"

namespace qtoss {

// True for a letter of the format table, in any case; base is then the new
// object, or empty when the format is not built (or could not be). False
// leaves it empty.
bool createMsgBase(std::string_view baseId, SharedFiles& files, std::unique_ptr<MsgBase>& base);

using MsgBaseFactory =
    std::function<bool(std::string_view, SharedFiles&, std::unique_ptr<MsgBase>&)>;

}  // namespace qtoss
