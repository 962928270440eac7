/*
 * Holds the record layout to bytes written out by hand, so that a mistake made alike in encode and
 * decode still shows. Round trips, cut-off input and overlong length bytes test the decoder
 * further, and the last two tests cover the receiver checksum and the paths made from a location.
 */
#include "msgbase/ezycom/ezy_records.h"

#include <gtest/gtest.h>

namespace qtoss::ezy {
namespace {

// Blanks may stand between pairs of digits but not inside one. The loop steps by 1 over a blank
// and by 2 over a pair, hence no step in its head; a single digit left at the end is dropped.
Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size();) {
    if (h[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The overload of encode is chosen by the record type, so one helper serves headers and index
// entries.
template <typename Record>
Bytes encoded(const Record& r) {
  Bytes b;
  ByteWriter w(b);
  encode(r, w);
  return b;
}

// Most numbers have bytes that differ, so a wrong byte order shows in the golden bytes: 0x0102
// must come out as 02 01.
Header sampleHeader() {
  Header h;
  h.replyTo = 0x0102;
  h.seeAlso = 0x0304;
  h.textOffset = 0x00050607;
  h.textLength = 4;
  h.dest = {1, 2, 3, 4};
  h.orig = {2, 280, 5, 0};
  h.cost = 0x0809;
  // 0x40 | 0x20, the 60 at offset 30.
  h.msgAttr = msg::local | msg::echoPending;
  h.netAttr = net::sent;
  h.posted = 0x58C66D60;
  h.received = 0x58C66D60;
  h.to = "All";
  h.from = "Sysop";
  h.subject = "Hi";
  return h;
}

// Offsets and sizes typed in from the record layout.
TEST(EzyRecordsTest, HeaderGoldenBytes) {
  const Bytes b = encoded(sampleHeader());
  ASSERT_EQ(b.size(), headerSize);
  // The 41 bytes before the first name. Net 280 is 0x0118 and so appears as 1801.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 41),
            hex("0201 0403 07060500 04000000 0100 0200 0300 0400 0200 1801 0500 0000"
                "0908 60 02 00 606DC658 606DC658"));
  EXPECT_EQ(Bytes(b.begin() + 41, b.begin() + 45), hex("03416C6C"));
  EXPECT_EQ(b[77], 5);
  EXPECT_EQ(std::string(b.begin() + 78, b.begin() + 83), "Sysop");
  EXPECT_EQ(b[113], 2);
  EXPECT_EQ(std::string(b.begin() + 114, b.begin() + 116), "Hi");
  // "Hi" fills 3 of the subject field's 73 bytes; the rest, up to the record's last byte, must be
  // zero.
  EXPECT_EQ(b.back(), 0);
}

TEST(EzyRecordsTest, RoundTripsAndShortInput) {
  Header h = sampleHeader();
  // Filled to capacity, so a limit that is one too small in either direction would break the round
  // trip.
  h.to = std::string(maxName, 't');
  h.subject = std::string(maxSubject, 's');
  const Bytes b = encoded(h);
  Header back;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back, h);
  // Cuts before the first field, before the posted stamp, before the receiver's name, and one byte
  // short of a whole record.
  for (std::size_t cut : {std::size_t{0}, std::size_t{33}, std::size_t{41}, headerSize - 1}) {
    SCOPED_TRACE(cut);
    ByteReader shortIn(std::span<const std::uint8_t>(b).first(cut));
    EXPECT_FALSE(decode(shortIn, back));
  }

  const FastIndexEntry e{0xA1B2C3D4, 101, 7};
  const Bytes fb = encoded(e);
  EXPECT_EQ(fb, hex("D4C3B2A1 6500 0700"));
  FastIndexEntry eb;
  ByteReader fin(fb);
  ASSERT_TRUE(decode(fin, eb));
  EXPECT_EQ(eb, e);
  ByteReader fshort(std::span<const std::uint8_t>(fb).first(7));
  EXPECT_FALSE(decode(fshort, eb));
}

// A length byte above the field's capacity is taken as the capacity.
TEST(EzyRecordsTest, OverlongLengthBytesAreCut) {
  Bytes b = encoded(sampleHeader());
  // Offsets 41 and 113 are the length bytes of to and subject. The subject is the last field, so
  // reading 255 bytes there would run off the record and decode would fail.
  b[41] = 200;
  b[113] = 255;
  Header back;
  ByteReader in(b);
  ASSERT_TRUE(decode(in, back));
  EXPECT_EQ(back.to.size(), maxName);
  EXPECT_EQ(back.subject.size(), maxSubject);
}

// The plain CRC-32 of "A" is D3D99E8B; the index keeps it uninverted.
TEST(EzyRecordsTest, ReceiverChecksumUpperCasesWithoutFinalInversion) {
  // 2C266174 is D3D99E8B with all bits inverted. An empty name takes no CRC step and leaves the
  // starting value.
  EXPECT_EQ(receiverChecksum("a"), 0x2C266174u);
  EXPECT_EQ(receiverChecksum("joe user"), receiverChecksum("JOE USER"));
  EXPECT_EQ(receiverChecksum(""), 0xFFFFFFFFu);
}

TEST(EzyRecordsTest, BoardPaths) {
  struct Case {
    std::string location;
    std::uint16_t board;
    std::string headerFile, textFile;
  };
  // Boards 100 and 101 sit on either side of an area boundary, and 1000 is the last one accepted.
  // The refused locations expect board 0 and empty paths.
  const Case cases[] = {
      {"0001C:\\EZY\\MSG\\", 1, "C:\\EZY\\MSG\\AREA1\\MsgH001.BBS", "C:\\EZY\\MSG\\AREA1\\MsgT001.BBS"},
      {"0101C:\\EZY\\MSG\\", 101, "C:\\EZY\\MSG\\AREA2\\MsgH101.BBS",
       "C:\\EZY\\MSG\\AREA2\\MsgT101.BBS"},
      {"0100/srv/ezy", 100, "/srv/ezy\\AREA1\\MsgH100.BBS", "/srv/ezy\\AREA1\\MsgT100.BBS"},
      {"  12/srv/ezy/", 12, "/srv/ezy/AREA1\\MsgH012.BBS", "/srv/ezy/AREA1\\MsgT012.BBS"},
      {"1000/e/", 1000, "/e/AREA10\\MsgH100.BBS", "/e/AREA10\\MsgT100.BBS"},
      {"1001/e/", 0, "", ""},  // would share MsgH100.BBS of AREA11 with 1002 to 1009
      {"1024/e/", 0, "", ""},
      {"0000/e/", 0, "", ""},
      {"1025/e/", 0, "", ""},
      {"12ab/e/", 0, "", ""},
      {"-001/e/", 0, "", ""},
      {"7", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const BoardPaths p = boardPaths(c.location);
    EXPECT_EQ(p.board, c.board);
    EXPECT_EQ(p.usable(), c.board != 0);
    EXPECT_EQ(p.headerFile, c.headerFile);
    EXPECT_EQ(p.textFile, c.textFile);
  }
  // The root is given without its trailing separator here, and each shared name must still come
  // out right.
  const BoardPaths p = boardPaths("0001C:\\EZY\\MSG");
  EXPECT_EQ(p.root, "C:\\EZY\\MSG\\");
  EXPECT_EQ(p.fastIndex, "C:\\EZY\\MSG\\MsgFast.Bbs");
  EXPECT_EQ(p.exportFlags, "C:\\EZY\\MSG\\MsgExprt.Bbs");
  EXPECT_EQ(p.counts, "C:\\EZY\\MSG\\MsgCount.Bbs");
}

}  // namespace
}  // namespace qtoss::ezy
