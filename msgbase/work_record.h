// The message work record every format keeps, and WorkRecordBase, which
// serves the interface's setters and getters from it. A format derives from
// WorkRecordBase, names its limits and the attributes it can hold, and maps
// the record to and from its own header when it reads and writes messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "msgbase/fido_address.h"
#include "msgbase/msgbase.h"

namespace qtoss {

// The attributes reachable through the interface, whatever bits a format
// gives them.
enum class MsgAttr : std::uint8_t {
  Local, Received, Private, Crash, KillSent, Sent, FileAttach, ReceiptRequest, AuditRequest,
  IsReceipt, FileRequest, Deleted, EchoPending
};

class AttrSet {
 public:
  constexpr AttrSet() = default;
  constexpr AttrSet(std::initializer_list<MsgAttr> attrs) {
    for (MsgAttr a : attrs) set(a, true);
  }
  constexpr bool has(MsgAttr a) const { return (bits_ & bit(a)) != 0; }
  constexpr void set(MsgAttr a, bool on) {
    bits_ = static_cast<std::uint16_t>(on ? bits_ | bit(a) : bits_ & ~bit(a));
  }
  constexpr bool operator==(const AttrSet&) const = default;

 private:
  static constexpr std::uint16_t bit(MsgAttr a) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(a));
  }
  std::uint16_t bits_ = 0;
};

// One message's header fields. Texts are already cut to the format's limits.
struct WorkRecord {
  std::string from, to, subject;
  std::string date;  // "MM-DD-YY"
  std::string time;  // "HH:MM"
  FidoAddress orig, dest;
  std::uint16_t cost = 0;
  std::int32_t replyTo = 0, firstReply = 0, nextReply = 0;
  std::int32_t msgNum = 0;  // of the message the record describes
  AttrSet attrs;
};

// What a format keeps of the record.
struct RecordRules {
  std::size_t maxName = 0;     // from and to
  std::size_t maxSubject = 0;
  std::size_t maxDate = 8;
  std::size_t maxTime = 5;
  AttrSet held;      // attributes it stores; setting any other one does nothing
  AttrSet alwaysOn;  // attributes that read as set whatever is stored
  bool keepsCost = false;
  bool keepsNextReply = false;
};

class WorkRecordBase : public MsgBase {
 public:
  explicit WorkRecordBase(const RecordRules& rules) : rules_(rules) {}

  void setDestAddress(const FidoAddress& addr) override { record_.dest = addr; }
  void setOrigAddress(const FidoAddress& addr) override { record_.orig = addr; }
  void setFrom(std::string_view name) override;
  void setTo(std::string_view name) override;
  void setSubject(std::string_view subject) override;
  void setCost(std::uint16_t cost) override;
  void setReplyTo(std::int32_t msgNum) override { record_.replyTo = msgNum; }
  void setFirstReply(std::int32_t msgNum) override { record_.firstReply = msgNum; }
  void setDate(std::string_view date) override;
  void setTime(std::string_view time) override;
  void setLocal(bool on) override { setAttr(MsgAttr::Local, on); }
  void setReceived(bool on) override { setAttr(MsgAttr::Received, on); }
  void setPrivate(bool on) override { setAttr(MsgAttr::Private, on); }
  void setCrash(bool on) override { setAttr(MsgAttr::Crash, on); }
  void setKillSent(bool on) override { setAttr(MsgAttr::KillSent, on); }
  void setSent(bool on) override { setAttr(MsgAttr::Sent, on); }
  void setFileAttach(bool on) override { setAttr(MsgAttr::FileAttach, on); }
  void setReceiptRequest(bool on) override { setAttr(MsgAttr::ReceiptRequest, on); }
  void setAuditRequest(bool on) override { setAttr(MsgAttr::AuditRequest, on); }
  void setIsReceipt(bool on) override { setAttr(MsgAttr::IsReceipt, on); }
  void setFileRequest(bool on) override { setAttr(MsgAttr::FileRequest, on); }
  std::string getFrom() override { return record_.from; }
  std::string getTo() override { return record_.to; }
  std::string getSubject() override { return record_.subject; }
  std::uint16_t getCost() override { return record_.cost; }
  std::string getDate() override { return record_.date; }
  std::string getTime() override { return record_.time; }
  std::int32_t getReplyTo() override { return record_.replyTo; }
  std::int32_t getFirstReply() override { return record_.firstReply; }
  std::int32_t getNextReply() override { return record_.nextReply; }
  void setNextReply(std::int32_t msgNum) override;
  std::int32_t getMsgNum() override { return record_.msgNum; }
  void getOrigAddress(FidoAddress& addr) override { addr = record_.orig; }
  void getDestAddress(FidoAddress& addr) override { addr = record_.dest; }
  bool isLocal() override { return hasAttr(MsgAttr::Local); }
  bool isCrash() override { return hasAttr(MsgAttr::Crash); }
  bool isKillSent() override { return hasAttr(MsgAttr::KillSent); }
  bool isSent() override { return hasAttr(MsgAttr::Sent); }
  bool isFileAttach() override { return hasAttr(MsgAttr::FileAttach); }
  bool isReceiptRequest() override { return hasAttr(MsgAttr::ReceiptRequest); }
  bool isAuditRequest() override { return hasAttr(MsgAttr::AuditRequest); }
  bool isReceipt() override { return hasAttr(MsgAttr::IsReceipt); }
  bool isFileRequest() override { return hasAttr(MsgAttr::FileRequest); }
  bool isReceived() override { return hasAttr(MsgAttr::Received); }
  bool isPrivate() override { return hasAttr(MsgAttr::Private); }
  bool isDeleted() override { return hasAttr(MsgAttr::Deleted); }
  bool isEchoPending() override { return hasAttr(MsgAttr::EchoPending); }
  void setMailType(MailType kind) override { mailType_ = kind; }
  void setEchoPending(bool on) override { setAttr(MsgAttr::EchoPending, on); }

 protected:
  // Held attributes only; Deleted too, which has no setter of its own.
  void setAttr(MsgAttr a, bool on);
  bool hasAttr(MsgAttr a) const { return rules_.alwaysOn.has(a) || record_.attrs.has(a); }
  MailType mailType() const { return mailType_; }

  WorkRecord record_;

 private:
  RecordRules rules_;
  MailType mailType_ = MailType::Local;  // outlives startNewMessage
};

}  // namespace qtoss
