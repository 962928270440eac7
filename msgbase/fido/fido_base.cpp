// FidoMsgBase: the directory and its number map, building and storing new
// messages, the header fields, seeking, deleting and the last-read words.
#include "msgbase/fido/fido_base.h"

#include <algorithm>
#include <bit>

#include "msgbase/dates.h"
#include "msgbase/text.h"
#include "platform/dos_path.h"

namespace qtoss::fido {

namespace {

constexpr std::uint16_t windowSize = 4000;
constexpr std::size_t mapBytes = 4001;
constexpr std::size_t maxYourName = 35;

struct AttrBit {
  MsgAttr attr;
  std::uint16_t bit;
};
constexpr AttrBit attrBits[] = {
    {MsgAttr::Private, flag::privateMsg},     {MsgAttr::Crash, flag::crash},
    {MsgAttr::Received, flag::received},      {MsgAttr::Sent, flag::sent},
    {MsgAttr::FileAttach, flag::fileAttach},  {MsgAttr::KillSent, flag::killSent},
    {MsgAttr::Local, flag::local},            {MsgAttr::FileRequest, flag::fileRequest},
    {MsgAttr::ReceiptRequest, flag::receiptRequest}, {MsgAttr::IsReceipt, flag::isReceipt},
    {MsgAttr::AuditRequest, flag::auditRequest},
};

std::uint16_t bitOf(MsgAttr a) {
  for (const AttrBit& b : attrBits) {
    if (b.attr == a) return b.bit;
  }
  return 0;
}

const RecordRules fidoRules = [] {
  RecordRules r;
  r.maxName = maxName;
  r.maxSubject = maxSubject;
  for (const AttrBit& b : attrBits) r.held.set(b.attr, true);
  r.alwaysOn = {MsgAttr::EchoPending};  // every message is still to be sent on
  r.keepsCost = true;
  return r;
}();

// The date and time texts as a DOS packed value, seconds 0; two-digit years
// below 80 are 20yy.
std::uint32_t packedOfTexts(std::string_view date, std::string_view time) {
  auto field = [](std::string_view s, std::size_t at) {
    return s.size() >= at + 2 ? textToInt(s.substr(at, 2)) : 0;
  };
  DateTimeRec dt;
  const std::int32_t yy = field(date, 6);
  dt.year = static_cast<std::uint16_t>(yy <= 79 ? 2000 + yy : 1900 + yy);
  dt.month = static_cast<std::uint16_t>(field(date, 0));
  dt.day = static_cast<std::uint16_t>(field(date, 3));
  dt.hour = static_cast<std::uint16_t>(field(time, 0));
  dt.minute = static_cast<std::uint16_t>(field(time, 3));
  dt.second = 0;
  return packDosTime(dt);
}

}  // namespace

FidoMsgBase::FidoMsgBase(SharedFiles& files)
    : WorkRecordBase(fidoRules), files_(files), file_(files, windowSize), map_(mapBytes, 0) {}

FidoMsgBase::~FidoMsgBase() { closeMessageFile(); }

// ------------------------------------------------------------- the directory

void FidoMsgBase::setBasePath(std::string_view location) {
  // Kept whole: host paths have no DOS length limit.
  dir_ = location.empty() ? std::string() : dospath::withSeparator(location);
}

bool FidoMsgBase::baseExists() { return !dir_.empty() && files_.dirExists(dir_); }

DosCode FidoMsgBase::createBase(std::uint16_t, std::uint16_t) {
  if (dir_.empty()) return DosCode::PathNotFound;
  (void)files_.makeDirPath(dir_);
  return files_.dirExists(dir_) ? DosCode::Ok : DosCode::CannotMakeDir;
}

DosCode FidoMsgBase::openBase() {
  closeMessageFile();
  lastError_ = DosCode::Ok;
  current_ = 0;
  if (!baseExists()) return noDirectory;
  rebuildMap();
  return DosCode::Ok;
}

DosCode FidoMsgBase::closeBase() {
  closeMessageFile();
  return DosCode::Ok;
}

bool FidoMsgBase::lockBase() {
  if (!lookHolds()) rebuildMap();
  return false;
}

bool FidoMsgBase::lookHolds() {
  DirStamp now;
  return lookValid_ && isOk(files_.dos().directoryStamp(dir_, now)) && now == look_;
}

void FidoMsgBase::afterOwnChange(bool held) {
  lookValid_ = held && isOk(files_.dos().directoryStamp(dir_, look_));
}

bool FidoMsgBase::inMap(std::int32_t n) const {
  if (n < firstNumber || n > lastNumber) return false;
  const auto u = static_cast<std::uint32_t>(n);
  return (map_[u / 8] & (1u << (u % 8))) != 0;
}

void FidoMsgBase::mark(std::int32_t n, bool on) {
  if (n < firstNumber || n > lastNumber) return;
  const auto u = static_cast<std::uint32_t>(n);
  const auto bit = static_cast<std::uint8_t>(1u << (u % 8));
  map_[u / 8] = static_cast<std::uint8_t>(on ? map_[u / 8] | bit : map_[u / 8] & ~bit);
  if (on && n > high_) high_ = n;
  if (!on && n == high_) high_ = highestInMap();
}

// The stamp is taken before the listing, so that a name added while the
// directory is read shows as a change at the next look. Only the names are
// read: the numbers need no sizes or times.
void FidoMsgBase::rebuildMap() {
  std::fill(map_.begin(), map_.end(), std::uint8_t{0});
  high_ = 0;
  lookValid_ = isOk(files_.dos().directoryStamp(dir_, look_));
  std::vector<std::string> names;
  if (!isOk(files_.dos().listFileNames(dir_ + "*.MSG", names))) lookValid_ = false;
  for (const std::string& name : names) mark(messageNumberOf(name), true);
}

// The highest set bit: the bytes from the last down to the first one that
// is not 0.
std::int32_t FidoMsgBase::highestInMap() const {
  for (std::size_t i = map_.size(); i-- > 0;) {
    if (map_[i] != 0) return static_cast<std::int32_t>(i * 8 + 7 - static_cast<std::size_t>(std::countl_zero(map_[i])));
  }
  return 0;
}

std::int32_t FidoMsgBase::getHighMsgNum() { return high_; }

std::int32_t FidoMsgBase::countMessages() {
  std::int32_t n = 0;
  for (std::uint8_t b : map_) n += std::popcount(b);
  return n;
}

// One sync of the directory covers the message files written since the
// last one and the names they were renamed to.
DosCode FidoMsgBase::syncBase() {
  if (!unsynced_) return DosCode::Ok;
  const DosCode rc = files_.dos().syncDir(dir_);
  if (isOk(rc)) unsynced_ = false;
  return rc;
}

// ------------------------------------------------------- the open message file

void FidoMsgBase::closeMessageFile() {
  if (!newName_.empty()) {
    file_.discardFile();
    (void)files_.dos().remove(newName_);
    newName_.clear();
    lookValid_ = false;  // the next look reads the directory again
  } else if (file_.isOpen()) {
    (void)file_.closeFile();
  }
  storedOpen_ = false;
}

void FidoMsgBase::changeStored(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  if (!storedOpen_) return;
  bool ok = file_.seekTo(static_cast<std::int32_t>(offset)) && file_.writeBytes(bytes) &&
            file_.flushBuffer();
  lastError_ = ok ? DosCode::Ok : files_.lastFileError();
  if (!ok && isOk(lastError_)) lastError_ = DosCode::WriteProtected;
  if (ok) {
    if (stored_.size() < offset + bytes.size()) stored_.resize(offset + bytes.size(), '\0');
    std::copy(bytes.begin(), bytes.end(), stored_.begin() + offset);
    unsynced_ = true;
  }
}

void FidoMsgBase::changeStoredWord(std::uint32_t offset, std::uint16_t value) {
  Bytes b;
  ByteWriter(b).le16(value);
  changeStored(offset, b);
}

std::uint8_t FidoMsgBase::readByteAt(std::uint32_t offset) {
  std::uint8_t b = 0;
  std::uint16_t got = 0;
  if (!file_.seekTo(static_cast<std::int32_t>(offset)) ||
      !file_.readBytes(std::span<std::uint8_t>(&b, 1), got) || got != 1)
    return 0;
  return b;
}

std::uint16_t FidoMsgBase::readWordAt(std::uint32_t offset) {
  return static_cast<std::uint16_t>(readByteAt(offset) | (readByteAt(offset + 1) << 8));
}

std::string FidoMsgBase::readTextAt(std::uint32_t offset, std::size_t maxLen) {
  std::string s;
  for (std::uint32_t i = 0; i < maxLen; ++i) {
    const std::uint8_t b = readByteAt(offset + i);
    if (b == 0) break;
    s += static_cast<char>(b);
  }
  return s;
}

// -------------------------------------------------------- the header fields

void FidoMsgBase::setFrom(std::string_view name) {
  WorkRecordBase::setFrom(name);
  Bytes b;
  ByteWriter(b).fixedText(record_.from, nameField);
  changeStored(fromAt, b);
}

void FidoMsgBase::setTo(std::string_view name) {
  WorkRecordBase::setTo(name);
  Bytes b;
  ByteWriter(b).fixedText(record_.to, nameField);
  changeStored(toAt, b);
}

void FidoMsgBase::setSubject(std::string_view subject) {
  WorkRecordBase::setSubject(subject);
  Bytes b;
  ByteWriter(b).fixedText(record_.subject, subjectField);
  changeStored(subjectAt, b);
}

void FidoMsgBase::setCost(std::uint16_t cost) {
  WorkRecordBase::setCost(cost);
  changeStoredWord(costAt, cost);
}

void FidoMsgBase::setReplyTo(std::int32_t msgNum) {
  WorkRecordBase::setReplyTo(msgNum);
  changeStoredWord(replyToAt, static_cast<std::uint16_t>(msgNum & 0xFFFF));
}

void FidoMsgBase::setFirstReply(std::int32_t msgNum) {
  WorkRecordBase::setFirstReply(msgNum);
  changeStoredWord(nextReplyAt, static_cast<std::uint16_t>(msgNum & 0xFFFF));
}

void FidoMsgBase::setDate(std::string_view date) {
  WorkRecordBase::setDate(date);
  if (!storedOpen_) return;
  Bytes b;
  ByteWriter(b).fixedText(dateTimeTextOf(record_.date, record_.time), dateTextField);
  changeStored(dateTextAt, b);
}

void FidoMsgBase::setTime(std::string_view time) {
  WorkRecordBase::setTime(time);
  if (!storedOpen_) return;
  Bytes b;
  ByteWriter(b).fixedText(dateTimeTextOf(record_.date, record_.time), dateTextField);
  changeStored(dateTextAt, b);
}

// Only the byte that holds the bit is read and written back, so bits this
// system gives no meaning keep what other software put there.
void FidoMsgBase::setFlag(MsgAttr a, bool on) {
  setAttr(a, on);
  if (!storedOpen_) return;
  const std::uint16_t bit = bitOf(a);
  const std::uint32_t at = attributesAt + (bit >= 0x0100 ? 1 : 0);
  const auto mask = static_cast<std::uint8_t>(bit >= 0x0100 ? bit >> 8 : bit);
  std::uint8_t byte = readByteAt(at);
  byte = static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
  changeStored(at, std::span<const std::uint8_t>(&byte, 1));
}

void FidoMsgBase::attributesToRecord(std::uint16_t bits) {
  for (const AttrBit& b : attrBits) setAttr(b.attr, (bits & b.bit) != 0);
}

bool FidoMsgBase::isDeleted() { return current_ == 0 || !files_.fileExists(messagePath(current_)); }

FidoMsgHeader FidoMsgBase::headerOfRecord() const {
  FidoMsgHeader h;
  h.fromName = record_.from;
  h.toName = record_.to;
  h.subject = record_.subject;
  h.dateTimeText = dateTimeTextOf(record_.date, record_.time);
  h.destNode = record_.dest.node;
  h.destNet = record_.dest.net;
  h.origNode = record_.orig.node;
  h.origNet = record_.orig.net;
  h.cost = record_.cost;
  h.replyToNum = static_cast<std::uint16_t>(record_.replyTo & 0xFFFF);
  h.nextReplyNum = static_cast<std::uint16_t>(record_.firstReply & 0xFFFF);
  for (const AttrBit& b : attrBits) {
    if (record_.attrs.has(b.attr)) h.attributes |= b.bit;
  }
  h.writtenStamp = packedOfTexts(record_.date, record_.time);
  return h;
}

// ----------------------------------------------------------------- addresses

void FidoMsgBase::setDestAddress(const FidoAddress& addr) {
  WorkRecordBase::setDestAddress(addr);
  changeStoredWord(destNetAt, addr.net);
  changeStoredWord(destNodeAt, addr.node);
  addressLines(true);
}

void FidoMsgBase::setOrigAddress(const FidoAddress& addr) {
  WorkRecordBase::setOrigAddress(addr);
  changeStoredWord(origNetAt, addr.net);
  changeStoredWord(origNodeAt, addr.node);
  addressLines(false);
}

void FidoMsgBase::lineEndFirst() {
  if (position_ > static_cast<std::int32_t>(headerSize) && readByteAt(static_cast<std::uint32_t>(position_ - 1)) != '\r')
    writeChar(lineEnd);
}

// Netmail carries what the header has no room for, the zones and points,
// in control lines of the text being built. The INTL line needs both
// zones, so the second of the two calls writes it.
void FidoMsgBase::addressLines(bool dest) {
  if (newName_.empty() || mailType() != MailType::Net) return;
  const FidoAddress& self = dest ? record_.dest : record_.orig;
  const FidoAddress& other = dest ? record_.orig : record_.dest;
  if (self.point != 0) {
    lineEndFirst();
    writeLine(std::string(1, ctrlA) + (dest ? "TOPT " : "FMPT ") + std::to_string(self.point));
  }
  if (other.zone != 0) {
    lineEndFirst();
    writeLine(std::string(1, ctrlA) + "INTL " + formatAddress3D(record_.dest) + " " +
              formatAddress3D(record_.orig));
  }
}

// ------------------------------------------------------------ new messages

void FidoMsgBase::startNewMessage() {
  closeMessageFile();
  record_ = WorkRecord{};
  // A caller that sets no date stores the time of writing.
  const std::uint32_t now = dosNow(files_.dos());
  record_.date = dosDateText(now);
  record_.time = dosTimeText(now).substr(0, 5);
  lineWrapped_ = false;
  position_ = static_cast<std::int32_t>(headerSize);
  buildError_ = DosCode::Ok;
  lookHeldAtStart_ = lookHolds();
  // Made under a fresh name and kept open: no other program can take the
  // name between making the file and writing it.
  std::string name;
  std::unique_ptr<DosFile> made;
  if (!isOk(files_.dos().createUnique(dir_, name, made))) {
    buildError_ = noUniqueName;
  } else if (!file_.adoptNewFile(std::move(made))) {
    buildError_ = cannotOpenNew;
    (void)files_.dos().remove(name);
  } else {
    newName_ = name;
    const Bytes zeros(headerSize, 0);
    if (!file_.writeBytes(zeros)) buildError_ = files_.lastFileError();
  }
  lastError_ = buildError_;
}

void FidoMsgBase::writeChar(char c) {
  if (newName_.empty()) return;  // only the message being built takes text
  if (!isOk(buildError_)) return;
  const auto b = static_cast<std::uint8_t>(c);
  if (!file_.seekTo(position_) || !file_.writeBytes(std::span<const std::uint8_t>(&b, 1))) {
    buildError_ = files_.lastFileError();
    if (isOk(buildError_)) buildError_ = DosCode::WriteProtected;
    return;
  }
  ++position_;
}

DosCode FidoMsgBase::writeMessage() {
  if (newName_.empty()) return isOk(buildError_) ? cannotOpenNew : buildError_;
  writeChar('\0');
  DosCode code = storeMessage();
  if (!isOk(code)) closeMessageFile();  // the unfinished file goes
  lastError_ = code;
  return code;
}

DosCode FidoMsgBase::storeMessage() {
  if (!isOk(buildError_)) return buildError_;
  FidoMsgHeader h = headerOfRecord();
  h.arrivedStamp = dosNow(files_.dos());
  Bytes raw;
  ByteWriter out(raw);
  encode(h, out);
  auto failed = [this] {
    const DosCode rc = files_.lastFileError();
    return isOk(rc) ? DosCode::WriteProtected : rc;
  };
  if (!file_.seekTo(0) || !file_.writeBytes(raw)) return failed();
  if (!file_.closeFile()) return failed();
  std::int32_t number = 0;
  const DosCode code = renameToFreeNumber(number);
  if (!isOk(code)) return code;
  newName_.clear();
  afterOwnChange(lookHeldAtStart_);
  current_ = number;
  record_.msgNum = number;
  mark(number, true);
  unsynced_ = true;
  return DosCode::Ok;
}

// The highest number + 1. A name another program took since the map was
// made sends the base back to the directory once; after that each number
// taken is passed by, one rename at a time, so that a writer faster than a
// directory listing cannot keep this one from storing.
DosCode FidoMsgBase::renameToFreeNumber(std::int32_t& number) {
  bool rescanned = false;
  number = getHighMsgNum() + 1;
  while (number <= lastNumber) {
    const DosCode rc = files_.dos().renameNew(newName_, messagePath(number));
    if (rc != DosCode::FileExists) return rc;
    mark(number, true);  // found in another case, or stored meanwhile
    if (!rescanned) {
      rebuildMap();
      lookHeldAtStart_ = lookValid_;
      rescanned = true;
    }
    number = std::max(number, getHighMsgNum()) + 1;
  }
  return noFreeNumber;
}

// ------------------------------------------------------------------- seeking

void FidoMsgBase::seekFirst(std::int32_t msgNum) {
  // A message stored by another program since the map was made is found
  // when it is asked for by number.
  if (msgNum >= firstNumber && msgNum <= lastNumber && !inMap(msgNum) &&
      files_.fileExists(messagePath(msgNum)))
    mark(msgNum, true);
  current_ = std::max(msgNum, 1) - 1;
  seekNext();
}

// Both walks pass a byte of the map at a time where it holds no number.
void FidoMsgBase::seekNext() {
  const std::int32_t high = getHighMsgNum();
  std::int32_t n = std::max(current_ + 1, firstNumber);
  while (n <= high && !inMap(n)) {
    n = map_[static_cast<std::size_t>(n) / 8] == 0 ? (n / 8 + 1) * 8 : n + 1;
  }
  current_ = n <= high ? n : 0;
}

void FidoMsgBase::seekPrior() {
  std::int32_t n = std::min(current_, lastNumber + 1) - 1;
  while (n >= firstNumber && !inMap(n)) {
    n = map_[static_cast<std::size_t>(n) / 8] == 0 ? n / 8 * 8 - 1 : n - 1;
  }
  current_ = n >= firstNumber ? n : 0;
}

void FidoMsgBase::seekYoursFirst(std::string_view name, std::string_view handle) {
  yourName_ = upperText(name.substr(0, maxYourName));
  yourHandle_ = upperText(handle.substr(0, maxYourName));
  current_ = 0;
  seekYoursNext();
}

void FidoMsgBase::seekYoursNext() {
  for (seekNext(); seekFound(); seekNext()) {
    readHeader();
    const std::string to = upperText(getTo());
    if ((to == yourHandle_ || to == yourName_) && !isReceived()) return;
  }
}

void FidoMsgBase::deleteMessage() {
  closeMessageFile();
  if (current_ == 0) {
    lastError_ = noMessage;
    return;
  }
  const bool held = lookHolds();
  lastError_ = files_.dos().remove(messagePath(current_));
  if (isOk(lastError_) || lastError_ == DosCode::FileNotFound) mark(current_, false);
  afterOwnChange(held && isOk(lastError_));
}

// ----------------------------------------------------------------- last read

std::int32_t FidoMsgBase::getLastRead(std::int32_t userNum) {
  if (userNum < 0) return 0;
  const std::string name = dir_ + std::string(lastReadName);
  const auto at = static_cast<std::uint32_t>(userNum) * 2;
  if (files_.fileSizeOf(name) < static_cast<std::int32_t>(at + 2)) return 0;
  std::uint8_t word[2] = {0, 0};
  if (!isOk(files_.readFileAt(name, word, at))) return 0;
  return word[0] | (word[1] << 8);
}

void FidoMsgBase::setLastRead(std::int32_t userNum, std::int32_t msgNum) {
  if (userNum < 0) return;
  const std::string name = dir_ + std::string(lastReadName);
  const auto at = static_cast<std::uint32_t>(userNum) * 2;
  DosCode rc = DosCode::Ok;
  if (files_.fileSizeOf(name) < static_cast<std::int32_t>(at + 2)) rc = files_.extendFile(name, at + 2);
  std::uint8_t word[2] = {static_cast<std::uint8_t>(msgNum & 0xFF),
                          static_cast<std::uint8_t>((msgNum >> 8) & 0xFF)};
  if (isOk(rc)) rc = files_.writeFileAt(name, word, at);
  lastError_ = rc;
}

}  // namespace qtoss::fido
