// MsgBaseHandle: holds at most one open base and owns it.
#pragma once

#include <memory>
#include <string_view>

#include "msgbase/factory.h"

namespace qtoss {

class MsgBaseHandle {
 public:
  explicit MsgBaseHandle(SharedFiles& files, MsgBaseFactory factory = createMsgBase)
      : files_(files), factory_(std::move(factory)) {}
  ~MsgBaseHandle() { close(); }
  MsgBaseHandle(const MsgBaseHandle&) = delete;
  MsgBaseHandle& operator=(const MsgBaseHandle&) = delete;

  // Builds the base, creates it (200 messages, 10 days) when it does not
  // exist, and opens it; a base that does not open is handed to createBase
  // once, which completes what a failed creation left, and opened again.
  // False leaves the handle empty.
  bool openOrCreate(std::string_view baseId);
  // Why the last openOrCreate failed: the creation's or the open's code, or
  // InvalidFunction when no object could be built for the id. Ok after a
  // success.
  DosCode lastOpenError() const { return lastOpenError_; }
  // closeBase and release; true when the base closed without error.
  bool close();
  // Destroys the held base without closing it.
  void release() { base_.reset(); }

  bool empty() const { return !base_; }
  MsgBase& base() { return *base_; }
  MsgBase* operator->() { return base_.get(); }

 private:
  SharedFiles& files_;
  MsgBaseFactory factory_;
  std::unique_ptr<MsgBase> base_;
  DosCode lastOpenError_ = DosCode::Ok;
};

}  // namespace qtoss
