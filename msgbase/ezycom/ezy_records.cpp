/*
 * Turns message headers and fast-index entries into their fixed byte layout and back, and works
 * out a board's file names from its location. encode and decode carry no positions of their own:
 * both walk the fields in the same order, so a field moved or resized in one must change in the
 * other, or the fields after it shift.
 */
#include "msgbase/ezycom/ezy_records.h"

#include "msgbase/crc32.h"
#include "msgbase/text.h"

namespace qtoss::ezy {

namespace {

void encodeAddress(const FidoAddress& a, ByteWriter& out) {
  out.le16(a.zone);
  out.le16(a.net);
  out.le16(a.node);
  out.le16(a.point);
}

FidoAddress decodeAddress(ByteReader& in) {
  FidoAddress a;
  a.zone = in.le16();
  a.net = in.le16();
  a.node = in.le16();
  a.point = in.le16();
  return a;
}

}  // namespace

void encode(const Header& h, ByteWriter& out) {
  out.le16(h.replyTo);              // 0
  out.le16(h.seeAlso);              // 2
  out.le32(h.textOffset);           // 4
  out.le32(h.textLength);           // 8
  encodeAddress(h.dest, out);       // 12
  encodeAddress(h.orig, out);       // 20
  out.le16(h.cost);                 // 28
  out.u8(h.msgAttr);                // 30
  out.u8(h.netAttr);                // 31
  out.u8(h.extraAttr);              // 32
  out.le32(h.posted);               // 33
  out.le32(h.received);             // 37
  // A text field takes its length byte plus the full capacity, whatever the name's length: 41 + 36
  // = 77, 77 + 36 = 113, 113 + 73 = 186.
  out.pascalText(h.to, maxName);    // 41
  out.pascalText(h.from, maxName);  // 77
  out.pascalText(h.subject, maxSubject);  // 113
}

// The reader is asked once, after the last field, so on false h has already been written over.
bool decode(ByteReader& in, Header& h) {
  h.replyTo = in.le16();
  h.seeAlso = in.le16();
  h.textOffset = in.le32();
  h.textLength = in.le32();
  h.dest = decodeAddress(in);
  h.orig = decodeAddress(in);
  h.cost = in.le16();
  h.msgAttr = in.u8();
  h.netAttr = in.u8();
  h.extraAttr = in.u8();
  h.posted = in.le32();
  h.received = in.le32();
  h.to = in.pascalText(maxName);
  h.from = in.pascalText(maxName);
  h.subject = in.pascalText(maxSubject);
  return in.ok();
}

void encode(const FastIndexEntry& e, ByteWriter& out) {
  out.le32(e.toChecksum);  // 0
  out.le16(e.board);       // 4
  out.le16(e.msgNum);      // 6
}

bool decode(ByteReader& in, FastIndexEntry& e) {
  e.toChecksum = in.le32();
  e.board = in.le16();
  e.msgNum = in.le16();
  return in.ok();
}

std::uint32_t receiverChecksum(std::string_view to) {
  return crc32Over(upperText(to), 0xFFFFFFFF);
}

BoardPaths boardPaths(std::string_view location) {
  BoardPaths p;
  std::int32_t board = 0;
  // A location of fewer than four characters gives a shorter view and fails the size test below,
  // so "7" names no board.
  const std::string_view digits = location.substr(0, boardDigits);
  // Leading blanks or zeros are fine; anything else is no number at all.
  if (digits.size() == boardDigits && parseInt(digits, board) && board >= 1 &&
      board <= maxUsableBoard)
    p.board = static_cast<std::uint16_t>(board);
  p.root = location.size() > boardDigits ? std::string(location.substr(boardDigits)) : std::string();
  // Either separator is kept as given; a missing one is added as a backslash, even to "/srv/ezy".
  if (!p.root.empty() && p.root.back() != '\\' && p.root.back() != '/') p.root += '\\';
  p.fastIndex = p.root + "MsgFast.Bbs";
  p.exportFlags = p.root + "MsgExprt.Bbs";
  p.counts = p.root + "MsgCount.Bbs";
  // The shared files are named by now, so a location without a usable board still gets those, with
  // the area, header and text paths left empty.
  if (p.board == 0) return p;
  // Board 100 gives 99 / 100 + 1 = 1, board 101 gives 2.
  p.areaDir = p.root + "AREA" + std::to_string((p.board - 1) / boardsPerArea + 1) + "\\";
  // Three digits; a longer number keeps its first three, as other Ezycom software names it.
  const std::string number = padLeft(std::to_string(p.board), '0', 3).substr(0, 3);
  // Boards 100 and 1000 both come to MsgH100.BBS; AREA1 and AREA10 keep them apart.
  p.headerFile = p.areaDir + "MsgH" + number + ".BBS";
  p.textFile = p.areaDir + "MsgT" + number + ".BBS";
  return p;
}

}  // namespace qtoss::ezy
