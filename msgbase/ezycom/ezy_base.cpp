// EzyBase: opening and creating a board, reading and writing its messages,
// the seeks and the combined last-read file.
#include "msgbase/ezycom/ezy_base.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "msgbase/dates.h"
#include "msgbase/text.h"

namespace qtoss::ezy {

namespace {

const OpenMode sharedRead = OpenMode::fromDos(dosModeReadDenyNone);
const OpenMode sharedReadWrite = OpenMode::fromDos(dosModeReadWriteDenyNone);
constexpr std::uint8_t dosModeReadWriteDenyWrite = 0x22;
const OpenMode appendMode = OpenMode::fromDos(dosModeReadWriteDenyWrite);

// Deny-write has no counterpart on the host, so appenders of one text file
// also serialise on this byte, far past any text.
constexpr std::uint32_t appendLockAt = 0x7FFFFFFE;

// readHeader, rewriteHeader: the current number holds no record.
constexpr DosCode noMessage = DosCode::FileNotFound;
// writeMessage: the text file could not be opened for appending.
constexpr DosCode textNotOpened = DosCode::AccessDenied;

constexpr auto headerBytes = static_cast<std::uint32_t>(headerSize);
constexpr std::uint32_t boardsPerLastReadGroup = 16;
constexpr char lastReadName[] = "LastComb.Bbs";

struct AttrBit {
  MsgAttr attr;
  bool network;  // in the network attribute byte, else the message attribute byte
  std::uint8_t bit;
};
constexpr AttrBit attrBits[] = {
    {MsgAttr::Local, false, msg::local},
    {MsgAttr::Received, false, msg::received},
    {MsgAttr::Private, false, msg::privateMsg},
    {MsgAttr::Deleted, false, msg::deleted},
    {MsgAttr::Crash, true, net::crash},
    {MsgAttr::KillSent, true, net::killSent},
    {MsgAttr::Sent, true, net::sent},
    {MsgAttr::FileAttach, true, net::fileAttach},
    {MsgAttr::ReceiptRequest, true, net::receiptRequest},
    {MsgAttr::IsReceipt, true, net::isReceipt},
    {MsgAttr::FileRequest, true, net::fileRequest},
};

const RecordRules ezyRules = [] {
  RecordRules r;
  r.maxName = maxName;
  r.maxSubject = maxSubject;
  for (const AttrBit& a : attrBits) r.held.set(a.attr, true);
  r.held.set(MsgAttr::EchoPending, true);  // its bit depends on the mail type
  r.keepsCost = true;
  return r;
}();

// Two decimal digits of s at at, 0 when s is too short.
int field(std::string_view s, std::size_t at) {
  return s.size() >= at + 2 ? textToInt(s.substr(at, 2)) : 0;
}

}  // namespace

EzyBase::EzyBase(SharedFiles& files) : WorkRecordBase(ezyRules), files_(files) {
  text_.reserve(maxTextWritten);
}

// ------------------------------------------------------- open, close, create

void EzyBase::setBasePath(std::string_view location) { paths_ = boardPaths(location); }

bool EzyBase::baseExists() { return paths_.usable() && files_.fileExists(paths_.headerFile); }

DosCode EzyBase::openBase() {
  if (headerFile_ || textFile_) (void)closeBase();
  lastError_ = DosCode::Ok;
  if (!paths_.usable()) return DosCode::BadBoardNumber;
  if (!baseExists()) {
    if (DosCode code = createBase(0, 0); !isOk(code)) return code;
  }
  DosCode code = DosCode::Ok;
  if (!files_.resetRetried(paths_.headerFile, sharedReadWrite, headerFile_) ||
      !files_.resetRetried(paths_.textFile, sharedRead, textFile_)) {
    code = files_.lastFileError();
    if (isOk(code)) code = DosCode::FileNotFound;
  }
  std::uint32_t size = 0;
  if (isOk(code)) code = headerFile_->size(size);
  // A header file of part records was written by something else, or cut.
  if (isOk(code) && size % headerBytes != 0) code = damaged;
  if (!isOk(code)) (void)closeBase();
  current_ = 0;
  found_ = false;
  return code;
}

DosCode EzyBase::closeBase() {
  if (headerFile_) (void)headerFile_->close();
  if (textFile_) (void)textFile_->close();
  headerFile_.reset();
  textFile_.reset();
  return DosCode::Ok;
}

// The root files are not held open between messages, so each one written to
// is opened again for its sync. One that is gone (rebuilt or removed by other
// software) holds none of our updates any more; anything else that keeps a
// sync from happening is reported, and the file stays due for the next sync.
DosCode EzyBase::syncBase() {
  DosCode first = DosCode::Ok;
  for (auto* file : {&textFile_, &headerFile_}) {
    if (!*file) continue;
    const DosCode code = (*file)->sync();
    if (isOk(first)) first = code;
  }
  const std::pair<const std::string*, bool*> rootFiles[] = {{&paths_.fastIndex, &fastIndexDirty_},
                                                             {&paths_.exportFlags, &exportFlagsDirty_},
                                                             {&paths_.counts, &countsDirty_}};
  for (const auto& [name, dirty] : rootFiles) {
    if (!*dirty) continue;
    std::unique_ptr<DosFile> f;
    DosCode code = DosCode::Ok;
    if (files_.resetRetried(*name, sharedRead, f)) {
      code = f->sync();
      (void)f->close();
    } else {
      code = files_.lastFileError();
      if (code == DosCode::FileNotFound || code == DosCode::PathNotFound) code = DosCode::Ok;
    }
    if (isOk(code)) *dirty = false;
    if (isOk(first)) first = code;
  }
  return first;
}

// The board's two files, made only when missing: a board that holds
// messages is never written afresh. The area directory is made when the
// root is there and it is not; the root files are made when missing, their
// failures not reported.
DosCode EzyBase::createBase(std::uint16_t, std::uint16_t) {
  if (!paths_.usable()) return DosCode::BadBoardNumber;
  if (!paths_.root.empty() && !files_.dirExists(paths_.root)) return DosCode::PathNotFound;
  if (!files_.dirExists(paths_.areaDir)) {
    if (DosCode code = files_.dos().makeDir(paths_.areaDir); !isOk(code)) return code;
  }
  const std::int32_t headerSizeNow = files_.fileSizeOf(paths_.headerFile);
  // Headers that point into a text file that is gone are not ours to paper over.
  if (headerSizeNow > 0 && files_.fileSizeOf(paths_.textFile) < 0) return damaged;
  for (const std::string* name : {&paths_.textFile, &paths_.headerFile}) {
    std::unique_ptr<DosFile> f;
    DosCode code = files_.dos().createNew(*name, f);
    if (isOk(code)) code = f->close();
    if (code == DosCode::FileExists) code = DosCode::Ok;
    if (!isOk(code)) return code;
  }
  const std::tuple<const std::string*, std::size_t, bool*> rootFiles[] = {
      {&paths_.fastIndex, 0, &fastIndexDirty_},
      {&paths_.exportFlags, exportFlagsSize, &exportFlagsDirty_},
      {&paths_.counts, countsSize, &countsDirty_}};
  for (const auto& [name, size, dirty] : rootFiles) {
    std::unique_ptr<DosFile> f;
    if (!isOk(files_.dos().createNew(*name, f))) continue;
    *dirty = true;
    const Bytes zeros(size, 0);
    if (size > 0) (void)f->write(zeros);
    (void)f->close();
  }
  return DosCode::Ok;
}

std::int32_t EzyBase::records() {
  std::uint32_t size = 0;
  if (headerFile_) {
    if (!isOk(headerFile_->size(size))) return 0;
  } else {
    size = static_cast<std::uint32_t>(std::max(files_.fileSizeOf(paths_.headerFile), 0));
  }
  return static_cast<std::int32_t>(size / headerBytes);
}

std::int32_t EzyBase::getHighMsgNum() { return records(); }

// -------------------------------------------------------- work record fields

std::uint8_t EzyBase::echoBit() const {
  switch (mailType()) {
    case MailType::Echo: return msg::echoPending;
    case MailType::Net: return msg::netPending;
    case MailType::Local: break;
  }
  return 0;
}

bool EzyBase::isEchoPending() { return echoBit() != 0 && hasAttr(MsgAttr::EchoPending); }

void EzyBase::setEchoPending(bool on) {
  if (echoBit() != 0) setAttr(MsgAttr::EchoPending, on);
}

void EzyBase::headerToRecord() {
  for (const AttrBit& a : attrBits) {
    const std::uint8_t byte = a.network ? header_.netAttr : header_.msgAttr;
    record_.attrs.set(a.attr, (byte & a.bit) != 0);
  }
  record_.attrs.set(MsgAttr::EchoPending, echoBit() != 0 && (header_.msgAttr & echoBit()) != 0);
  record_.from = header_.from;
  record_.to = header_.to;
  record_.subject = header_.subject;
  record_.orig = header_.orig;
  record_.dest = header_.dest;
  record_.cost = header_.cost;
  record_.replyTo = header_.replyTo;
  record_.firstReply = header_.seeAlso;
  record_.msgNum = current_;
}

// Bits the record does not know (the other mail type's pending bit, the
// extra attributes) stay as read.
void EzyBase::recordToHeader() {
  for (const AttrBit& a : attrBits) {
    std::uint8_t& byte = a.network ? header_.netAttr : header_.msgAttr;
    byte = static_cast<std::uint8_t>(record_.attrs.has(a.attr) ? byte | a.bit : byte & ~a.bit);
  }
  if (const std::uint8_t echo = echoBit(); echo != 0) {
    header_.msgAttr = static_cast<std::uint8_t>(record_.attrs.has(MsgAttr::EchoPending)
                                                    ? header_.msgAttr | echo
                                                    : header_.msgAttr & ~echo);
  }
  header_.from = record_.from;
  header_.to = record_.to;
  header_.subject = record_.subject;
  header_.orig = record_.orig;
  header_.dest = record_.dest;
  header_.cost = record_.cost;
  header_.replyTo = static_cast<std::uint16_t>(record_.replyTo & 0xFFFF);
  header_.seeAlso = static_cast<std::uint16_t>(record_.firstReply & 0xFFFF);
}

std::string EzyBase::getDate() { return dosDateText(header_.posted); }
std::string EzyBase::getTime() { return dosTimeText(header_.posted).substr(0, 5); }

void EzyBase::startNewMessage() {
  text_.clear();
  textPos_ = 0;
  lastWasCr_ = false;
  dropped_ = false;
  header_ = Header{};
  const std::string date = record_.date, time = record_.time;
  record_ = WorkRecord{};
  record_.date = date;
  record_.time = time;
}

// ------------------------------------------------------------------- writing

void EzyBase::writeChar(char c) {
  if (text_.size() >= maxTextWritten) {
    dropped_ = true;
    return;
  }
  text_ += c;
  textPos_ = static_cast<std::int32_t>(text_.size());
  if (c == lineEnd) {
    lastWasCr_ = true;
  } else if (c != '\n') {
    lastWasCr_ = false;
  }
}

DosCode EzyBase::writeMessage() {
  // Only characters of the caller's are counted as cut, not the line end
  // and NUL that find no room after them.
  textCut_ = dropped_ ? "text cut to " + std::to_string(maxTextWritten) + " characters" : "";
  if (!lastWasCr_) writeChar(lineEnd);
  writeChar('\0');
  DateTimeRec dt;
  const int yy = field(record_.date, 6);
  dt.year = static_cast<std::uint16_t>(yy < 80 ? 2000 + yy : 1900 + yy);
  dt.month = static_cast<std::uint16_t>(field(record_.date, 0));
  dt.day = static_cast<std::uint16_t>(field(record_.date, 3));
  dt.hour = static_cast<std::uint16_t>(field(record_.time, 0));
  dt.minute = static_cast<std::uint16_t>(field(record_.time, 3));
  recordToHeader();
  header_.posted = packDosTime(dt);
  header_.received = header_.posted;
  if (!headerFile_) return DosCode::InvalidHandle;

  std::unique_ptr<DosFile> text;
  if (!files_.resetRetried(paths_.textFile, appendMode, text)) return textNotOpened;
  DosCode code = files_.lockRegionRetried(*text, appendLockAt, 1);
  if (isOk(code)) {
    code = appendText(*text);
    (void)files_.unlockRegion(*text, appendLockAt, 1);
  }
  const DosCode closed = text->close();
  return isOk(code) ? closed : code;
}

// Under the append lock: the text, then the header that makes the message
// visible, then the root files. A text or header write that fails takes both
// files back to their sizes before, so that a full disk leaves no part of a
// message behind.
DosCode EzyBase::appendText(DosFile& text) {
  std::uint32_t textSize = 0, headerFileSize = 0;
  DosCode code = text.size(textSize);
  if (isOk(code)) code = headerFile_->size(headerFileSize);
  if (!isOk(code)) return code;
  const std::uint32_t at = headerFileSize - headerFileSize % headerBytes;
  auto undo = [&](DosCode failed) {
    (void)headerFile_->truncate(at);
    (void)text.truncate(textSize);
    return failed;
  };
  header_.textOffset = textSize;
  header_.textLength = static_cast<std::uint32_t>(text_.size());
  if (!files_.seekChecked(text, textSize) || !files_.writeBlockRetried(text, asBytes(text_)))
    return undo(files_.lastFileError());
  Bytes record;
  ByteWriter out(record);
  encode(header_, out);
  if (!files_.seekChecked(*headerFile_, at) || !files_.writeBlockRetried(*headerFile_, record))
    return undo(files_.lastFileError());
  current_ = static_cast<std::int32_t>(at / headerBytes + 1);
  record_.msgNum = current_;
  updateRootFiles();
  return DosCode::Ok;
}

// Best effort: the shared root files are helpers other programs rebuild, so
// their failures do not make the message unstored.
void EzyBase::updateRootFiles() {
  const std::uint32_t board = paths_.board;
  std::unique_ptr<DosFile> f;
  if (!isReceived() && files_.resetRetried(paths_.fastIndex, sharedReadWrite, f)) {
    std::uint32_t size = 0;
    if (isOk(f->size(size))) {
      Bytes entry;
      ByteWriter out(entry);
      encode(FastIndexEntry{receiverChecksum(record_.to), paths_.board,
                            static_cast<std::uint16_t>(current_ & 0xFFFF)},
             out);
      const auto whole = static_cast<std::uint32_t>(size - size % fastIndexSize);
      // A write that failed may still have changed part of the file.
      if (files_.seekChecked(*f, whole)) {
        fastIndexDirty_ = true;
        (void)files_.writeBlockRetried(*f, entry);
      }
    }
    (void)f->close();
  }
  if (isEchoPending() && files_.resetRetried(paths_.exportFlags, sharedReadWrite, f)) {
    const std::uint8_t one = 1;
    if (files_.seekChecked(*f, board - 1)) {
      exportFlagsDirty_ = true;
      (void)files_.writeBlockRetried(*f, {&one, 1});
    }
    (void)f->close();
  }
  if (files_.resetRetried(paths_.counts, sharedReadWrite, f)) {
    const std::uint32_t word = (board - 1) * 2;
    if (isOk(files_.lockRegionRetried(*f, word, 2))) {
      std::uint8_t raw[2] = {0, 0};
      std::size_t got = 0;
      if (files_.seekChecked(*f, word) && files_.readBlockRetried(*f, raw, got)) {
        putLe16(raw, static_cast<std::uint16_t>(getLe16(raw) + 1));
        if (files_.seekChecked(*f, word)) {
          countsDirty_ = true;
          (void)files_.writeBlockRetried(*f, raw);
        }
      }
      (void)files_.unlockRegion(*f, word, 2);
    }
    (void)f->close();
  }
}

DosCode EzyBase::writeRecord(std::int32_t number) {
  if (!headerFile_ || number < 1 || number > records()) return noMessage;
  recordToHeader();
  Bytes record;
  ByteWriter out(record);
  encode(header_, out);
  const auto at = static_cast<std::uint32_t>(number - 1) * headerBytes;
  if (!files_.seekChecked(*headerFile_, at) || !files_.writeBlockRetried(*headerFile_, record))
    return files_.lastFileError();
  return DosCode::Ok;
}

void EzyBase::rewriteHeader() { lastError_ = writeRecord(current_); }

void EzyBase::deleteMessage() {
  setAttr(MsgAttr::Deleted, true);
  rewriteHeader();
}

// ------------------------------------------------------------------- reading

void EzyBase::readHeader() {
  if (!headerFile_ || current_ < 1 || current_ > records()) return;
  lastError_ = DosCode::Ok;
  lineWrapped_ = false;
  endOfText_ = false;
  Bytes raw(headerSize);
  std::size_t got = 0;
  const auto at = static_cast<std::uint32_t>(current_ - 1) * headerBytes;
  Header h;
  if (!files_.seekChecked(*headerFile_, at) || !files_.readBlockRetried(*headerFile_, raw, got)) {
    lastError_ = files_.lastFileError();
  } else {
    ByteReader in(std::span<const std::uint8_t>(raw).first(got));
    if (!decode(in, h)) lastError_ = damaged;
  }
  header_ = isOk(lastError_) ? h : Header{};
  headerToRecord();
}

void EzyBase::startText() {
  std::uint32_t size = 0;
  if (!textFile_ || !isOk(textFile_->size(size)) ||
      static_cast<std::int32_t>(header_.textOffset) < 0 || header_.textOffset > size) {
    lastError_ = textOutsideFile;
    text_.clear();
    textCut_.clear();
    return;
  }
  textPos_ = 0;
  endOfText_ = false;
  lineWrapped_ = false;
  // One character past the read limit tells whether anything but the final
  // NUL is left unread.
  const std::uint32_t want = std::min<std::uint32_t>(header_.textLength, maxTextRead + 1);
  // A text running past the end of its file is read as far as it goes.
  if (header_.textLength > size - header_.textOffset) lastError_ = textOutsideFile;
  text_.assign(std::min(want, size - header_.textOffset), '\0');
  std::size_t got = 0;
  auto* into = reinterpret_cast<std::uint8_t*>(text_.data());
  if (!files_.seekChecked(*textFile_, header_.textOffset) ||
      !files_.readBlockRetried(*textFile_, {into, text_.size()}, got))
    lastError_ = files_.lastFileError();
  text_.resize(got);
  const bool cut = header_.textLength > maxTextRead + 1 ||
                   (text_.size() > maxTextRead && text_[maxTextRead] != '\0' &&
                    text_[maxTextRead] != lineEnd);
  textCut_ = cut ? "text cut to " + std::to_string(maxTextRead) + " characters" : "";
}

char EzyBase::readChar() {
  const auto pos = static_cast<std::size_t>(std::max(textPos_, 0));
  if (textPos_ < 0 || pos >= maxTextRead || pos >= header_.textLength || pos >= text_.size() ||
      text_[pos] == '\0') {
    endOfText_ = true;
    return '\0';
  }
  ++textPos_;
  return text_[pos];
}

// ---------------------------------------------------------------------- seek

void EzyBase::seekFirst(std::int32_t msgNum) {
  current_ = std::max(msgNum, 1) - 1;
  seekNext();
}

void EzyBase::seekNext() {
  if (current_ < records()) {
    ++current_;
    found_ = true;
  } else {
    found_ = false;
  }
}

void EzyBase::seekPrior() {
  if (current_ > 0) --current_;
  if (current_ <= 0) found_ = false;
}

void EzyBase::seekYoursFirst(std::string_view name, std::string_view handle) {
  yourName_ = upperText(name.substr(0, maxName));
  yourHandle_ = upperText(handle.substr(0, maxName));
  current_ = 0;
  seekYoursNext();
}

void EzyBase::seekYoursNext() {
  const std::int32_t high = getHighMsgNum();
  seekFirst(current_ + 1);
  while (found_ && current_ <= high) {
    readHeader();
    const std::string to = upperText(header_.to);
    if (!isReceived() && (to == yourHandle_ || to == yourName_)) return;
    seekNext();
  }
  found_ = false;
}

// ---------------------------------------------------------------- last read

void EzyBase::setLastReadFile(std::string_view dir, std::uint32_t blockSize) {
  lastReadDir_ = withBackslash(dir);
  lastReadBlock_ = blockSize;
}

// Boards go in groups of 16, each group led by a word of its own.
std::uint32_t EzyBase::lastReadPosition(std::int32_t userNum) const {
  const std::uint32_t b = paths_.board - 1u;
  return 2 * (b + b / boardsPerLastReadGroup + 1) +
         static_cast<std::uint32_t>(userNum) * lastReadBlock_;
}

std::int32_t EzyBase::getLastRead(std::int32_t userNum) {
  if (!paths_.usable()) return 0;
  std::unique_ptr<DosFile> f;
  if (!files_.resetRetried(lastReadDir_ + lastReadName, sharedRead, f)) return 0;
  std::uint8_t raw[2] = {0, 0};
  std::size_t got = 0;
  if (!files_.seekChecked(*f, lastReadPosition(userNum)) || !files_.readBlockRetried(*f, raw, got))
    got = 0;
  (void)f->close();
  const std::uint16_t word = got == 2 ? getLe16(raw) : 0;
  return word == 0 ? 0 : word - 1;
}

void EzyBase::setLastRead(std::int32_t userNum, std::int32_t msgNum) {
  if (!paths_.usable()) return;
  std::unique_ptr<DosFile> f;
  if (!files_.resetRetried(lastReadDir_ + lastReadName, sharedReadWrite, f)) {
    lastError_ = files_.lastFileError();
    return;
  }
  std::uint8_t raw[2];
  putLe16(raw, static_cast<std::uint16_t>((msgNum + 1) & 0xFFFF));
  DosCode code = DosCode::Ok;
  if (!files_.seekChecked(*f, lastReadPosition(userNum)) || !files_.writeBlockRetried(*f, raw))
    code = files_.lastFileError();
  const DosCode closed = f->close();
  lastError_ = isOk(code) ? closed : code;
}

}  // namespace qtoss::ezy
