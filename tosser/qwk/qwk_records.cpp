/*
 * Converts a 128-byte header block to a QwkHeader and back, and an extended line to a name and
 * value and back. Decoding copies the input over a blank-filled block, cuts out the text fields
 * and trims or parses them; encoding lays texts over blanks. Both directions share one set of
 * offsets, so a change there moves a field for reader and writer alike. No state is kept between
 * calls.
 */
#include "tosser/qwk/qwk_records.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qtoss::qwk {

namespace {

// The header's text fields: 0-based offset and width.
struct Field {
  std::size_t offset;
  std::size_t width;
};
constexpr Field statusField{0, 1};
constexpr Field numberField{1, numberFieldSize};
constexpr Field dateField{8, maxDate};
constexpr Field timeField{16, maxTime};
constexpr Field toField{21, maxName};
constexpr Field fromField{46, maxName};
constexpr Field subjectField{71, maxName};
constexpr Field passwordField{96, maxPassword};
constexpr Field blockCountField{116, blockCountFieldSize};
// From here on the offsets mark raw bytes rather than padded text, so they bypass fieldText and
// putField.
constexpr std::size_t activeOffset = 122;
constexpr std::size_t conferenceOffset = 123;
constexpr std::size_t netTagOffset = 127;

std::string fieldText(std::span<const std::uint8_t> block, Field f) {
  return asText(block.subspan(f.offset, f.width));
}

// Cuts text to the field width but does not pad shorter text, so the block must be blank-filled
// beforehand.
void putField(std::span<std::uint8_t> block, Field f, std::string_view text) {
  // memcpy: std::copy_n from chars into bytes goes a byte at a time.
  const std::size_t n = std::min(text.size(), f.width);
  // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
  if (n != 0) std::memcpy(block.data() + f.offset, text.data(), n);
}

std::string trimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  // Without this return, a blank or empty string would pass npos to substr, which throws.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

std::string trimTrailingBlanks(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  return std::string(s.substr(0, last + 1));
}

std::string packetFilePath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // The empty test comes first because back() on an empty string is undefined.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

std::uint32_t parseMessageNumber(std::string_view field) {
  std::uint32_t value = 0;
  for (char c : field) {
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

std::uint32_t parseBlockCount(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::uint32_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(field[i] - '0');
  }
  // Only blanks or NULs may follow the digits: "12abc " reads 12, meets 'a' and gives 0; "-3"
  // reads no digit and stops at the sign.
  for (; i < field.size(); ++i) {
    if (field[i] != ' ' && field[i] != '\0') return 0;
  }
  return value;
}

QwkHeader decodeHeader(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, blockSize> block;
  block.fill(' ');
  std::copy_n(bytes.begin(), std::min(bytes.size(), blockSize), block.begin());

  QwkHeader h;
  // Kept as found, so a status of 0x00 or 0x01 reaches the caller, who has to test for the end of
  // the messages.
  h.status = static_cast<char>(block[statusField.offset]);
  h.messageNumber = parseMessageNumber(fieldText(block, numberField));
  h.date = trimTrailingBlanks(fieldText(block, dateField));
  h.time = trimTrailingBlanks(fieldText(block, timeField));
  h.to = trimTrailingBlanks(fieldText(block, toField));
  h.from = trimTrailingBlanks(fieldText(block, fromField));
  h.subject = trimTrailingBlanks(fieldText(block, subjectField));
  h.password = trimTrailingBlanks(fieldText(block, passwordField));
  h.blockCount = parseBlockCount(fieldText(block, blockCountField));
  h.conference = getLe16(std::span<const std::uint8_t>(block).subspan(conferenceOffset, 2));
  h.netTag = block[netTagOffset] == '*';
  return h;
}

void encodeReplyHeader(const QwkHeader& h, std::span<std::uint8_t, blockSize> block) {
  // The fill supplies all padding, and also blanks the reference number and logical message
  // number, which are not set below.
  std::fill(block.begin(), block.end(), static_cast<std::uint8_t>(' '));
  block[statusField.offset] = static_cast<std::uint8_t>(h.status);
  putField(block, numberField, std::to_string(h.messageNumber));
  putField(block, dateField, h.date);
  putField(block, timeField, h.time);
  putField(block, toField, h.to);
  putField(block, fromField, h.from);
  putField(block, subjectField, h.subject);
  putField(block, passwordField, h.password);
  putField(block, blockCountField, std::to_string(h.blockCount));
  block[activeOffset] = static_cast<std::uint8_t>(activeFlag);
  putLe16(block.subspan(conferenceOffset, 2), h.conference);
  block[netTagOffset] = h.netTag ? '*' : ' ';
}

bool isExtendedLine(std::string_view line) {
  return line.size() >= 2 && line[0] == '\xFF' && line[1] == '@';
}

ExtendedField parseExtendedLine(std::string_view line) {
  ExtendedField f;
  // Takes indexes 2 to 8; the colon at index 9 is skipped without being checked.
  if (line.size() > 2) f.name = trimBlanks(line.substr(2, 7));
  // substr throws when its start lies past the end, hence the size test; a line without a value
  // leaves it empty.
  if (line.size() > 10) f.value = trimBlanks(line.substr(10, maxExtendedValueRead));
  return f;
}

std::string buildExtendedLine(std::string_view name, std::string_view value) {
  std::string line = "\xFF@";
  line += name.substr(0, 7);
  line.resize(9, ' ');
  line += ':';
  line += value.substr(0, maxExtendedValueWritten);
  // A 30-character value makes 40 characters, padded to 72 before the 'N'; 63 characters already
  // make 73, so neither step applies.
  if (line.size() < extendedLineSize - 1) line.resize(extendedLineSize - 1, ' ');
  if (line.size() < extendedLineSize) line += 'N';
  return line;
}

}  // namespace qtoss::qwk
