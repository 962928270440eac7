/*
 * Turns the JAM records into their little-endian disk bytes and back. Each encode and decode pair
 * handles the fields in the same order, so a change to one side must be made to the other, and the
 * offsets noted beside the writes must keep matching the format. Decoding reads straight through
 * and asks the reader once at the end whether the input sufficed. The subfield builder and the
 * name checksum serve the code that writes messages.
 */
#include "msgbase/jam/jam_records.h"

#include "msgbase/crc32.h"
#include "msgbase/text.h"

namespace qtoss::jam {

namespace {

// The explicit length keeps the zero byte, which a view made from the bare literal would drop.
constexpr std::string_view signature{"JAM\0", 4};

bool readSignature(ByteReader& in) {
  auto sig = in.bytes(signature.size());
  return in.ok() && asText(sig) == signature;
}

}  // namespace

void encode(const BaseHeader& h, ByteWriter& out) {
  out.text(signature);       // 0
  out.le32(h.created);       // 4
  out.le32(h.modCounter);    // 8
  out.le32(h.activeMsgs);    // 12
  out.le32(h.passwordCrc);   // 16
  out.le32(h.baseMsgNum);    // 20
  // The fields end at 24, and 1000 more bytes fill the header to baseHeaderSize.
  out.zeros(1000);           // 24
}

bool decode(ByteReader& in, BaseHeader& h) {
  if (!readSignature(in)) return false;
  h.created = in.le32();
  h.modCounter = in.le32();
  h.activeMsgs = in.le32();
  h.passwordCrc = in.le32();
  h.baseMsgNum = in.le32();
  // Skipped rather than ignored, so that a header cut inside the reserved part fails too.
  in.skip(1000);
  return in.ok();
}

void encode(const MsgHeader& h, ByteWriter& out) {
  out.text(signature);        // 0
  out.le16(h.revision);       // 4
  out.le16(h.reserved);       // 6
  out.le32(h.subfieldLen);    // 8
  out.le32(h.timesRead);      // 12
  out.le32(h.msgIdCrc);       // 16
  out.le32(h.replyCrc);       // 20
  out.le32(h.replyTo);        // 24
  out.le32(h.firstReply);     // 28
  out.le32(h.nextReply);      // 32
  out.le32(h.dateWritten);    // 36
  out.le32(h.dateReceived);   // 40
  out.le32(h.dateProcessed);  // 44
  out.le32(h.msgNum);         // 48
  out.le32(h.attribute);      // 52
  out.le32(h.attribute2);     // 56
  out.le32(h.textOffset);     // 60
  out.le32(h.textLen);        // 64
  out.le32(h.passwordCrc);    // 68
  out.le32(h.cost);           // 72
}

bool decode(ByteReader& in, MsgHeader& h) {
  // A wrong signature leaves h untouched, but a short input may leave it partly filled, so use h
  // only after true.
  if (!readSignature(in)) return false;
  h.revision = in.le16();
  h.reserved = in.le16();
  h.subfieldLen = in.le32();
  h.timesRead = in.le32();
  h.msgIdCrc = in.le32();
  h.replyCrc = in.le32();
  h.replyTo = in.le32();
  h.firstReply = in.le32();
  h.nextReply = in.le32();
  h.dateWritten = in.le32();
  h.dateReceived = in.le32();
  h.dateProcessed = in.le32();
  h.msgNum = in.le32();
  h.attribute = in.le32();
  h.attribute2 = in.le32();
  h.textOffset = in.le32();
  h.textLen = in.le32();
  h.passwordCrc = in.le32();
  h.cost = in.le32();
  return in.ok();
}

void encode(const SubfieldHeader& h, ByteWriter& out) {
  out.le16(h.kind);      // 0
  out.le16(h.kindHigh);  // 2
  out.le32(h.dataLen);   // 4
}

bool decode(ByteReader& in, SubfieldHeader& h) {
  h.kind = in.le16();
  h.kindHigh = in.le16();
  h.dataLen = in.le32();
  return in.ok();
}

void encode(const IndexEntry& e, ByteWriter& out) {
  out.le32(e.receiverCrc);   // 0
  out.le32(e.headerOffset);  // 4
}

bool decode(ByteReader& in, IndexEntry& e) {
  e.receiverCrc = in.le32();
  e.headerOffset = in.le32();
  return in.ok();
}

void encode(const LastRead& r, ByteWriter& out) {
  out.le32(r.userCrc);      // 0
  out.le32(r.userId);       // 4
  out.le32(r.lastReadMsg);  // 8
  out.le32(r.highReadMsg);  // 12
}

bool decode(ByteReader& in, LastRead& r) {
  r.userCrc = in.le32();
  r.userId = in.le32();
  r.lastReadMsg = in.le32();
  r.highReadMsg = in.le32();
  return in.ok();
}

void appendSubfield(std::uint16_t kind, std::string_view data, Bytes& out) {
  ByteWriter w(out);
  // dataLen counts the data without this 8-byte header: "All" stores 3 and adds 11 bytes. The area
  // limit is the caller's to check, as addSubfield does.
  encode(SubfieldHeader{kind, 0, static_cast<std::uint32_t>(data.size())}, w);
  w.text(data);
}

std::uint32_t jamCrc(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFF;
  // The cast to unsigned keeps bytes above 0x7F from being sign-extended on their way into the CRC
  // step.
  for (char c : text) crc = crc32Update(static_cast<std::uint8_t>(lowerChar(c)), crc);
  return crc;
}

}  // namespace qtoss::jam
