#include "msgbase/work_record.h"

#include "platform/ascii_text.h"

namespace qtoss {

void WorkRecordBase::setFrom(std::string_view name) { record_.from = cutText(name, rules_.maxName); }
void WorkRecordBase::setTo(std::string_view name) { record_.to = cutText(name, rules_.maxName); }

void WorkRecordBase::setSubject(std::string_view subject) {
  record_.subject = cutText(subject, rules_.maxSubject);
}

void WorkRecordBase::setDate(std::string_view date) { record_.date = cutText(date, rules_.maxDate); }
void WorkRecordBase::setTime(std::string_view time) { record_.time = cutText(time, rules_.maxTime); }

void WorkRecordBase::setCost(std::uint16_t cost) {
  if (rules_.keepsCost) record_.cost = cost;
}

void WorkRecordBase::setNextReply(std::int32_t msgNum) {
  if (rules_.keepsNextReply) record_.nextReply = msgNum;
}

void WorkRecordBase::setAttr(MsgAttr a, bool on) {
  if (rules_.held.has(a)) record_.attrs.set(a, on);
}

}  // namespace qtoss
