// QWK message files: MESSAGES.DAT from the hub and <bbsid>.MSG of a reply
// packet share one layout, a sequence of 128-byte blocks numbered from 1.
// Block 1 is the packet header (the BBS ID in a reply). From block 2 on, each
// message is one header block followed by its text blocks.
//
// Message header block (0-based offsets, blank-padded CP437 text):
//   0    1  status: ' ' public unread, '-' public read, '+' private unread,
//               '*' private read; 0x00 or 0x01 ends the messages
//   1    7  message number (in a reply: the conference), decimal
//   8    8  date "MM-DD-YY"
//   16   5  time "HH:MM"
//   21  25  To
//   46  25  From
//   71  25  Subject
//   96  12  password
//   108  8  reference number
//   116  6  block count, header included, decimal
//   122  1  active flag (0xE1)
//   123  2  conference number, 16-bit little-endian
//   125  2  logical message number
//   127  1  network tag: '*' when the text already carries a tag line
//
// Text: the text blocks read as one stream, lines ended by the byte 0xE3, the
// last block padded with blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace qtoss::qwk {

inline constexpr std::size_t blockSize = 128;
inline constexpr char lineEnd = '\xE3';
inline constexpr char activeFlag = '\xE1';
inline constexpr std::size_t maxLine = 255;  // longest piece of a line handed out

inline constexpr std::size_t maxName = 25;  // To, From, Subject
inline constexpr std::size_t maxPassword = 12;
inline constexpr std::size_t maxDate = 8;
inline constexpr std::size_t maxTime = 5;
inline constexpr std::size_t numberFieldSize = 7;
inline constexpr std::size_t blockCountFieldSize = 6;

inline constexpr std::uint8_t statusEndZero = 0x00;
inline constexpr std::uint8_t statusEndOne = 0x01;

// The parsed fields of one message header.
struct QwkHeader {
  char status = ' ';
  std::uint32_t messageNumber = 0;
  std::string date;      // up to 8
  std::string time;      // up to 5
  std::string to;        // up to 25
  std::string from;      // up to 25
  std::string subject;   // up to 25
  std::string password;  // up to 12
  std::uint32_t blockCount = 0;  // header included
  std::uint16_t conference = 0;
  bool netTag = false;
};

// Parses a header block (fewer than 128 bytes are read as if blank-filled).
// Texts keep leading blanks and lose trailing ones.
QwkHeader decodeHeader(std::span<const std::uint8_t> block);

// The header block of a reply message: the number field carries
// messageNumber, the block count field blockCount.
void encodeReplyHeader(const QwkHeader& h, std::span<std::uint8_t, blockSize> block);

// Every decimal digit of the field taken in turn; anything else skipped.
std::uint32_t parseMessageNumber(std::string_view field);
// Blanks around the number are allowed, and NUL padding after it. Anything
// that is not such a number (no digits, a sign, other characters) gives 0,
// which no message can have: its header counts itself.
std::uint32_t parseBlockCount(std::string_view field);

// Extended header line: 0xFF, '@', the field name in columns 3-9, ':' at 10,
// the value from column 11. Carries To, From or Subject texts longer than the
// header fields.
inline constexpr std::size_t extendedLineSize = 73;
inline constexpr std::size_t maxExtendedValueRead = 60;
inline constexpr std::size_t maxExtendedValueWritten = 63;

bool isExtendedLine(std::string_view line);
struct ExtendedField {
  std::string name;   // columns 3-9, trimmed ("TO", "FROM", "SUBJECT")
  std::string value;  // columns 11-70, trimmed
};
// REQUIRES: isExtendedLine(line).
ExtendedField parseExtendedLine(std::string_view line);
// 73 characters with 'N' at column 73; a value longer than 62 characters runs
// over that column and is cut after its 63rd character.
std::string buildExtendedLine(std::string_view name, std::string_view value);

// dir + name, with a backslash between them unless dir ends in one (or in
// "/"); an empty dir gives name alone.
std::string packetFilePath(std::string_view dir, std::string_view name);

// Trailing blanks removed; leading blanks stay.
std::string trimTrailingBlanks(std::string_view s);

}  // namespace qtoss::qwk
