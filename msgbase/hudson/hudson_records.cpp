/*
 * Turns the records of a Hudson base into their fixed-size byte form and back. Each encode and
 * decode pair goes through the fields in the same order, and that order alone puts a field at its
 * offset, so a change to one side must be made to the other. Short input is noticed once, by the
 * reader's state after the last field; when decode returns false, the record may be partly filled
 * and must not be used.
 */
#include "msgbase/hudson/hudson_records.h"

#include <algorithm>

namespace qtoss::hudson {

// Three words and 200 board counts make 2 * 203 = 406 bytes; the count of board 3 lands at 6 + 2 *
// 2 = 10.
void encode(const HudsonMsgInfo& r, ByteWriter& out) {
  out.le16(r.lowestNum);                          // 0
  out.le16(r.highestNum);                         // 2
  out.le16(r.totalActive);                        // 4
  for (std::uint16_t n : r.activePerBoard) out.le16(n);  // 6
}

bool decode(ByteReader& in, HudsonMsgInfo& r) {
  r.lowestNum = in.le16();
  r.highestNum = in.le16();
  r.totalActive = in.le16();
  for (std::uint16_t& n : r.activePerBoard) n = in.le16();
  return in.ok();
}

void encode(const HudsonIdxEntry& r, ByteWriter& out) {
  out.le16(r.msgNumber);  // 0
  out.u8(r.boardNum);     // 2
}

bool decode(ByteReader& in, HudsonIdxEntry& r) {
  r.msgNumber = in.le16();
  r.boardNum = in.u8();
  return in.ok();
}

// A length byte and 35 characters, 36 bytes whatever the name's length; a longer name is cut.
void encode(const HudsonToIdxEntry& r, ByteWriter& out) { out.pascalText(r.name, maxName); }

bool decode(ByteReader& in, HudsonToIdxEntry& r) {
  r.name = in.pascalText(maxName);
  return in.ok();
}

// The numbers fill 27 bytes; the texts, each with its length byte, add 6 + 9 + 36 + 36 + 73, which
// makes 187.
void encode(const HudsonMsgHeader& r, ByteWriter& out) {
  out.le16(r.msgNumber);                  // 0
  out.le16(r.replyToNum);                 // 2
  out.le16(r.firstReplyNum);              // 4
  out.le16(r.readCount);                  // 6
  out.le16(r.firstBlock);                 // 8
  out.le16(r.blockCount);                 // 10
  out.le16(r.destNet);                    // 12
  out.le16(r.destNode);                   // 14
  out.le16(r.origNet);                    // 16
  out.le16(r.origNode);                   // 18
  out.u8(r.destZone);                     // 20
  out.u8(r.origZone);                     // 21
  out.le16(r.cost);                       // 22
  out.u8(r.msgFlags);                     // 24
  out.u8(r.netFlags);                     // 25
  out.u8(r.boardNum);                     // 26
  out.pascalText(r.timeText, timeLength);  // 27
  out.pascalText(r.dateText, dateLength);  // 33
  out.pascalText(r.toName, maxName);       // 42
  out.pascalText(r.fromName, maxName);     // 78
  out.pascalText(r.subject, maxSubject);   // 114
}

bool decode(ByteReader& in, HudsonMsgHeader& r) {
  r.msgNumber = in.le16();
  r.replyToNum = in.le16();
  r.firstReplyNum = in.le16();
  r.readCount = in.le16();
  r.firstBlock = in.le16();
  r.blockCount = in.le16();
  r.destNet = in.le16();
  r.destNode = in.le16();
  r.origNet = in.le16();
  r.origNode = in.le16();
  r.destZone = in.u8();
  r.origZone = in.u8();
  r.cost = in.le16();
  r.msgFlags = in.u8();
  r.netFlags = in.u8();
  r.boardNum = in.u8();
  r.timeText = in.pascalText(timeLength);
  r.dateText = in.pascalText(dateLength);
  r.toName = in.pascalText(maxName);
  r.fromName = in.pascalText(maxName);
  r.subject = in.pascalText(maxSubject);
  return in.ok();
}

void encode(const HudsonLastRead& r, ByteWriter& out) {
  for (std::uint16_t n : r.lastRead) out.le16(n);
}

bool decode(ByteReader& in, HudsonLastRead& r) {
  for (std::uint16_t& n : r.lastRead) n = in.le16();
  return in.ok();
}

void encodeBlock(std::string_view chars, ByteWriter& out) { out.pascalText(chars, blockChars); }

std::string decodeBlock(std::span<const std::uint8_t> block) {
  // Without this, the length byte would be read from nothing.
  if (block.empty()) return {};
  // A length byte never reaches past the block: one saying 200 in a 10-byte block yields 9
  // characters.
  const std::size_t len = std::min<std::size_t>(block[0], block.size() - 1);
  return asText(block.subspan(1, len));
}

}  // namespace qtoss::hudson
