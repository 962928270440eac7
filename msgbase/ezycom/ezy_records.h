// Ezycom base files and their records.
//
// One base is a directory tree shared by up to 1024 boards (qtoss opens
// boards 1 to 1000, see maxUsableBoard). Board b keeps
// two files in the area directory AREAn (n = (b - 1) / 100 + 1):
//   MsgHbbb.BBS  186-byte message headers; record r (from 1) is message r;
//   MsgTbbb.BBS  the texts, back to back, each ended by CR and NUL.
// The root holds three files every board shares:
//   MsgFast.Bbs  8-byte receiver index records (name checksum, board, number);
//   MsgExprt.Bbs 1024 bytes, byte b - 1 set when board b has mail to export;
//   MsgCount.Bbs 1024 16-bit words, word b - 1 the message count of board b.
// All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/fido_address.h"
#include "platform/bytes.h"
#include "platform/dos_code.h"

namespace qtoss::ezy {

// The format's own result codes.
inline constexpr DosCode textOutsideFile = DosCode{400};  // startText: offset past the text file
// A header file that is not whole records, or a record that cannot be read.
inline constexpr DosCode damaged = DosCode::ReadFault;

inline constexpr std::size_t headerSize = 186;
inline constexpr std::size_t fastIndexSize = 8;
inline constexpr std::uint16_t maxBoard = 1024;
// The file names keep three digits of the board number, so boards 1001 to
// 1024 would share files in groups (1001-1009 all in MsgH100.BBS of AREA11)
// and mix their messages: a board past 1000 is refused, not opened.
inline constexpr std::uint16_t maxUsableBoard = 1000;
inline constexpr std::size_t exportFlagsSize = maxBoard;
inline constexpr std::size_t countsSize = 2 * std::size_t{maxBoard};
inline constexpr std::size_t boardsPerArea = 100;

inline constexpr std::size_t maxName = 35;
inline constexpr std::size_t maxSubject = 72;
inline constexpr std::size_t maxTextWritten = 16001;
inline constexpr std::size_t maxTextRead = 16000;

// Message attribute bits (header offset 30).
namespace msg {
inline constexpr std::uint8_t deleted = 0x01;
inline constexpr std::uint8_t netPending = 0x02;
inline constexpr std::uint8_t privateMsg = 0x08;
inline constexpr std::uint8_t received = 0x10;
inline constexpr std::uint8_t echoPending = 0x20;
inline constexpr std::uint8_t local = 0x40;
}  // namespace msg

// Network attribute bits (header offset 31).
namespace net {
inline constexpr std::uint8_t killSent = 0x01;
inline constexpr std::uint8_t sent = 0x02;
inline constexpr std::uint8_t fileAttach = 0x04;
inline constexpr std::uint8_t crash = 0x08;
inline constexpr std::uint8_t fileRequest = 0x10;
inline constexpr std::uint8_t receiptRequest = 0x20;
inline constexpr std::uint8_t isReceipt = 0x80;
}  // namespace net

struct Header {
  std::uint16_t replyTo = 0;       // 0
  std::uint16_t seeAlso = 0;       // 2, the first reply
  std::uint32_t textOffset = 0;    // 4, signed on disk
  std::uint32_t textLength = 0;    // 8, NUL included
  FidoAddress dest;                // 12
  FidoAddress orig;                // 20
  std::uint16_t cost = 0;          // 28
  std::uint8_t msgAttr = 0;        // 30
  std::uint8_t netAttr = 0;        // 31
  std::uint8_t extraAttr = 0;      // 32
  std::uint32_t posted = 0;        // 33, DOS packed date and time
  std::uint32_t received = 0;      // 37
  std::string to;                  // 41, length-prefixed, at most 35
  std::string from;                // 77
  std::string subject;             // 113, at most 72
  bool operator==(const Header&) const = default;
};

struct FastIndexEntry {
  std::uint32_t toChecksum = 0;  // 0
  std::uint16_t board = 0;       // 4
  std::uint16_t msgNum = 0;      // 6
  bool operator==(const FastIndexEntry&) const = default;
};

// encode writes exactly headerSize (fastIndexSize) bytes; decode is false
// when the input is short.
void encode(const Header& h, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, Header& h);
void encode(const FastIndexEntry& e, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, FastIndexEntry& e);

// The receiver checksum of the fast index: CRC-32 steps over the upper-cased
// name from 0xFFFFFFFF, without the final inversion.
std::uint32_t receiverChecksum(std::string_view to);

// Where a board's files are, from a base id's location: four characters of
// board number (leading zeros or blanks), then the root directory.
struct BoardPaths {
  std::uint16_t board = 0;  // 0: the location gives no usable board number
  std::string root;         // with its trailing separator
  std::string areaDir;      // root + "AREAn\"
  std::string headerFile, textFile;
  std::string fastIndex, exportFlags, counts;
  bool usable() const { return board >= 1 && board <= maxUsableBoard; }
};
inline constexpr std::size_t boardDigits = 4;
BoardPaths boardPaths(std::string_view location);

}  // namespace qtoss::ezy
