#include "msgbase/handle.h"

namespace qtoss {

namespace {
constexpr std::uint16_t newBaseMaxMsgs = 200;
constexpr std::uint16_t newBaseKeepDays = 10;
}  // namespace

bool MsgBaseHandle::openOrCreate(std::string_view baseId) {
  release();
  if (!factory_(baseId, files_, base_) || !base_) {
    release();
    lastOpenError_ = DosCode::InvalidFunction;
    return false;
  }
  // Whether the new base is usable is decided by opening it.
  if (!base_->baseExists()) (void)base_->createBase(newBaseMaxMsgs, newBaseKeepDays);
  lastOpenError_ = base_->openBase();
  if (lastOpenError_ != DosCode::Ok) {
    release();
    return false;
  }
  return true;
}

bool MsgBaseHandle::close() {
  if (!base_) return false;
  const bool ok = base_->closeBase() == DosCode::Ok;
  release();
  return ok;
}

}  // namespace qtoss
