// Hudson base files and their records.
//
// One directory holds up to 200 boards in one shared set of files:
//   msginfo.bbs   one 406-byte record of counters for the whole base;
//   msgidx.bbs    3 bytes per message: its number and its board;
//   msgtoidx.bbs  36 bytes per message: the receiver's name;
//   msghdr.bbs    187 bytes per message: the message header;
//   msgtxt.bbs    256-byte text blocks; a message owns a run of them;
//   lastread.bbs  400 bytes per user: the last message read of each board;
//   echomail.bbs, netmail.bbs  words naming header records still to be sent.
// Record n of the index, receiver-index and header files belongs to the same
// message. Texts are length-prefixed: a length byte, then the characters.
// All integers are little-endian. The files are made with lower-case names
// and found in any case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/dos_code.h"

namespace qtoss::hudson {

// The format's own result codes.
inline constexpr DosCode notLocked = DosCode::AccessDenied;  // the base lock was refused
inline constexpr DosCode textFileFull = DosCode{99};         // msgtxt.bbs holds no more blocks
// The next message number would be 65535, which marks a deleted message.
inline constexpr DosCode numbersUsedUp = DosCode{98};
inline constexpr DosCode inconsistent = DosCode{5000};  // file lengths that do not agree
inline constexpr DosCode noSuchBoard = DosCode{5001};   // a board number outside 1-200
// A record points outside its file, or the files changed under the reader.
inline constexpr DosCode damaged = DosCode::ReadFault;

inline constexpr const char* msgInfoName = "msginfo.bbs";
inline constexpr const char* idxName = "msgidx.bbs";
inline constexpr const char* toIdxName = "msgtoidx.bbs";
inline constexpr const char* hdrName = "msghdr.bbs";
inline constexpr const char* txtName = "msgtxt.bbs";
inline constexpr const char* lastReadName = "lastread.bbs";
inline constexpr const char* echoListName = "echomail.bbs";
inline constexpr const char* netListName = "netmail.bbs";

inline constexpr std::size_t boardCount = 200;
inline constexpr std::size_t msgInfoSize = 406;
inline constexpr std::size_t idxEntrySize = 3;
inline constexpr std::size_t toIdxEntrySize = 36;
inline constexpr std::size_t msgHeaderSize = 187;
inline constexpr std::size_t textBlockSize = 256;
inline constexpr std::size_t lastReadSize = 400;

inline constexpr std::size_t blockChars = 255;    // characters in one text block
inline constexpr std::size_t maxBlocks = 64;       // blocks of one message
inline constexpr std::size_t maxTextChars = maxBlocks * blockChars;  // 16320
inline constexpr std::uint32_t maxTextBlocks = 65280;  // blocks msgtxt.bbs may hold
inline constexpr std::uint16_t deletedNumber = 0xFFFF;  // index number of a deleted message
inline constexpr std::uint16_t lastNumber = 0xFFFE;     // highest number a message can get

// Writers serialise on a lock just past the one record of msginfo.bbs. Some
// Hudson programs lock the byte at 406, others the one at 407; the two bytes
// are taken as one lock so that neither kind writes while we do.
inline constexpr std::uint32_t lockOffset = 406;
inline constexpr std::uint32_t lockLength = 2;

inline constexpr std::size_t maxName = 35;
inline constexpr std::size_t maxSubject = 72;
inline constexpr std::size_t timeLength = 5;
inline constexpr std::size_t dateLength = 8;

inline constexpr const char* blankField = "* Blank *";
inline constexpr const char* receivedMark = "* Received *";
inline constexpr const char* deletedMark = "* Deleted *";

// msgFlags bits.
namespace msgflag {
inline constexpr std::uint8_t deleted = 0x01;
inline constexpr std::uint8_t netPending = 0x02;  // netmail not yet sent out
inline constexpr std::uint8_t netmail = 0x04;
inline constexpr std::uint8_t privateMsg = 0x08;
inline constexpr std::uint8_t received = 0x10;
inline constexpr std::uint8_t echoPending = 0x20;  // echomail not yet sent out
inline constexpr std::uint8_t local = 0x40;
}  // namespace msgflag

// netFlags bits.
namespace netflag {
inline constexpr std::uint8_t killSent = 0x01;
inline constexpr std::uint8_t sent = 0x02;
inline constexpr std::uint8_t fileAttach = 0x04;
inline constexpr std::uint8_t crash = 0x08;
inline constexpr std::uint8_t receiptRequest = 0x10;
inline constexpr std::uint8_t auditRequest = 0x20;
inline constexpr std::uint8_t isReceipt = 0x40;
inline constexpr std::uint8_t fileRequest = 0x80;
}  // namespace netflag

struct HudsonMsgInfo {
  std::uint16_t lowestNum = 1;    // 0
  std::uint16_t highestNum = 0;   // 2
  std::uint16_t totalActive = 0;  // 4
  std::array<std::uint16_t, boardCount> activePerBoard{};  // 6, board b at 6 + 2(b-1)
  bool operator==(const HudsonMsgInfo&) const = default;
};

struct HudsonIdxEntry {
  std::uint16_t msgNumber = 0;  // 0, deletedNumber once deleted
  std::uint8_t boardNum = 0;    // 2
  bool operator==(const HudsonIdxEntry&) const = default;
};

struct HudsonToIdxEntry {
  std::string name;  // 0, 35 characters
  bool operator==(const HudsonToIdxEntry&) const = default;
};

struct HudsonMsgHeader {
  std::uint16_t msgNumber = 0;      // 0
  std::uint16_t replyToNum = 0;     // 2
  std::uint16_t firstReplyNum = 0;  // 4
  std::uint16_t readCount = 0;      // 6
  std::uint16_t firstBlock = 0;     // 8
  std::uint16_t blockCount = 0;     // 10
  std::uint16_t destNet = 0;        // 12
  std::uint16_t destNode = 0;       // 14
  std::uint16_t origNet = 0;        // 16
  std::uint16_t origNode = 0;       // 18
  std::uint8_t destZone = 0;        // 20
  std::uint8_t origZone = 0;        // 21
  std::uint16_t cost = 0;           // 22
  std::uint8_t msgFlags = 0;        // 24
  std::uint8_t netFlags = 0;        // 25
  std::uint8_t boardNum = 0;        // 26
  std::string timeText;             // 27, 5 characters
  std::string dateText;             // 33, 8 characters
  std::string toName;               // 42, 35 characters
  std::string fromName;             // 78, 35 characters
  std::string subject;              // 114, 72 characters
  bool operator==(const HudsonMsgHeader&) const = default;
};

// One user's last-read record: entry b - 1 for board b.
struct HudsonLastRead {
  std::array<std::uint16_t, boardCount> lastRead{};
  bool operator==(const HudsonLastRead&) const = default;
};

// Each encode writes exactly its record's size; each decode is false when the
// input is short.
void encode(const HudsonMsgInfo& r, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, HudsonMsgInfo& r);
void encode(const HudsonIdxEntry& r, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, HudsonIdxEntry& r);
void encode(const HudsonToIdxEntry& r, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, HudsonToIdxEntry& r);
void encode(const HudsonMsgHeader& r, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, HudsonMsgHeader& r);
void encode(const HudsonLastRead& r, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, HudsonLastRead& r);

// A text block: the length byte, the characters, zero fill to 256 bytes.
void encodeBlock(std::string_view chars, ByteWriter& out);
// The characters of a 256-byte block (a length byte above 255 cannot occur).
std::string decodeBlock(std::span<const std::uint8_t> block);

}  // namespace qtoss::hudson
