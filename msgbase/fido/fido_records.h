// Fido *.MSG bases: a directory in which every message is one file named by
// its number ("7.msg"), a 190-byte header followed by the text.
//
// Header (little-endian words):
//     0  36 bytes  sender, NUL-terminated       36  36 bytes  receiver
//    72  72 bytes  subject                     144  20 bytes  date and time text
//   164  read count   166  dest node   168  orig node   170  cost
//   172  orig net     174  dest net
//   176  written stamp, 180 arrived stamp: DOS packed, date word then time word
//   184  number this message answers   186  attribute bits   188  first answer
// The text runs from 190 to its first NUL (or the end of the file); lines end
// with CR, control lines start with 0x01. "lastread" holds one 16-bit word
// per user: the number of the message that user read last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/dos_code.h"

namespace qtoss::fido {

// The format's own result codes.
inline constexpr DosCode noDirectory = DosCode{500};        // openBase: no such directory
inline constexpr DosCode noMessage = DosCode{200};          // readHeader: no file of the number
inline constexpr DosCode cannotOpenMessage = DosCode{1000};
inline constexpr DosCode noUniqueName = DosCode{1001};      // startNewMessage
inline constexpr DosCode cannotOpenNew = DosCode{1002};
// writeMessage: every number up to lastNumber is taken; nothing wraps.
inline constexpr DosCode noFreeNumber = DosCode{1003};
// A message file shorter than its header.
inline constexpr DosCode damaged = DosCode::ReadFault;

inline constexpr std::size_t headerSize = 190;
inline constexpr std::size_t nameField = 36;
inline constexpr std::size_t subjectField = 72;
inline constexpr std::size_t dateTextField = 20;
inline constexpr std::size_t maxName = nameField - 1;
inline constexpr std::size_t maxSubject = subjectField - 1;

inline constexpr std::uint32_t fromAt = 0;
inline constexpr std::uint32_t toAt = 36;
inline constexpr std::uint32_t subjectAt = 72;
inline constexpr std::uint32_t dateTextAt = 144;
inline constexpr std::uint32_t destNodeAt = 166;
inline constexpr std::uint32_t origNodeAt = 168;
inline constexpr std::uint32_t costAt = 170;
inline constexpr std::uint32_t origNetAt = 172;
inline constexpr std::uint32_t destNetAt = 174;
inline constexpr std::uint32_t writtenAt = 176;
inline constexpr std::uint32_t arrivedAt = 180;
inline constexpr std::uint32_t replyToAt = 184;
inline constexpr std::uint32_t attributesAt = 186;
inline constexpr std::uint32_t nextReplyAt = 188;

// Message numbers taken from the directory.
inline constexpr std::int32_t firstNumber = 1;
inline constexpr std::int32_t lastNumber = 31999;

namespace flag {
inline constexpr std::uint16_t privateMsg = 0x0001;
inline constexpr std::uint16_t crash = 0x0002;
inline constexpr std::uint16_t received = 0x0004;
inline constexpr std::uint16_t sent = 0x0008;
inline constexpr std::uint16_t fileAttach = 0x0010;
inline constexpr std::uint16_t killSent = 0x0080;
inline constexpr std::uint16_t local = 0x0100;
inline constexpr std::uint16_t fileRequest = 0x0800;
inline constexpr std::uint16_t receiptRequest = 0x1000;
inline constexpr std::uint16_t isReceipt = 0x2000;
inline constexpr std::uint16_t auditRequest = 0x4000;
}  // namespace flag

struct FidoMsgHeader {
  std::string fromName, toName, subject;
  std::string dateTimeText;  // up to 19 characters
  std::uint16_t readCount = 0, destNode = 0, origNode = 0, cost = 0, origNet = 0, destNet = 0;
  std::uint32_t writtenStamp = 0, arrivedStamp = 0;  // DOS packed: date high, time low
  std::uint16_t replyToNum = 0, attributes = 0, nextReplyNum = 0;
};

// Exactly headerSize bytes; texts cut to their field less one and NUL-filled.
void encode(const FidoMsgHeader& h, ByteWriter& out);
// False when fewer than headerSize bytes are there; the fields read so far
// are set and the rest left 0.
[[nodiscard]] bool decode(ByteReader& in, FidoMsgHeader& h);

// The header's date text for a date "MM-DD-YY" and time "HH:MM":
// "05 Jan 94  13:45:00" (day, month name, year, two blanks, the time).
std::string dateTimeTextOf(std::string_view date, std::string_view time);

// The date text "MM-DD-YY" and time text "HH:MM" of a header's date text in
// any of the forms software writes there: "05 Jan 94  13:45:00", the
// weekday form "Sat  5 Jan 94 13:45" and "05-01-1994 13:45"
// (day-month-year). False for any other text, date and time then unset.
bool parseDateText(std::string_view text, std::string& date, std::string& time);

// The number a directory entry stands for: the name "N.MSG" in any case,
// N decimal from firstNumber to lastNumber; 0 otherwise.
std::int32_t messageNumberOf(std::string_view fileName);
// The name a new message of number n gets: "n.msg".
std::string messageFileName(std::int32_t n);

// The last-read file in the base directory.
inline constexpr std::string_view lastReadName = "lastread";

}  // namespace qtoss::fido
