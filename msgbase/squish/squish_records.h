// Squish base files and their records.
//
// A base is three files sharing one path and base name:
//   .sqd  the data file: a base header (256 bytes as made here), then frames.
//         A frame is a 28-byte frame header and the bytes it owns: for a
//         message, a 238-byte message header, control information and the
//         text. Frames never move; they form two doubly linked chains, the
//         messages in order and the free frames of deleted messages.
//   .sqi  one 12-byte index entry per message, oldest first;
//   .sql  a 4-byte last-read message number per user number.
// All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/dates.h"
#include "platform/bytes.h"
#include "platform/dos_code.h"

namespace qtoss::squish {

// The format's own result codes.
inline constexpr DosCode notLocked = DosCode::AccessDenied;  // the base lock was refused
inline constexpr DosCode noIndexFile = DosCode{100};         // openBase: .sqi will not open
// openBase: the base header gives a length the fields do not fit in, or one
// past the longest header other software writes.
inline constexpr DosCode badHeaderLength = DosCode{1001};
inline constexpr DosCode alreadyOpen = DosCode{176};  // createBase on an open base
// A record is short, lacks its frame id, or points outside its file.
inline constexpr DosCode damaged = DosCode::ReadFault;

inline constexpr std::size_t baseHeaderSize = 256;      // as made here
inline constexpr std::size_t baseHeaderFields = 132;    // the bytes that hold fields
inline constexpr std::size_t maxBaseHeaderLength = 356;
inline constexpr std::size_t frameHeaderSize = 28;
inline constexpr std::size_t msgHeaderSize = 238;
inline constexpr std::size_t indexEntrySize = 12;
inline constexpr std::size_t lastReadSize = 4;
inline constexpr std::uint32_t frameId = 0xAFAE4453;

// Frame types.
inline constexpr std::uint16_t messageFrame = 0;
inline constexpr std::uint16_t freeFrame = 1;

// Longest texts stored in a message header (each field ends with a NUL).
inline constexpr std::size_t maxName = 34;
inline constexpr std::size_t maxSubject = 71;
inline constexpr std::size_t nameField = 36;
inline constexpr std::size_t subjectField = 72;
inline constexpr std::size_t baseNameField = 80;
inline constexpr std::size_t maxBaseName = 77;
inline constexpr std::size_t ftsDateField = 20;
inline constexpr std::size_t replyCount = 10;

// Attribute bits.
namespace attr {
inline constexpr std::uint32_t privateMsg = 0x0001;
inline constexpr std::uint32_t crash = 0x0002;
inline constexpr std::uint32_t received = 0x0004;
inline constexpr std::uint32_t sent = 0x0008;
inline constexpr std::uint32_t fileAttach = 0x0010;
inline constexpr std::uint32_t killSent = 0x0080;
inline constexpr std::uint32_t local = 0x0100;
inline constexpr std::uint32_t fileRequest = 0x0800;
inline constexpr std::uint32_t receiptRequest = 0x1000;
inline constexpr std::uint32_t isReceipt = 0x2000;
inline constexpr std::uint32_t auditRequest = 0x4000;
inline constexpr std::uint32_t scanned = 0x10000;  // already sent out as echomail
}  // namespace attr

struct BaseHeader {
  std::uint16_t headerLength = baseHeaderSize;  // 0
  std::uint16_t reserved = 0;                   // 2
  std::uint32_t msgCount = 0;                   // 4
  std::uint32_t highMsg = 0;                    // 8
  std::uint32_t skipMsgs = 0;                   // 12
  std::uint32_t highWater = 0;                  // 16
  std::uint32_t nextUmsgId = 1;                 // 20
  std::string baseName;                         // 24, 80 bytes
  std::uint32_t firstFrame = 0;                 // 104
  std::uint32_t lastFrame = 0;                  // 108
  std::uint32_t firstFreeFrame = 0;             // 112
  std::uint32_t lastFreeFrame = 0;              // 116
  std::uint32_t endOfData = baseHeaderSize;     // 120
  std::uint32_t maxMsgs = 0;                    // 124
  std::uint16_t keepDays = 0;                   // 128
  std::uint16_t frameHeaderSize = squish::frameHeaderSize;  // 130
  bool operator==(const BaseHeader&) const = default;
};

struct FrameHeader {
  std::uint32_t id = frameId;        // 0
  std::uint32_t nextFrame = 0;       // 4
  std::uint32_t prevFrame = 0;       // 8
  std::uint32_t frameLength = 0;     // 12
  std::uint32_t msgLength = 0;       // 16
  std::uint32_t controlLength = 0;   // 20
  std::uint16_t frameType = messageFrame;  // 24
  std::uint16_t reserved = 0;        // 26
  bool operator==(const FrameHeader&) const = default;
};

struct MsgHeader {
  std::uint32_t attributes = 0;       // 0
  std::string fromName;               // 4, 36 bytes
  std::string toName;                 // 40, 36 bytes
  std::string subject;                // 76, 72 bytes
  std::uint16_t orig[4] = {};         // 148: zone, net, node, point
  std::uint16_t dest[4] = {};         // 156
  std::uint32_t dateWritten = 0;      // 164: date word, then time word
  std::uint32_t dateArrived = 0;      // 168
  std::uint16_t utcOffset = 0;        // 172
  std::uint32_t replyTo = 0;          // 174
  std::uint32_t replies[replyCount] = {};  // 178
  std::string ftsDate;                // 218, 20 bytes
  bool operator==(const MsgHeader&) const = default;
};

struct IndexEntry {
  std::uint32_t frameOffset = 0;  // 0
  std::uint32_t umsgId = 0;       // 4
  std::uint32_t nameHash = 0;     // 8
  bool operator==(const IndexEntry&) const = default;
};

// Each encode writes exactly its record's size (the base header: 256 bytes,
// as a new base has it); each decode is false when the input is short (the
// base header needs its 132 bytes of fields; what follows is not read).
void encode(const BaseHeader& h, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, BaseHeader& h);
void encode(const FrameHeader& h, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, FrameHeader& h);
void encode(const MsgHeader& h, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, MsgHeader& h);
void encode(const IndexEntry& e, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, IndexEntry& e);

// The receiver-name hash of the index: a shift-and-fold over the
// lower-cased characters, kept to 31 bits.
std::uint32_t squishHash(std::string_view text);

// Message dates are a DOS date word followed by a DOS time word, the two
// halves the other way round from a DOS packed date-time.
std::uint32_t toStoredDate(std::uint32_t dosPacked);
std::uint32_t fromStoredDate(std::uint32_t stored);

// The text date of a message header: "DD Mon YY  HH:MM:00", built from the
// date and the first five characters of the time text.
std::string ftsDateText(const DateTimeRec& dt, std::string_view time);

}  // namespace qtoss::squish
