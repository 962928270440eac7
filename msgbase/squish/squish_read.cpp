// SquishBase: the work record and the message header, reading a message's
// header and its text.
#include <algorithm>

#include "msgbase/dates.h"
#include "msgbase/squish/squish_base.h"

namespace qtoss::squish {

namespace {

// The attributes and their bits. The echomail "scanned" bit is the other
// way round: a message is pending until it is set.
struct AttrBit {
  MsgAttr attr;
  std::uint32_t bit;
};
// Both directions of the conversion run over this table, so an attribute added here is read and
// written alike. EchoPending is missing because its bit is inverted; each direction handles it
// separately.
constexpr AttrBit attrBits[] = {
    {MsgAttr::Private, attr::privateMsg},
    {MsgAttr::Crash, attr::crash},
    {MsgAttr::Received, attr::received},
    {MsgAttr::Sent, attr::sent},
    {MsgAttr::FileAttach, attr::fileAttach},
    {MsgAttr::KillSent, attr::killSent},
    {MsgAttr::Local, attr::local},
    {MsgAttr::FileRequest, attr::fileRequest},
    {MsgAttr::ReceiptRequest, attr::receiptRequest},
    {MsgAttr::IsReceipt, attr::isReceipt},
    {MsgAttr::AuditRequest, attr::auditRequest},
};

FidoAddress toAddress(const std::uint16_t (&w)[4]) { return {w[0], w[1], w[2], w[3]}; }

void fromAddress(const FidoAddress& a, std::uint16_t (&w)[4]) {
  w[0] = a.zone;
  w[1] = a.net;
  w[2] = a.node;
  w[3] = a.point;
}

}  // namespace

// Rebuilds the whole record from msg_ and currentUmsgId_, so both must be set before the call.
// With an empty msg_ it gives an empty record.
void SquishBase::headerToRecord() {
  record_ = WorkRecord{};
  record_.from = msg_.fromName;
  record_.to = msg_.toName;
  record_.subject = msg_.subject;
  const std::uint32_t written = fromStoredDate(msg_.dateWritten);
  record_.date = dosDateText(written);
  record_.time = dosTimeText(written);
  record_.orig = toAddress(msg_.orig);
  record_.dest = toAddress(msg_.dest);
  record_.replyTo = static_cast<std::int32_t>(msg_.replyTo);
  // The record has room for one reply; the other nine links stay in msg_ only.
  record_.firstReply = static_cast<std::int32_t>(msg_.replies[0]);
  record_.msgNum = static_cast<std::int32_t>(currentUmsgId_);
  for (const AttrBit& a : attrBits) record_.attrs.set(a.attr, (msg_.attributes & a.bit) != 0);
  record_.attrs.set(MsgAttr::EchoPending, (msg_.attributes & attr::scanned) == 0);
}

// Bits the record does not know stay as they were read.
void SquishBase::recordToHeader(MsgHeader& h) const {
  h.fromName = record_.from;
  h.toName = record_.to;
  h.subject = record_.subject;
  fromAddress(record_.orig, h.orig);
  fromAddress(record_.dest, h.dest);
  h.replyTo = static_cast<std::uint32_t>(record_.replyTo);
  h.replies[0] = static_cast<std::uint32_t>(record_.firstReply);
  // Each known bit is cleared and then set from the record. For example, 0x0121 with only Private
  // set in the record becomes 0x0021: Local goes, and 0x0020, which is not in the table, stays.
  for (const AttrBit& a : attrBits) {
    h.attributes &= ~a.bit;
    if (record_.attrs.has(a.attr)) h.attributes |= a.bit;
  }
  h.attributes &= ~attr::scanned;
  if (!record_.attrs.has(MsgAttr::EchoPending)) h.attributes |= attr::scanned;
}

void SquishBase::startNewMessage() {
  msg_ = MsgHeader{};
  frame_ = FrameHeader{};
  // A default FrameHeader carries the valid frameId; zero marks that no frame has been read.
  frame_.id = 0;
  text_.clear();
  textPos_ = 0;
  record_ = WorkRecord{};
  // A new message has not been sent out as echomail.
  record_.attrs.set(MsgAttr::EchoPending, true);
}

// Loads the message at position_ into frame_, msg_ and record_. currentOffset_ stays 0 unless
// every step succeeds, and startText takes 0 as "no message".
void SquishBase::readHeader() {
  lastError_ = DosCode::Ok;
  lineWrapped_ = false;
  currentOffset_ = 0;
  currentUmsgId_ = 0;
  msg_ = MsgHeader{};
  if (!isOpen() || position_ < 1 || position_ > count()) {
    headerToRecord();
    lastError_ = noMessage;
    return;
  }
  const IndexEntry& e = index_[static_cast<std::size_t>(position_ - 1)];
  currentUmsgId_ = e.umsgId;
  DosCode code = readFrame(e.frameOffset, frame_, messageFrame);
  // startText subtracts the 238 header bytes from this unsigned length, so a smaller one must not
  // pass.
  if (isOk(code) && frame_.msgLength < msgHeaderSize) code = damaged;
  if (isOk(code)) {
    Bytes raw(msgHeaderSize);
    std::size_t got = 0;
    code = readAt(*dat_, e.frameOffset + frameSize_, raw, got);
    ByteReader in(std::span<const std::uint8_t>(raw.data(), got));
    // A read cut short by the end of the file gives fewer than 238 bytes, and decode then fails.
    if (isOk(code) && !decode(in, msg_)) code = damaged;
  }
  if (isOk(code)) {
    currentOffset_ = e.frameOffset;
  } else {
    // Drops fields that a failed decode may have half filled, so the record comes out empty apart
    // from the id.
    msg_ = MsgHeader{};
    lastError_ = code;
  }
  headerToRecord();
}

// Needs a readHeader before it. The whole text is loaded at once, and readChar then works from
// memory.
void SquishBase::startText() {
  lineWrapped_ = false;
  text_.clear();
  textPos_ = 0;
  endOfText_ = false;
  if (currentOffset_ == 0 || !isOpen()) return;
  // readHeader has checked that the frame lies inside the file.
  const std::uint32_t length = frame_.msgLength - static_cast<std::uint32_t>(msgHeaderSize);
  Bytes raw(length);
  std::size_t got = 0;
  const DosCode code =
      readAt(*dat_, currentOffset_ + frameSize_ + static_cast<std::uint32_t>(msgHeaderSize), raw,
             got);
  if (!isOk(code) || got < length) {
    lastError_ = isOk(code) ? damaged : code;
    return;
  }
  // The control information of other software is not part of the text.
  const std::size_t skip = std::min<std::size_t>(frame_.controlLength, got);
  // A controlLength larger than what was read is held to got, which leaves an empty text.
  text_.assign(reinterpret_cast<const char*>(raw.data()) + skip, got - skip);
}

// The end shows only on the read after the last character: for "ab" the calls give a, b, then NUL
// with endOfText_ set. A NUL inside the text also ends it, and the position does not move past it.
char SquishBase::readChar() {
  if (textPos_ < 0 || static_cast<std::size_t>(textPos_) >= text_.size() ||
      text_[static_cast<std::size_t>(textPos_)] == '\0') {
    endOfText_ = true;
    return '\0';
  }
  return text_[static_cast<std::size_t>(textPos_++)];
}

// Takes any value; readChar treats a negative position or one past the text as the end.
void SquishBase::setTextPos(std::int32_t pos) {
  textPos_ = pos;
  endOfText_ = false;
}

}  // namespace qtoss::squish
