#include "msgbase/msgbase.h"

namespace qtoss {

bool MsgBase::lockBase() { return false; }
bool MsgBase::unlockBase() { return false; }
void MsgBase::setCost(std::uint16_t) {}
std::uint16_t MsgBase::getCost() { return 0; }
std::int32_t MsgBase::getNextReply() { return 0; }
void MsgBase::setNextReply(std::int32_t) {}
void MsgBase::setEchoPending(bool) {}
bool MsgBase::lastLineWrapped() { return lineWrapped_; }
std::int32_t MsgBase::getMsgOrdinal() { return getMsgNum(); }

void MsgBase::writeText(std::string_view s) {
  for (char c : s) writeChar(c);
}

void MsgBase::writeLine(std::string_view s) {
  writeText(s);
  writeChar(lineEnd);
}

void MsgBase::writeKludge(std::string_view line) { writeLine(line); }

// A format that cannot hold messages holds none: there is nothing to write.
DosCode MsgBase::writeHeldTexts(HeldPlace& place) {
  place = HeldPlace{};
  return DosCode::Ok;
}
DosCode MsgBase::writeHeldEntries(std::size_t) { return DosCode::Ok; }
DosCode MsgBase::writeHeldCounters() { return DosCode::Ok; }
DosCode MsgBase::countHeldStored(const HeldPlace&, std::uint32_t& count) {
  count = 0;
  return DosCode::Ok;
}

std::size_t MsgBase::readText(std::string& out, std::size_t max) {
  std::size_t n = 0;
  for (; n < max && !endOfText(); ++n) out.push_back(readChar());
  return n;
}

// The end-of-text test comes before the character just read is handled, so a
// format whose endOfText turns true on reading the last character never hands
// that character out (texts stored here end with a line end).
std::string MsgBase::readLine(std::uint16_t maxLen) {
  if (endOfText()) return {};
  std::string line;
  bool done = false;
  std::size_t cut = 0;               // length up to and including the last kept blank
  std::int32_t resume = getTextPos();  // where to go on after a cut at a blank
  bool prev = lineWrapped_;
  lineWrapped_ = true;

  std::int32_t before = getTextPos();
  char ch = readChar();
  while (!endOfText() && line.size() < maxLen && !done) {
    if (isDroppedFromLines(ch)) {
      // kept nowhere
    } else if (ch == lineEnd) {
      done = true;
      lineWrapped_ = false;
    } else if (ch == ' ') {
      // A line that continues a wrapped one loses its first blank only.
      if (!prev || !line.empty()) {
        line += ' ';
        cut = line.size();
        resume = getTextPos();
      } else {
        prev = false;
      }
    } else {
      line += ch;
    }
    if (!done) {
      before = getTextPos();
      ch = readChar();
    }
  }
  if (done || endOfText()) return line;

  // The line is full.
  if (cut == 0) {
    setTextPos(before);  // the character read but not kept starts the next line
    return line;
  }
  setTextPos(resume);
  line.resize(cut);
  return line;
}

std::string MsgBase::readTextLine(std::uint16_t maxLen) {
  std::string line = readLine(maxLen);
  while (!endOfText() && !line.empty() && line[0] == ctrlA) line = readLine(maxLen);
  return line;
}

std::int32_t MsgBase::getHighActiveMsgNum() {
  seekFirst(getHighMsgNum());
  if (!seekFound()) seekPrior();
  return seekFound() ? getMsgNum() : 0;
}

}  // namespace qtoss
