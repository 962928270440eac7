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
  bool created = false;
  if (!base_->baseExists()) {
    lastOpenError_ = base_->createBase(newBaseMaxMsgs, newBaseKeepDays);
    created = true;
  }
  if (isOk(lastOpenError_)) lastOpenError_ = base_->openBase();
  // A base that does not open may be one a failed creation left unfinished:
  // createBase completes it, or says why it cannot; then one more try.
  if (!isOk(lastOpenError_) && !created) {
    lastOpenError_ = base_->createBase(newBaseMaxMsgs, newBaseKeepDays);
    if (isOk(lastOpenError_)) lastOpenError_ = base_->openBase();
  }
  if (!isOk(lastOpenError_)) {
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
