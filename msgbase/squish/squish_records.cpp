/*
 * Turns the base's records into their little-endian bytes and back, one field at a time in file
 * order. Each encode and its decode must list the same fields in the same order, as nothing but
 * the order fixes the offsets. The name hash, the date conversion and the header's text date are
 * computed here too.
 */
#include "msgbase/squish/squish_records.h"

#include "msgbase/text.h"

namespace qtoss::squish {

namespace {

// 256 - 132 = 124 bytes, written as zeros to fill a new base header.
constexpr std::size_t baseHeaderReserved = baseHeaderSize - baseHeaderFields;
// Texts read back end at their first NUL or one short of their field.
constexpr std::size_t readName = nameField - 1;
constexpr std::size_t readSubject = subjectField;

}  // namespace

void encode(const BaseHeader& h, ByteWriter& out) {
  out.le16(h.headerLength);  // 0
  out.le16(h.reserved);      // 2
  out.le32(h.msgCount);      // 4
  out.le32(h.highMsg);       // 8
  out.le32(h.skipMsgs);      // 12
  out.le32(h.highWater);     // 16
  out.le32(h.nextUmsgId);    // 20
  // Cut to 77 bytes, which leaves room for a closing NUL in the 80-byte field.
  out.fixedText(std::string_view(h.baseName).substr(0, std::min(h.baseName.size(), maxBaseName)),
                baseNameField);  // 24
  out.le32(h.firstFrame);        // 104
  out.le32(h.lastFrame);         // 108
  out.le32(h.firstFreeFrame);    // 112
  out.le32(h.lastFreeFrame);     // 116
  out.le32(h.endOfData);         // 120
  out.le32(h.maxMsgs);           // 124
  out.le16(h.keepDays);          // 128
  out.le16(h.frameHeaderSize);   // 130
  out.zeros(baseHeaderReserved); // 132
}

bool decode(ByteReader& in, BaseHeader& h) {
  h.headerLength = in.le16();
  h.reserved = in.le16();
  h.msgCount = in.le32();
  h.highMsg = in.le32();
  h.skipMsgs = in.le32();
  h.highWater = in.le32();
  h.nextUmsgId = in.le32();
  h.baseName = in.fixedText(baseNameField);
  h.firstFrame = in.le32();
  h.lastFrame = in.le32();
  h.firstFreeFrame = in.le32();
  h.lastFreeFrame = in.le32();
  h.endOfData = in.le32();
  h.maxMsgs = in.le32();
  h.keepDays = in.le16();
  h.frameHeaderSize = in.le16();
  // Checked once, after all fields. On false, h may already be partly overwritten, so callers must
  // not use it.
  return in.ok();
}

void encode(const FrameHeader& h, ByteWriter& out) {
  out.le32(h.id);             // 0
  out.le32(h.nextFrame);      // 4
  out.le32(h.prevFrame);      // 8
  out.le32(h.frameLength);    // 12
  out.le32(h.msgLength);      // 16
  out.le32(h.controlLength);  // 20
  out.le16(h.frameType);      // 24
  out.le16(h.reserved);       // 26
}

// Accepts any id and type; judging them is left to the caller.
bool decode(ByteReader& in, FrameHeader& h) {
  h.id = in.le32();
  h.nextFrame = in.le32();
  h.prevFrame = in.le32();
  h.frameLength = in.le32();
  h.msgLength = in.le32();
  h.controlLength = in.le32();
  h.frameType = in.le16();
  h.reserved = in.le16();
  return in.ok();
}

void encode(const MsgHeader& h, ByteWriter& out) {
  out.le32(h.attributes);                 // 0
  out.fixedText(h.fromName, nameField);   // 4
  out.fixedText(h.toName, nameField);     // 40
  out.fixedText(h.subject, subjectField); // 76
  for (std::uint16_t w : h.orig) out.le16(w);  // 148
  for (std::uint16_t w : h.dest) out.le16(w);  // 156
  out.le32(h.dateWritten);                // 164
  out.le32(h.dateArrived);                // 168
  out.le16(h.utcOffset);                  // 172
  // Offset 174 is not a multiple of four, so a plain struct would get padding here; that is one
  // reason not to copy structs to the file.
  out.le32(h.replyTo);                    // 174
  for (std::uint32_t r : h.replies) out.le32(r);  // 178
  out.fixedText(h.ftsDate, ftsDateField); // 218
}

bool decode(ByteReader& in, MsgHeader& h) {
  h.attributes = in.le32();
  h.fromName = in.fixedText(nameField).substr(0, readName);
  h.toName = in.fixedText(nameField).substr(0, readName);
  h.subject = in.fixedText(subjectField).substr(0, readSubject);
  for (std::uint16_t& w : h.orig) w = in.le16();
  for (std::uint16_t& w : h.dest) w = in.le16();
  h.dateWritten = in.le32();
  h.dateArrived = in.le32();
  h.utcOffset = in.le16();
  h.replyTo = in.le32();
  for (std::uint32_t& r : h.replies) r = in.le32();
  h.ftsDate = in.fixedText(ftsDateField);
  return in.ok();
}

void encode(const IndexEntry& e, ByteWriter& out) {
  out.le32(e.frameOffset);  // 0
  out.le32(e.umsgId);       // 4
  out.le32(e.nameHash);     // 8
}

bool decode(ByteReader& in, IndexEntry& e) {
  e.frameOffset = in.le32();
  e.umsgId = in.le32();
  e.nameHash = in.le32();
  return in.ok();
}

// "Joe" gives 0x6A, then 0x6A0 + 0x6F = 0x70F, then 0x70F0 + 0x65 = 0x7155. Upper and lower case
// hash alike, and an empty text gives 0.
std::uint32_t squishHash(std::string_view text) {
  std::uint32_t h = 0;
  for (char c : text) {
    h = (h << 4) + static_cast<std::uint8_t>(lowerChar(c));
    const std::uint32_t g = h & 0xF0000000u;
    // Copies the top four bits into bits 4 to 7 before the next shift pushes them out: 0x12345600
    // becomes 0x12345610.
    if (g != 0) h |= (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

// 1 February 2024, 10:00 is 0x58415000 packed and 0x50005841 stored; written little-endian, the
// date word then comes first.
std::uint32_t toStoredDate(std::uint32_t dosPacked) {
  return (dosPacked >> 16) | (dosPacked << 16);
}

// Swapping the halves twice restores the value, so one function serves both ways.
std::uint32_t fromStoredDate(std::uint32_t stored) { return toStoredDate(stored); }

std::string ftsDateText(const DateTimeRec& dt, std::string_view time) {
  // Seconds are dropped: "10:00:37" ends as "10:00:00". With a five-character time the text has 19
  // characters, which with its NUL fills the 20-byte field.
  return formatDateTime(dt, "DD NNN YY  ") + std::string(time.substr(0, 5)) + ":00";
}

}  // namespace qtoss::squish
