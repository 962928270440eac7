// JamBase: reading a message's header, its control lines and its text.
#include <algorithm>

#include "msgbase/dates.h"
#include "msgbase/fido_address.h"
#include "msgbase/jam/jam_base.h"

namespace qtoss::jam {

namespace {

// addControlLine keeps controlLines_ within this many bytes, so a message with very many kludges
// can't grow the buffer without limit.
constexpr std::size_t controlLineCapacity = 4097;
constexpr std::size_t textWindowSize = 8193;
// A new window starts this far before the wanted byte, so a short step back still finds its bytes
// without another read.
constexpr std::uint32_t textWindowLead = 80;
// Subfields are looked at while their offset is below this.
constexpr std::size_t subfieldWalkLimit = 8191;

// JAM dates are unsigned seconds, so they reach 2106.
DateTimeRec jamDateTime(std::uint32_t secs) {
  // The division is unsigned and comes before the cast: the largest value gives 49710 days, which
  // fits easily. For 90061 seconds the day is 1 and the rest 3661, so the time is 01:01:01.
  const CalendarDate d = julianToDate(static_cast<std::int32_t>(secs / 86400) + unixEpochJulianDay);
  const std::uint32_t t = secs % 86400;
  return {static_cast<std::uint16_t>(d.year), static_cast<std::uint16_t>(d.month),
          static_cast<std::uint16_t>(d.day), static_cast<std::uint16_t>(t / 3600),
          static_cast<std::uint16_t>(t % 3600 / 60), static_cast<std::uint16_t>(t % 60)};
}

}  // namespace

// Reads in two steps because the subfield length is known only after the fixed part is decoded. A
// failed read leaves headerBytes_ empty, while cut-off subfields also return damaged but keep
// their bytes; readHeader tells the two apart by that.
DosCode JamBase::readMsgHeaderAt(std::uint32_t offset) {
  subfieldArea_ = 0;
  // The fixed part, then the subfields it announces (up to the area's limit).
  headerBytes_.resize(msgHeaderSize);
  std::size_t got = 0;
  DosCode code = readHeaderBytes(offset, headerBytes_, got);
  if (isOk(code) && got < msgHeaderSize) code = damaged;
  MsgHeader h;
  if (isOk(code)) {
    ByteReader in(std::span<const std::uint8_t>(headerBytes_).first(got));
    if (!decode(in, h)) code = damaged;
  }
  // The announced length comes from the file, so it is capped before it sizes the buffer: at most
  // 76 + 8192 bytes are asked for.
  const std::size_t wanted =
      msgHeaderSize + std::min<std::size_t>(isOk(code) ? h.subfieldLen : 0, maxSubfieldArea);
  if (isOk(code) && wanted > got) {
    headerBytes_.resize(wanted);
    std::size_t more = 0;
    code = readHeaderBytes(offset + static_cast<std::uint32_t>(got),
                           std::span<std::uint8_t>(headerBytes_).subspan(got), more);
    got += more;
  }
  if (!isOk(code)) {
    header_ = MsgHeader{};
    // A default MsgHeader has revision 1, so 0 sets the record of a failed read apart.
    header_.revision = 0;
    fixedPartToRecord();
    headerBytes_.clear();
    return code;
  }
  header_ = h;
  fixedPartToRecord();
  headerBytes_.resize(got);
  // Cannot wrap: a read shorter than the fixed part has already returned as damaged.
  const std::size_t present = got - msgHeaderSize;
  // With 500 bytes announced and 300 present the area is 300 and the result damaged. With 10000
  // announced and 8192 present the area is 8192 and the result Ok, since the cap and not the file
  // cut it.
  subfieldArea_ = std::min<std::size_t>(header_.subfieldLen, present);
  // The file ends inside the subfields the header announces.
  if (header_.subfieldLen > present && present < maxSubfieldArea) return damaged;
  return DosCode::Ok;
}

void JamBase::addControlLine(std::string_view prefix, std::string_view data) {
  std::string line;
  line += ctrlA;
  line += prefix;
  line += data.substr(0, maxControlData);
  line += lineEnd;
  // The inner min keeps the unsigned subtraction from wrapping. With 4090 bytes held there is room
  // for 7 more, and with 4097 for none.
  const std::size_t room = controlLineCapacity - std::min(controlLines_.size(), controlLineCapacity);
  controlLines_.append(line, 0, std::min(room, line.size()));
}

// Needs the header's fixed part already in place, as the file subfields depend on its attributes.
// A repeated name or subject replaces the earlier one, while control lines pile up in stored
// order.
void JamBase::walkSubfields() {
  const std::span<const std::uint8_t> area =
      std::span<const std::uint8_t>(headerBytes_).subspan(msgHeaderSize, subfieldArea_);
  // 64 bits wide, so adding a dataLen near 0xFFFFFFFF moves past the area instead of wrapping back
  // into it.
  std::uint64_t p = 0;
  while (p < subfieldWalkLimit && p < area.size()) {
    if (area.size() - p < subfieldHeaderSize) {
      lastError_ = damaged;
      return;
    }
    ByteReader in(area.subspan(static_cast<std::size_t>(p)));
    SubfieldHeader sh;
    (void)decode(in, sh);
    // The data is clipped to what is left and still used: with 50 announced and 20 remaining, 20
    // bytes are taken. The full length then carries p beyond the area, which ends the loop.
    if (sh.dataLen > in.remaining()) lastError_ = damaged;  // runs past the subfield area
    const std::string data =
        asText(in.bytes(std::min<std::size_t>(sh.dataLen, in.remaining())));
    p += subfieldHeaderSize + static_cast<std::uint64_t>(sh.dataLen);
    const std::string_view v = data;
    switch (sh.kind) {
      case sub::origAddress:
        record_.orig = {};
        (void)parseAddress(v.substr(0, maxAddressText), FidoAddress{}, record_.orig);
        break;
      case sub::destAddress:
        record_.dest = {};
        (void)parseAddress(v.substr(0, maxAddressText), FidoAddress{}, record_.dest);
        break;
      case sub::senderName: record_.from = std::string(v.substr(0, maxName)); break;
      case sub::receiverName: record_.to = std::string(v.substr(0, maxName)); break;
      case sub::subject: record_.subject = std::string(v.substr(0, maxSubject)); break;
      case sub::attachedFile:
        // A file name takes the subject's place only when the attribute is set. If a subject
        // subfield is there too, the later of the two wins.
        if (isFileAttach()) record_.subject = std::string(v.substr(0, maxSubject));
        break;
      case sub::requestedFile:
        if (isFileRequest()) record_.subject = std::string(v.substr(0, maxSubject));
        break;
      case sub::msgId: addControlLine("MSGID: ", v); break;
      case sub::replyId: addControlLine("REPLY: ", v); break;
      case sub::pid: addControlLine("PID: ", v); break;
      case sub::trace: addControlLine("Via ", v); break;
      // No prefix, because writeKludge stores such a line with its own keyword.
      case sub::unknownKludge: addControlLine("", v); break;
      case sub::seenBy: addControlLine("SEEN-BY: ", v); break;
      case sub::path: addControlLine("PATH: ", v); break;
      case sub::flags: addControlLine("FLAGS: ", v); break;
      default: break;
    }
  }
}

// Control goes from the index entry to the header it points to, then to the subfields. Without a
// found, open message it returns early with the names, subject and control lines empty and
// lastError_ Ok.
void JamBase::readHeader() {
  lastError_ = DosCode::Ok;
  lineWrapped_ = false;
  record_.from.clear();
  record_.to.clear();
  record_.subject.clear();
  controlLines_.clear();
  if (!seekFound() || !isOpen()) return;
  IndexEntry e;
  DosCode code = loadEntry(e);
  if (isOk(code) && !e.holdsMessage()) code = noMessage;
  if (isOk(code)) code = readMsgHeaderAt(e.headerOffset);
  // A header whose subfields are cut short still gives what is there.
  if (!isOk(code) && headerBytes_.empty()) {
    header_.msgNum = static_cast<std::uint32_t>(current_);  // names the message that failed
    record_.msgNum = static_cast<std::int32_t>(header_.msgNum);
    lastError_ = code;
    return;
  }
  // Set before the walk, which changes lastError_ only to report damage and so never hides this
  // code.
  lastError_ = code;
  const DateTimeRec written = jamDateTime(header_.dateWritten);
  record_.date = dateText(written);
  record_.time = clockText(written);
  // The walk sets an address only when its subfield exists, so one left from the previous message
  // must go first.
  record_.orig = {};
  record_.dest = {};
  walkSubfields();
}

// Call after readHeader, whose header_ and controlLines_ decide the range. Control lines take
// negative positions: 120 bytes of them start textPos_ at -120, and the stored text follows.
void JamBase::startText() {
  lineWrapped_ = false;
  textStart_ = header_.textOffset;
  std::int64_t length = header_.textLen;
  std::uint32_t size = 0;
  if (jdt_ && isOk(fileSize(*jdt_, size)) && textStart_ + length > size) {
    // The text runs past the end of .jdt: read only what is there.
    lastError_ = damaged;
    // With a file of 1000 bytes, a text at 900 of length 200 is cut to 100; one starting beyond
    // 1000 would give a negative length and gets 0.
    length = std::max<std::int64_t>(static_cast<std::int64_t>(size) - textStart_, 0);
  }
  // Read positions are 32-bit signed: a text out of their reach reads empty.
  constexpr std::int64_t lastPos = 0x7FFFFFFE;
  if (textStart_ > lastPos) {
    textStart_ = 0;
    length = 0;
  }
  // The last position is inclusive: start 100 and length 10 end at 109, and an empty text ends one
  // before its start. The cap leaves room for textPos_ to step one past the end without overflow.
  textEnd_ = std::min(textStart_ + length - 1, lastPos);
  if (!controlLines_.empty()) {
    textPos_ = -static_cast<std::int32_t>(controlLines_.size());
  } else {
    textPos_ = static_cast<std::int32_t>(textStart_);
  }
}

char JamBase::readChar() {
  if (textPos_ < 0) {
    // Maps the negative position to an index: with 120 bytes held, -120 reads index 0 and -1 reads
    // index 119.
    const auto at = static_cast<std::int64_t>(controlLines_.size()) + textPos_;
    const char c = at >= 0 ? controlLines_[static_cast<std::size_t>(at)] : '\0';
    // Zero means the control lines are used up, so reading jumps to the text's place in the file.
    if (++textPos_ == 0) textPos_ = static_cast<std::int32_t>(textStart_);
    return c;
  }
  const auto p = static_cast<std::uint32_t>(textPos_);
  if (p < windowStart_ || p >= windowStart_ + readWindow_.size()) {
    // For p = 5000 the window starts at 4920; for p up to 80 it starts at 0, as the subtraction
    // would wrap.
    windowStart_ = p > textWindowLead ? p - textWindowLead : 0;
    readWindow_.assign(textWindowSize, 0);
    std::size_t got = 0;
    DosCode code = jdt_ ? readAt(*jdt_, windowStart_, readWindow_, got) : DosCode::InvalidHandle;
    // Shrunk to the bytes really read, so the range checks here and in readText never accept the
    // zero filling.
    readWindow_.resize(isOk(code) ? got : 0);
    if (!isOk(code)) lastError_ = code;
    if (p >= windowStart_ + readWindow_.size()) {
      // Nothing there: end the text rather than read on.
      if (isOk(code)) lastError_ = damaged;
      // One past both the text's end and this byte, so endOfText turns true and a reading loop
      // stops.
      textPos_ = static_cast<std::int32_t>(std::max<std::int64_t>(textEnd_ + 1, p + 1));
      return '\0';
    }
  }
  ++textPos_;
  return static_cast<char>(readWindow_[p - windowStart_]);
}

std::size_t JamBase::readText(std::string& out, std::size_t max) {
  std::size_t n = 0;
  while (n < max && !endOfText()) {
    const auto p = static_cast<std::uint32_t>(textPos_);
    if (textPos_ < 0 || p < windowStart_ || p >= windowStart_ + readWindow_.size()) {
      // Control lines, and a window to read first, go as readChar has them.
      out.push_back(readChar());
      ++n;
      continue;
    }
    // A run out of the window: up to its end, the text's end or max.
    const std::size_t run = std::min<std::size_t>(
        {max - n, windowStart_ + readWindow_.size() - p,
         static_cast<std::size_t>(textEnd_ - textPos_ + 1)});
    // With 5000 bytes still wanted, 300 left in the window and 1000 left in the text, the run is
    // 300; the next turn goes through readChar to move the window.
    out.append(reinterpret_cast<const char*>(readWindow_.data()) + (p - windowStart_), run);
    textPos_ += static_cast<std::int32_t>(run);
    n += run;
  }
  return n;
}

bool JamBase::endOfText() {
  // Control lines are still waiting, even when the stored text is empty.
  if (textPos_ < 0) return false;
  return textPos_ < textStart_ || textPos_ > textEnd_;
}

}  // namespace qtoss::jam
