/*
 * Converts between the 190-byte message header and its struct, between the header's date text and
 * the "MM-DD-YY" and "HH:MM" texts, and between message numbers and file names. The header is
 * written and read strictly in sequence, so encode and decode must name the same fields in the
 * same order and widths. Date parsing picks a form by where its separators stand, then cuts the
 * parts out at fixed columns.
 */
#include "msgbase/fido/fido_records.h"

#include <array>

#include "msgbase/dates.h"
#include "msgbase/text.h"

namespace qtoss::fido {

namespace {

// Stamps are stored date word first, then time word: the order the *.MSG
// software in use reads (a time-first stamp is misread by it).
void stamp(ByteWriter& out, std::uint32_t packed) {
  out.le16(static_cast<std::uint16_t>(packed >> 16));
  out.le16(static_cast<std::uint16_t>(packed & 0xFFFF));
}

std::uint32_t stamp(ByteReader& in) {
  // Two statements, because the operands of | have no fixed evaluation order and the date word
  // must be read first.
  const std::uint32_t date = in.le16();
  const std::uint32_t time = in.le16();
  return (date << 16) | time;
}

// Characters from (1-based) position at, count of them, of a text padded
// with blanks; blanks become "0".
std::string digits(std::string_view padded, std::size_t at, std::size_t count) {
  // The text must reach past at - 1, or substr throws; the caller pads to 20 characters for this.
  // A day " 5" comes out as "05".
  std::string s(padded.substr(at - 1, count));
  for (char& c : s) {
    if (c == ' ') c = '0';
  }
  return s;
}

std::string monthDigits(std::string_view name) {
  static constexpr std::array<std::string_view, 12> months = {
      "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::string upper = upperText(name);
  for (std::size_t i = 0; i < months.size(); ++i) {
    if (upper == months[i]) return padLeft(std::to_string(i + 1), '0', 2);
  }
  // An unknown month does not fail the parse: "05 Xyz 94" gives "00-05-94".
  return "00";
}

}  // namespace

void encode(const FidoMsgHeader& h, ByteWriter& out) {
  out.fixedText(h.fromName, nameField);         // 0
  out.fixedText(h.toName, nameField);           // 36
  out.fixedText(h.subject, subjectField);       // 72
  out.fixedText(h.dateTimeText, dateTextField); // 144
  out.le16(h.readCount);                        // 164
  out.le16(h.destNode);                         // 166
  out.le16(h.origNode);                         // 168
  out.le16(h.cost);                             // 170
  out.le16(h.origNet);                          // 172
  out.le16(h.destNet);                          // 174
  stamp(out, h.writtenStamp);                   // 176
  stamp(out, h.arrivedStamp);                   // 180
  out.le16(h.replyToNum);                       // 184
  out.le16(h.attributes);                       // 186
  out.le16(h.nextReplyNum);                     // 188
}

bool decode(ByteReader& in, FidoMsgHeader& h) {
  // A field without its NUL could give 36 characters; the cut to 35 leaves what encode can store
  // again.
  h.fromName = in.fixedText(nameField).substr(0, maxName);
  h.toName = in.fixedText(nameField).substr(0, maxName);
  h.subject = in.fixedText(subjectField).substr(0, maxSubject);
  h.dateTimeText = in.fixedText(dateTextField);
  h.readCount = in.le16();
  h.destNode = in.le16();
  h.origNode = in.le16();
  h.cost = in.le16();
  h.origNet = in.le16();
  h.destNet = in.le16();
  h.writtenStamp = stamp(in);
  h.arrivedStamp = stamp(in);
  h.replyToNum = in.le16();
  h.attributes = in.le16();
  h.nextReplyNum = in.le16();
  return in.ok();
}

std::string dateTimeTextOf(std::string_view date, std::string_view time) {
  // Padded so that the substr calls below stay in range for a short date. The whole text is 19
  // characters, which leaves one byte of the field for the NUL.
  const std::string d = padRight(date.substr(0, 8), ' ', 8);
  std::string text = d.substr(3, 2) + " " + monthAbbrev(textToInt(d.substr(0, 2))) + " " +
                     d.substr(6, 2) + "  ";
  text += padRight(time.substr(0, 5), ' ', 5) + ":00";
  return text;
}

bool parseDateText(std::string_view text, std::string& date, std::string& time) {
  const std::string s = padRight(text.substr(0, dateTextField), ' ', dateTextField);
  std::string d, t;
  // In "05 Jan 94  13:45:00" s[10] is the second blank and the time starts at column 12; with one
  // blank, s[10] is already the "1" of 13 and it starts at 11.
  if (s[2] == ' ') {
    // 05 Jan 94  13:45:00; some writers leave one blank before the time.
    t = digits(s, s[10] == ' ' ? 12 : 11, 5);
    d = monthDigits(s.substr(3, 3)) + "-" + digits(s, 1, 2) + "-" + digits(s, 8, 2);
  } else if (s[3] == ' ') {
    // Sat  5 Jan 94 13:45
    t = digits(s, 15, 5);
    d = monthDigits(s.substr(7, 3)) + "-" + digits(s, 5, 2) + "-" + digits(s, 12, 2);
  } else if (s[2] == '-') {
    // 05-01-1994 13:45, day first
    t = digits(s, 12, 5);
    // The pieces carry their dashes along: "01-" + "05-" + "94" from 05-01-1994.
    d = digits(s, 4, 3) + digits(s, 1, 3) + digits(s, 9, 2);
  } else {
    return false;
  }
  if (d.size() != 8 || t.size() != 5) return false;
  date = std::move(d);
  time = std::move(t);
  return true;
}

std::int32_t messageNumberOf(std::string_view fileName) {
  const std::size_t dot = fileName.find('.');
  // At most five digits, so n stays within 99999 and cannot overflow. The first dot counts, so
  // "5.msg.bak" has the extension ".msg.bak" and is refused.
  if (dot == std::string_view::npos || dot == 0 || dot > 5) return 0;
  if (upperText(fileName.substr(dot)) != ".MSG") return 0;
  std::int32_t n = 0;
  for (char c : fileName.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= firstNumber && n <= lastNumber ? n : 0;
}

// No leading zeros, so the number read from "05.msg" gives back "5.msg".
std::string messageFileName(std::int32_t n) { return std::to_string(n) + ".msg"; }

}  // namespace qtoss::fido
