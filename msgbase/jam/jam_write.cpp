// JamBase: building a message, storing it, and changing stored ones.
#include "msgbase/dates.h"
#include "msgbase/fido_address.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/text.h"

namespace qtoss::jam {

namespace {

// True when line starts with word followed by ":", a blank or nothing, so
// that REPLYADDR is not taken for REPLY.
bool startsWithWord(std::string_view line, std::string_view word) {
  if (line.substr(0, word.size()) != word) return false;
  return line.size() == word.size() || line[word.size()] == ':' || line[word.size()] == ' ';
}

// The text after a kludge's keyword: leading colons dropped, blanks trimmed.
std::string kludgeValue(std::string_view line, std::size_t from) {
  std::string value = line.size() > from ? std::string(line.substr(from)) : std::string();
  value = stripLeading(value, ':');
  return trimChar(value, ' ');
}

// The length of the leading subfields of area that end at or before limit.
std::size_t wholeSubfieldsWithin(std::span<const std::uint8_t> area, std::size_t limit) {
  std::size_t end = 0;
  while (area.size() - end >= subfieldHeaderSize) {
    const std::size_t next = end + subfieldHeaderSize + getLe32(area.subspan(end + 4, 4));
    if (next > limit || next > area.size()) break;
    end = next;
  }
  return end;
}

}  // namespace

void JamBase::writeChar(char c) {
  if (c == lineEnd) {
    lineWrapped_ = false;
  } else if (c != '\n') {
    lineWrapped_ = true;
  }
  text_ += c;
  textPos_ = static_cast<std::int32_t>(text_.size());
}

// Whole runs at once; the line state is the one the last byte other than
// LF leaves, as writeChar would leave it.
void JamBase::writeText(std::string_view s) {
  const std::size_t last = s.find_last_not_of('\n');
  if (last != std::string_view::npos) lineWrapped_ = s[last] != lineEnd;
  text_.append(s);
  textPos_ = static_cast<std::int32_t>(text_.size());
}

void JamBase::writeLine(std::string_view s) {
  text_.append(s);
  text_ += lineEnd;
  lineWrapped_ = false;
  textPos_ = static_cast<std::int32_t>(text_.size());
}

void JamBase::addSubfield(std::uint16_t kind, std::string_view data) {
  if (subfields_.size() + subfieldHeaderSize + data.size() >= maxSubfieldArea) return;
  appendSubfield(kind, data, subfields_);
}

void JamBase::writeKludge(std::string_view line) {
  if (!line.empty() && line.front() == ctrlA) line.remove_prefix(1);
  if (startsWithWord(line, "PID")) {
    addSubfield(sub::pid, kludgeValue(line, 3).substr(0, maxPidValue));
  } else if (startsWithWord(line, "MSGID")) {
    const std::string value = kludgeValue(line, 5).substr(0, maxMsgIdValue);
    addSubfield(sub::msgId, value);
    header_.msgIdCrc = jamCrc(value);
  } else if (startsWithWord(line, "INTL") || startsWithWord(line, "TOPT") ||
             startsWithWord(line, "FMPT")) {
    // Addresses travel in their own subfields.
  } else if (startsWithWord(line, "REPLY")) {
    const std::string value = kludgeValue(line, 5).substr(0, maxMsgIdValue);
    addSubfield(sub::replyId, value);
    header_.replyCrc = jamCrc(value);
  } else if (startsWithWord(line, "PATH")) {
    addSubfield(sub::path, kludgeValue(line, 4));
  } else {
    addSubfield(sub::unknownKludge, trimChar(line, ' '));
  }
}

// The date and time texts as a Unix time, seconds 0; two-digit years below
// 80 are 20yy.
std::uint32_t JamBase::writtenDate() const {
  auto field = [](std::string_view s, std::size_t at) {
    if (s.size() < at + 2) return s.size() > at ? textToInt(s.substr(at, 2)) : 0;
    const char a = s[at], b = s[at + 1];
    if (a >= '0' && a <= '9' && b >= '0' && b <= '9') return (a - '0') * 10 + (b - '0');
    return textToInt(s.substr(at, 2));  // blanks, signs: as the general reading takes them
  };
  DateTimeRec dt;
  const std::int32_t yy = field(record_.date, 6);
  dt.year = static_cast<std::uint16_t>(yy < 80 ? 2000 + yy : 1900 + yy);
  dt.month = static_cast<std::uint16_t>(field(record_.date, 0));
  dt.day = static_cast<std::uint16_t>(field(record_.date, 3));
  dt.hour = static_cast<std::uint16_t>(field(record_.time, 0));
  dt.minute = static_cast<std::uint16_t>(field(record_.time, 3));
  // Unsigned arithmetic: 32-bit JAM dates reach past 2038.
  const std::int64_t days = julianDay(dt.year, dt.month, dt.day) - unixEpochJulianDay;
  return static_cast<std::uint32_t>(days * 86400 + dt.hour * 3600 + dt.minute * 60);
}

DosCode JamBase::writeMessage() {
  if (lineWrapped_) {
    writeChar(lineEnd);
    writeChar('\n');
  }
  header_.attribute &= ~(attr::typeLocal | attr::typeEcho | attr::typeNet);
  switch (mailType()) {
    case MailType::Local: header_.attribute |= attr::typeLocal; break;
    case MailType::Echo: header_.attribute |= attr::typeEcho; break;
    case MailType::Net: header_.attribute |= attr::typeNet; break;
  }
  header_.revision = 1;
  header_.dateProcessed = static_cast<std::uint32_t>(dosTimeToUnix(dosNow(files_.dos())));
  header_.dateWritten = writtenDate();
  if (!isOpen()) return DosCode::InvalidHandle;
  if (!lockBase()) return notLocked;
  const DosCode result = storeMessage();
  unlockBase();
  return result;
}

// The header record and the index entry of the message built, its text at
// header_.textOffset and its header to go at headerOffset, appended to
// record and entry.
void JamBase::encodeStored(std::uint32_t headerOffset, Bytes& record, Bytes& entry) {
  // The names, subject and addresses always go in; kludges that would leave
  // them no room are left out, last ones first.
  Bytes& own = ownSubfields_;
  own.clear();
  const WorkRecord& r = record_;
  if (!r.to.empty()) appendSubfield(sub::receiverName, r.to, own);
  if (!r.from.empty()) appendSubfield(sub::senderName, r.from, own);
  if (!r.subject.empty())
    appendSubfield(isFileRequest() ? sub::requestedFile : sub::subject, r.subject, own);
  if (r.dest != FidoAddress{}) appendSubfield(sub::destAddress, formatAddress(r.dest), own);
  if (r.orig != FidoAddress{}) appendSubfield(sub::origAddress, formatAddress(r.orig), own);
  const std::size_t kludges = wholeSubfieldsWithin(subfields_, maxSubfieldArea - 1 - own.size());
  header_.subfieldLen = static_cast<std::uint32_t>(kludges + own.size());
  recordToFixedPart(header_);
  if (record.empty()) record.reserve(msgHeaderSize + kludges + own.size());
  ByteWriter out(record);
  encode(header_, out);
  out.bytes(std::span<const std::uint8_t>(subfields_).first(kludges));
  out.bytes(own);
  ByteWriter eo(entry);
  encode(IndexEntry{jamCrc(r.to), headerOffset}, eo);
}

DosCode JamBase::fileSizes(std::uint32_t& jdt, std::uint32_t& jhr, std::uint32_t& jdx) {
  DosCode code = fileSize(*jdt_, jdt);
  if (isOk(code)) code = fileSize(*jhr_, jhr);
  if (isOk(code)) code = fileSize(*jdx_, jdx);
  return code;
}

// The message built is the next one, its text at textOffset.
void JamBase::numberMessage(std::uint32_t textOffset) {
  header_.textOffset = textOffset;
  header_.msgNum = static_cast<std::uint32_t>(highNum() + 1);
  record_.msgNum = static_cast<std::int32_t>(header_.msgNum);
  header_.textLen = static_cast<std::uint32_t>(text_.size());
}

// Under the lock: text, then header, then the index entry that makes the
// message visible, so a reader never finds an entry without its header; then
// the counters. A step that fails takes the files back to their sizes before,
// so that a full disk leaves neither a part of a message nor one that the
// caller is told was not stored.
DosCode JamBase::storeMessage() {
  // Held only under a lock the caller keeps: writeMessage's own is let go
  // at once, and that would write the message in any case.
  if (holding_ && lockCount_ > 1) return holdMessage();
  std::uint32_t jdtSize = 0, jhrSize = 0, jdxSize = 0;
  DosCode code = fileSizes(jdtSize, jhrSize, jdxSize);
  if (!isOk(code)) return code;
  auto undo = [&](DosCode failed) {
    forgetSizes();
    (void)jdx_->truncate(jdxSize);
    (void)jhr_->truncate(jhrSize);
    (void)jdt_->truncate(jdtSize);
    invalidateIndexCache();
    forgetHeaderWindow();
    readWindow_.clear();
    return failed;
  };
  numberMessage(jdtSize);
  if (!text_.empty()) {
    code = writeAt(*jdt_, jdtSize, asBytes(text_));
    if (!isOk(code)) return undo(code);
  }
  readWindow_.clear();

  Bytes record, entry;
  encodeStored(jhrSize, record, entry);
  code = writeAt(*jhr_, jhrSize, record);
  if (!isOk(code)) return undo(code);
  code = writeAt(*jdx_, jdxSize - jdxSize % static_cast<std::uint32_t>(indexEntrySize), entry);
  if (!isOk(code)) return undo(code);

  ++baseHeader_.activeMsgs;
  ++baseHeader_.modCounter;
  code = writeBaseHeader();
  if (!isOk(code)) {
    --baseHeader_.activeMsgs;
    --baseHeader_.modCounter;
    return undo(code);  // the unlock writes the counters as they were
  }
  return DosCode::Ok;
}

// ------------------------------------------------------------ held messages

bool JamBase::holdWrites(bool on) {
  holding_ = on;
  return true;
}

std::size_t JamBase::heldBytes() const {
  return held_.texts.size() + held_.headers.size() + held_.entries.size();
}

// The message goes into the held buffers, numbered and counted as if
// written; a file it would carry past the formats' limit refuses it as the
// write would, and nothing of it is held.
DosCode JamBase::holdMessage() {
  if (held_.count == 0) {
    std::uint32_t jdtSize = 0, jhrSize = 0, jdxSize = 0;
    if (DosCode code = fileSizes(jdtSize, jhrSize, jdxSize); !isOk(code)) return code;
    resetHeld();
    held_.textsAt = jdtSize;
    held_.headersAt = jhrSize;
    held_.jdxSizeBefore = jdxSize;
    held_.entriesAt = jdxSize - jdxSize % static_cast<std::uint32_t>(indexEntrySize);
    held_.counters = baseHeader_;
    held_.countersChanged = baseHeaderChanged_;
  }
  const std::uint64_t textAt = std::uint64_t{held_.textsAt} + held_.texts.size();
  const std::uint64_t headerAt = std::uint64_t{held_.headersAt} + held_.headers.size();
  const std::uint64_t entryAt = std::uint64_t{held_.entriesAt} + held_.entries.size();
  numberMessage(static_cast<std::uint32_t>(textAt));
  readWindow_.clear();
  const std::size_t headersBefore = held_.headers.size(), entriesBefore = held_.entries.size();
  encodeStored(static_cast<std::uint32_t>(headerAt), held_.headers, held_.entries);
  if (textAt + text_.size() > maxBaseFileSize ||
      headerAt + (held_.headers.size() - headersBefore) > maxBaseFileSize ||
      entryAt + (held_.entries.size() - entriesBefore) > maxBaseFileSize) {
    held_.headers.resize(headersBefore);
    held_.entries.resize(entriesBefore);
    return DosCode::FileTooLarge;
  }
  // Byte for byte of one type, so that it goes as one copy.
  const std::span<const std::uint8_t> text = asBytes(text_);
  held_.texts.insert(held_.texts.end(), text.begin(), text.end());
  held_.count += 1;
  ++baseHeader_.activeMsgs;
  ++baseHeader_.modCounter;
  baseHeaderChanged_ = true;
  return DosCode::Ok;
}

DosCode JamBase::writeHeldTexts(HeldPlace& place) {
  place = HeldPlace{held_.entriesAt, held_.headersAt,
                    std::uint64_t{held_.headersAt} + held_.headers.size()};
  if (held_.count == 0 || held_.textsWritten) return DosCode::Ok;
  DosCode code = held_.texts.empty() ? DosCode::Ok : writeAt(*jdt_, held_.textsAt, held_.texts);
  if (isOk(code)) code = writeAt(*jhr_, held_.headersAt, held_.headers);
  if (!isOk(code)) {
    dropHeld();
    return code;
  }
  held_.textsWritten = true;
  return DosCode::Ok;
}

// The next count entries, after the texts and headers they reach.
DosCode JamBase::writeHeldEntries(std::size_t count) {
  HeldPlace place;
  DosCode code = writeHeldTexts(place);
  if (!isOk(code) || held_.count == 0) return code;
  const std::size_t left = held_.entries.size() - held_.entriesWritten;
  const std::size_t bytes = std::min(left, count * indexEntrySize);
  if (bytes == 0) return DosCode::Ok;
  code = writeAt(*jdx_, held_.entriesAt + static_cast<std::uint32_t>(held_.entriesWritten),
                 std::span<const std::uint8_t>(held_.entries).subspan(held_.entriesWritten, bytes));
  if (!isOk(code)) {
    dropHeld();
    return code;
  }
  held_.entriesWritten += bytes;
  return DosCode::Ok;
}

DosCode JamBase::writeHeldCounters() {
  if (held_.count == 0) return DosCode::Ok;
  const DosCode code = writeBaseHeader();
  held_.countersWritten = true;  // perhaps in part when it failed
  if (!isOk(code)) dropHeld();
  return code;
}

// Under the lock still held: nobody else has written since, so the sizes
// before are the files' own again.
void JamBase::dropHeld() {
  if (held_.count == 0) return;
  forgetSizes();
  (void)jdx_->truncate(held_.jdxSizeBefore);
  (void)jhr_->truncate(held_.headersAt);
  (void)jdt_->truncate(held_.textsAt);
  baseHeader_ = held_.counters;
  baseHeaderChanged_ = held_.countersChanged;
  if (held_.countersWritten) (void)writeBaseHeader();  // back as they were
  invalidateIndexCache();
  forgetHeaderWindow();
  readWindow_.clear();
  resetHeld();
}

// Empty, the buffers' room kept for the next run of messages unless it is
// large and not asked to stay: a packet's many bases would each keep a
// batch's worth.
void JamBase::resetHeld(bool keepRoom) {
  constexpr std::size_t smallRoom = 64 * 1024;
  for (Bytes* b : {&held_.texts, &held_.headers, &held_.entries}) {
    if (!keepRoom && b->capacity() > smallRoom) {
      Bytes().swap(*b);
    } else {
      b->clear();
    }
  }
  held_.count = 0;
  held_.entriesWritten = 0;
  held_.textsWritten = false;
  held_.countersWritten = false;
}

DosCode JamBase::writeAllHeld() {
  DosCode code = writeHeldEntries(held_.count);
  if (isOk(code)) code = writeHeldCounters();
  if (isOk(code)) resetHeld();
  return code;
}

DosCode JamBase::countHeldStored(const HeldPlace& place, std::uint32_t& count) {
  count = 0;
  if (!isOpen()) return DosCode::InvalidHandle;
  std::uint32_t size = 0;
  DosCode code = fileSize(*jdx_, size);
  if (!isOk(code) || place.entriesFrom >= size) return code;
  Bytes raw(size - static_cast<std::uint32_t>(place.entriesFrom));
  std::size_t got = 0;
  code = readAt(*jdx_, static_cast<std::uint32_t>(place.entriesFrom), raw, got);
  if (!isOk(code)) return code;
  ByteReader in(std::span<const std::uint8_t>(raw).first(got));
  IndexEntry e;
  while (decode(in, e)) {
    if (e.holdsMessage() && e.headerOffset >= place.headersFrom && e.headerOffset < place.headersTo)
      ++count;
  }
  return DosCode::Ok;
}

void JamBase::rewriteHeader() {
  if (!isOpen() || !lockBase()) {
    lastError_ = notLocked;
    return;
  }
  IndexEntry e;
  DosCode code = loadEntry(e);
  if (isOk(code) && !e.holdsMessage()) code = noMessage;
  std::uint32_t size = 0;
  if (isOk(code)) code = fileSize(*jhr_, size);
  // Never write where no header is: a damaged entry would grow the file.
  if (isOk(code) && (e.headerOffset < baseHeaderSize ||
                     std::uint64_t{e.headerOffset} + msgHeaderSize > size))
    code = damaged;
  if (isOk(code)) {
    recordToFixedPart(header_);
    Bytes fixed;
    fixed.reserve(msgHeaderSize);
    ByteWriter out(fixed);
    encode(header_, out);
    if (!gatherHeader(e.headerOffset, fixed)) code = writeAt(*jhr_, e.headerOffset, fixed);
  }
  unlockBase();
  lastError_ = code;
}

void JamBase::deleteMessage() {
  if (isDeleted()) return;
  if (!isOpen() || !lockBase()) {
    lastError_ = notLocked;
    return;
  }
  // The lock refreshed the index; an entry someone else emptied stays so.
  IndexEntry e;
  DosCode code = loadEntry(e);
  if (isOk(code) && !e.holdsMessage()) code = noMessage;
  if (isOk(code)) {
    setAttr(MsgAttr::Deleted, true);
    rewriteHeader();
    code = lastError_;
  }
  if (isOk(code)) {
    // Only this entry is written: the rest of the cached window may be older
    // than what other writers have stored since.
    code = writeEntry(static_cast<std::int64_t>(current_) - baseNum(), IndexEntry{});
  }
  if (isOk(code)) {
    if (baseHeader_.activeMsgs > 0) --baseHeader_.activeMsgs;
    ++baseHeader_.modCounter;
    code = writeBaseHeader();
  } else if (code == damaged) {
    setAttr(MsgAttr::Deleted, false);  // nothing changed on disk
  }
  unlockBase();
  lastError_ = code;
}

}  // namespace qtoss::jam
