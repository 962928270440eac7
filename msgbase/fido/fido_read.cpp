// FidoMsgBase: reading a stored message's header, its control lines and its text.
#include <algorithm>

#include "msgbase/fido/fido_base.h"
#include "msgbase/text.h"

namespace qtoss::fido {

namespace {

constexpr std::size_t readChunk = 0xFFFF;
// What a header whose date text no form fits gives.
constexpr std::string_view unknownDate = "09-06-89";
constexpr std::string_view unknownTime = "19:76";
constexpr std::size_t lineWindow = 255;

}  // namespace

// The whole file is read at once: the control lines anywhere in the text
// carry the addresses, and the text is then served from memory.
void FidoMsgBase::readHeader() {
  closeMessageFile();
  lineWrapped_ = false;
  lastError_ = DosCode::Ok;
  record_ = WorkRecord{};
  record_.msgNum = current_;
  record_.orig = {defaultZone_, 0, 0, 0};
  record_.dest = {defaultZone_, 0, 0, 0};
  stored_.clear();
  position_ = textEnd_ = static_cast<std::int32_t>(headerSize);
  endOfText_ = false;
  const std::string name = messagePath(current_);
  if (current_ == 0 || !files_.fileExists(name)) {
    lastError_ = noMessage;
    return;
  }
  // Read/write so that the setters can change it; read-only when that is
  // all the file or the directory allows.
  if (!file_.openExisting(name, dosModeReadWriteDenyNone) &&
      !file_.openExisting(name, dosModeReadDenyNone)) {
    lastError_ = cannotOpenMessage;
    return;
  }
  storedOpen_ = true;
  const auto size = static_cast<std::size_t>(std::max(file_.sizeOfFile(), 0));
  stored_.resize(size);
  std::size_t have = 0;
  bool ok = file_.seekTo(0);
  while (ok && have < size) {
    std::uint16_t got = 0;
    const std::size_t want = std::min(readChunk, size - have);
    ok = file_.readBytes(std::span(reinterpret_cast<std::uint8_t*>(stored_.data()) + have, want), got);
    if (got == 0) break;
    have += got;
  }
  stored_.resize(have);
  if (!ok) lastError_ = files_.lastFileError();
  if (stored_.size() < headerSize && isOk(lastError_)) lastError_ = damaged;

  // A short file gives what it has; the fields past its end read as 0.
  Bytes raw(headerSize, 0);
  std::copy_n(stored_.begin(), std::min(stored_.size(), headerSize), raw.begin());
  ByteReader in(raw);
  FidoMsgHeader h;
  (void)decode(in, h);
  record_.from = h.fromName;
  record_.to = h.toName;
  record_.subject = h.subject;
  record_.cost = h.cost;
  record_.replyTo = h.replyToNum;
  record_.firstReply = h.nextReplyNum;
  record_.orig.net = h.origNet;
  record_.orig.node = h.origNode;
  record_.dest.net = h.destNet;
  record_.dest.node = h.destNode;
  attributesToRecord(h.attributes);
  if (!fido::parseDateText(h.dateTimeText, record_.date, record_.time)) {
    record_.date = std::string(unknownDate);
    record_.time = std::string(unknownTime);
  }
  const std::size_t nul = stored_.find('\0', headerSize);
  textEnd_ = static_cast<std::int32_t>(nul == std::string::npos ? std::max(stored_.size(), headerSize) : nul);
  readKludges();
}

void FidoMsgBase::readKludges() {
  const auto end = static_cast<std::size_t>(textEnd_);
  std::size_t p = headerSize;
  while (p < end) {
    std::size_t e = stored_.find(lineEnd, p);
    if (e == std::string::npos || e > end) e = end;
    std::string_view line(stored_.data() + p, e - p);
    if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
    // Only control lines: a text line that starts with "Intl" is no address.
    if (!line.empty() && line.front() == ctrlA) processKludgeLine(line);
    p = e + 1;
  }
}

void FidoMsgBase::processKludgeLine(std::string_view line) {
  if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
  if (!line.empty() && line.front() == ctrlA) line.remove_prefix(1);
  const std::string word = upperText(line.substr(0, 4));
  auto zoneOf = [](const std::string& field) {
    const std::string f = trimChar(field, ' ');
    return static_cast<std::uint16_t>(textToInt(f.substr(0, f.find(':'))));
  };
  if (word == "INTL") {
    record_.dest.zone = zoneOf(wordField(line, 2));
    record_.orig.zone = zoneOf(wordField(line, 3));
  } else if (word == "TOPT" || word == "FMPT") {
    std::int32_t point = 0;
    if (parseInt(wordField(line, 2), point)) {
      (word == "TOPT" ? record_.dest : record_.orig).point = static_cast<std::uint16_t>(point);
    }
  }
}

void FidoMsgBase::startText() {
  position_ = static_cast<std::int32_t>(headerSize);
  endOfText_ = false;
  lineWrapped_ = false;
}

char FidoMsgBase::readChar() {
  if (position_ < static_cast<std::int32_t>(headerSize) || position_ >= textEnd_ ||
      static_cast<std::size_t>(position_) >= stored_.size() ||
      stored_[static_cast<std::size_t>(position_)] == '\0') {
    endOfText_ = true;
    return '\0';
  }
  return stored_[static_cast<std::size_t>(position_++)];
}

// Word wrap at maxLen (254 at most). A line that fills up is cut after its
// last blank and the next one starts after it, losing one leading blank.
std::string FidoMsgBase::readLine(std::uint16_t maxLen) {
  const std::size_t limit = maxLen >= 255 ? 254 : maxLen;
  const bool prevWrapped = lineWrapped_;
  lineWrapped_ = true;
  if (position_ < static_cast<std::int32_t>(headerSize)) position_ = static_cast<std::int32_t>(headerSize);
  if (position_ >= textEnd_) {
    endOfText_ = true;
    return {};
  }
  const auto start = static_cast<std::size_t>(position_);
  const std::size_t stop = std::min(start + lineWindow, static_cast<std::size_t>(textEnd_));
  std::string line;
  std::size_t p = start, cut = 0, afterBlank = 0;
  bool lineEndSeen = false, leadDropped = false;
  while (line.size() < limit && !lineEndSeen && p < stop) {
    const char c = stored_[p++];
    if (isDroppedFromLines(c)) continue;
    if (c == lineEnd) {
      lineEndSeen = true;
      lineWrapped_ = false;
    } else if (c == ' ' && prevWrapped && line.empty() && !leadDropped) {
      leadDropped = true;
    } else {
      line += c;
      if (c == ' ') {
        cut = line.size();
        afterBlank = p;
      }
    }
  }
  position_ = static_cast<std::int32_t>(p);
  if (lineEndSeen || p >= stop) return line;
  // Full: what did not fit starts the next line.
  if (cut > 0) {
    line.resize(cut);
    position_ = static_cast<std::int32_t>(afterBlank);
  }
  return line;
}

}  // namespace qtoss::fido
