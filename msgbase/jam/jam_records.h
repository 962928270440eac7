// JAM base files and their records.
//
// A base is four files sharing one path and base name:
//   .jhr  a 1024-byte base header, then message headers (a 76-byte fixed part
//         followed by its subfields), appended and never moved;
//   .jdt  the message texts, back to back;
//   .jdx  one 8-byte index entry per message number (receiver checksum and
//         header offset), the first for the base message number;
//   .jlr  16-byte last-read records.
// All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/dos_code.h"

namespace qtoss::jam {

// The format's own result codes.
inline constexpr DosCode notLocked = DosCode::AccessDenied;  // the base lock was refused
inline constexpr DosCode noMemoryForHeader = DosCode{500};
// A record is short, lacks its signature, or points outside its file.
inline constexpr DosCode damaged = DosCode::ReadFault;

inline constexpr std::size_t baseHeaderSize = 1024;
// The modification counter and the active count, side by side in the base header.
inline constexpr std::uint32_t baseHeaderCountersAt = 8;
inline constexpr std::size_t msgHeaderSize = 76;
inline constexpr std::uint32_t msgHeaderAttributeAt = 52;
inline constexpr std::size_t subfieldHeaderSize = 8;
inline constexpr std::size_t indexEntrySize = 8;
inline constexpr std::size_t lastReadSize = 16;
inline constexpr std::size_t maxSubfieldArea = 8192;

inline constexpr std::uint32_t noChecksum = 0xFFFFFFFF;
inline constexpr std::uint32_t emptyEntry = 0xFFFFFFFF;

// Longest texts kept in a message and taken when reading one.
inline constexpr std::size_t maxName = 65;
inline constexpr std::size_t maxSubject = 100;
inline constexpr std::size_t maxAddressText = 128;
inline constexpr std::size_t maxControlData = 240;
inline constexpr std::size_t maxPidValue = 40;
inline constexpr std::size_t maxMsgIdValue = 100;

// Attribute bits of the first attribute word.
namespace attr {
inline constexpr std::uint32_t local = 0x00000001;
inline constexpr std::uint32_t privateMsg = 0x00000004;
inline constexpr std::uint32_t received = 0x00000008;
inline constexpr std::uint32_t sent = 0x00000010;
inline constexpr std::uint32_t killSent = 0x00000020;
inline constexpr std::uint32_t crash = 0x00000100;
inline constexpr std::uint32_t fileRequest = 0x00001000;
inline constexpr std::uint32_t fileAttach = 0x00002000;
inline constexpr std::uint32_t receiptRequest = 0x00010000;
inline constexpr std::uint32_t auditRequest = 0x00020000;
inline constexpr std::uint32_t typeLocal = 0x00800000;
inline constexpr std::uint32_t typeEcho = 0x01000000;
inline constexpr std::uint32_t typeNet = 0x02000000;
inline constexpr std::uint32_t deleted = 0x80000000;
}  // namespace attr

// Subfield kinds.
namespace sub {
inline constexpr std::uint16_t origAddress = 0;
inline constexpr std::uint16_t destAddress = 1;
inline constexpr std::uint16_t senderName = 2;
inline constexpr std::uint16_t receiverName = 3;
inline constexpr std::uint16_t msgId = 4;
inline constexpr std::uint16_t replyId = 5;
inline constexpr std::uint16_t subject = 6;
inline constexpr std::uint16_t pid = 7;
inline constexpr std::uint16_t trace = 8;
inline constexpr std::uint16_t attachedFile = 9;
inline constexpr std::uint16_t requestedFile = 11;
inline constexpr std::uint16_t unknownKludge = 2000;
inline constexpr std::uint16_t seenBy = 2001;
inline constexpr std::uint16_t path = 2002;
inline constexpr std::uint16_t flags = 2003;
}  // namespace sub

struct BaseHeader {
  std::uint32_t created = 0;            // 4, Unix time
  std::uint32_t modCounter = 0;         // 8
  std::uint32_t activeMsgs = 0;         // 12
  std::uint32_t passwordCrc = noChecksum;  // 16
  std::uint32_t baseMsgNum = 1;         // 20
  bool operator==(const BaseHeader&) const = default;
};

struct MsgHeader {
  std::uint16_t revision = 1;           // 4
  std::uint16_t reserved = 0;           // 6
  std::uint32_t subfieldLen = 0;        // 8
  std::uint32_t timesRead = 0;          // 12
  std::uint32_t msgIdCrc = noChecksum;  // 16
  std::uint32_t replyCrc = noChecksum;  // 20
  std::uint32_t replyTo = 0;            // 24
  std::uint32_t firstReply = 0;         // 28
  std::uint32_t nextReply = 0;          // 32
  std::uint32_t dateWritten = 0;        // 36
  std::uint32_t dateReceived = 0;       // 40
  std::uint32_t dateProcessed = 0;      // 44
  std::uint32_t msgNum = 0;             // 48
  std::uint32_t attribute = 0;          // 52
  std::uint32_t attribute2 = 0;         // 56
  std::uint32_t textOffset = 0;         // 60
  std::uint32_t textLen = 0;            // 64
  std::uint32_t passwordCrc = noChecksum;  // 68
  std::uint32_t cost = 0;               // 72
  bool operator==(const MsgHeader&) const = default;
};

struct SubfieldHeader {
  std::uint16_t kind = 0;    // 0
  std::uint16_t kindHigh = 0;  // 2
  std::uint32_t dataLen = 0;   // 4
};

struct IndexEntry {
  std::uint32_t receiverCrc = emptyEntry;  // 0
  std::uint32_t headerOffset = emptyEntry;  // 4, signed on disk
  bool operator==(const IndexEntry&) const = default;
  // Only the header offset decides: a receiver checksum of 0xFFFFFFFF is what
  // a message without a receiver name carries.
  bool holdsMessage() const { return static_cast<std::int32_t>(headerOffset) >= 0; }
};

struct LastRead {
  std::uint32_t userCrc = 0;       // 0
  std::uint32_t userId = 0;        // 4
  std::uint32_t lastReadMsg = 0;   // 8
  std::uint32_t highReadMsg = 0;   // 12
  bool operator==(const LastRead&) const = default;
};

// Each encode writes exactly its record's size; each decode is false when the
// input is short or, for the two headers, the signature is not "JAM\0".
void encode(const BaseHeader& h, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, BaseHeader& h);
void encode(const MsgHeader& h, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, MsgHeader& h);
void encode(const SubfieldHeader& h, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, SubfieldHeader& h);
void encode(const IndexEntry& e, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, IndexEntry& e);
void encode(const LastRead& r, ByteWriter& out);
[[nodiscard]] bool decode(ByteReader& in, LastRead& r);

// A subfield of the given kind holding text, appended to out.
void appendSubfield(std::uint16_t kind, std::string_view data, Bytes& out);

// The name checksum: CRC-32 steps over the lower-cased characters, starting
// from 0xFFFFFFFF, without the final inversion. The empty name gives 0xFFFFFFFF.
std::uint32_t jamCrc(std::string_view text);

}  // namespace qtoss::jam
