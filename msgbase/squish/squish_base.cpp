// SquishBase: opening, creating, locking, the index, the seek operations and
// the last-read records.
#include "msgbase/squish/squish_base.h"

#include <algorithm>

#include "msgbase/dates.h"
#include "msgbase/text.h"

namespace qtoss::squish {

namespace {

const OpenMode sharedReadWrite = OpenMode::fromDos(dosModeReadWriteDenyNone);
constexpr std::size_t maxYourName = 35;

const RecordRules squishRules = [] {
  RecordRules r;
  r.maxName = maxName;
  r.maxSubject = maxSubject;
  r.maxTime = 8;
  r.held = {MsgAttr::Local,        MsgAttr::Received,  MsgAttr::Private,
            MsgAttr::Crash,        MsgAttr::KillSent,  MsgAttr::Sent,
            MsgAttr::FileAttach,   MsgAttr::ReceiptRequest, MsgAttr::AuditRequest,
            MsgAttr::IsReceipt,    MsgAttr::FileRequest, MsgAttr::EchoPending};
  return r;
}();

bool endsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && upperText(s.substr(s.size() - tail.size())) == tail;
}

}  // namespace

SquishBase::SquishBase(SharedFiles& files)
    : WorkRecordBase(squishRules), files_(files), freeCache_(freeCacheSize) {}

SquishBase::~SquishBase() {
  // Nothing may be left locked by a base that is dropped without closing.
  if (locked_) unlockBase();
}

// ---------------------------------------------------------------- file steps

DosCode SquishBase::readAt(DosFile& f, std::uint32_t pos, std::span<std::uint8_t> into,
                           std::size_t& got) {
  got = 0;
  if (!files_.seekChecked(f, pos)) return files_.lastFileError();
  if (!files_.readBlockRetried(f, into, got)) return files_.lastFileError();
  return DosCode::Ok;
}

DosCode SquishBase::writeAt(DosFile& f, std::uint32_t pos, std::span<const std::uint8_t> from) {
  if (!files_.seekChecked(f, pos)) return files_.lastFileError();
  if (!files_.writeBlockRetried(f, from)) return files_.lastFileError();
  return DosCode::Ok;
}

DosCode SquishBase::dataSize(std::uint32_t& size) {
  size = 0;
  return dat_ ? dat_->size(size) : DosCode::InvalidHandle;
}

std::int64_t SquishBase::count() const {
  return std::min<std::int64_t>(header_.msgCount, static_cast<std::int64_t>(index_.size()));
}

// ------------------------------------------------------- open, close, create

std::string basePathOf(std::string_view location) {
  // Only a final extension goes: a dot in a directory name is part of the path.
  for (std::string_view ext : {".SQD", ".SQI", ".SQL"}) {
    if (endsWithNoCase(location, ext)) {
      location.remove_suffix(ext.size());
      break;
    }
  }
  return std::string(location);
}

void SquishBase::setBasePath(std::string_view location) { path_ = basePathOf(location); }

bool SquishBase::baseExists() { return files_.fileExists(fileName(".sqd")); }

DosCode SquishBase::openBase() {
  if (dat_ || idx_) (void)closeBase();
  locked_ = false;
  dirty_ = false;
  lastError_ = DosCode::Ok;
  position_ = 0;
  if (!files_.resetRetried(fileName(".sqi"), sharedReadWrite, idx_)) {
    idx_.reset();
    return noIndexFile;
  }
  if (!files_.resetRetried(fileName(".sqd"), sharedReadWrite, dat_)) {
    const DosCode code = files_.lastFileError();
    (void)closeBase();
    return isOk(code) ? DosCode::FileNotFound : code;
  }
  DosCode code = readBaseHeader();
  if (isOk(code)) code = readIndex();
  if (!isOk(code)) {
    (void)closeBase();
    return code;
  }
  freeLoaded_ = false;
  return DosCode::Ok;
}

DosCode SquishBase::closeBase() {
  if (locked_) unlockBase();
  DosCode first = DosCode::Ok;
  for (auto* file : {&dat_, &idx_}) {
    if (!*file) continue;
    const DosCode code = (*file)->close();
    if (isOk(first)) first = code;
    file->reset();
  }
  return first;
}

DosCode SquishBase::syncBase() {
  DosCode first = DosCode::Ok;
  for (auto* file : {&dat_, &idx_}) {
    if (!*file) continue;
    const DosCode code = (*file)->sync();
    if (isOk(first)) first = code;
  }
  return first;
}

// What is there decides what may be made. The index and last-read files are
// made before the data file, which is what baseExists looks for, so that a
// base only shows once it is whole; whatever this call made is removed again
// when a later step fails. A data file that holds a base header is never
// written; a shorter one is written afresh only when no index entry exists.
DosCode SquishBase::createBase(std::uint16_t maxMsgs, std::uint16_t keepDays) {
  if (dat_) return alreadyOpen;
  const std::size_t cut = path_.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) (void)files_.makeDirPath(path_.substr(0, cut + 1));

  const std::int32_t datSize = files_.fileSizeOf(fileName(".sqd"));
  const std::int32_t idxSize = files_.fileSizeOf(fileName(".sqi"));
  const bool datWhole = datSize >= static_cast<std::int32_t>(baseHeaderFields);
  // An index beside a data file lost or cut, or a data file that counts
  // messages beside a lost index, is not ours to paper over.
  if (!datWhole && idxSize > 0) return damaged;
  if (datWhole && idxSize < 0) {
    Bytes count(4, 0);
    if (isOk(files_.readFileAt(fileName(".sqd"), count, 4)) && getLe32(count) != 0) return damaged;
  }

  std::vector<std::string> made;
  auto undo = [&](DosCode code) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) (void)files_.dos().remove(*it);
    return code;
  };
  for (const char* ext : {".sqi", ".sql"}) {
    const std::string name = fileName(ext);
    std::unique_ptr<DosFile> f;
    DosCode code = files_.dos().createNew(name, f);
    if (isOk(code)) {
      made.push_back(name);
      code = f->close();
    } else if (code == DosCode::FileExists) {
      code = DosCode::Ok;
    }
    if (!isOk(code)) return undo(code);
  }
  if (datWhole) return DosCode::Ok;

  std::unique_ptr<DosFile> dat;
  DosCode code = files_.dos().createNew(fileName(".sqd"), dat);
  if (isOk(code)) {
    made.push_back(fileName(".sqd"));
  } else if (code == DosCode::FileExists) {
    // Cut short (a disk that filled while it was written): written afresh.
    code = files_.resetRetried(fileName(".sqd"), sharedReadWrite, dat) ? DosCode::Ok
                                                                        : files_.lastFileError();
  }
  if (isOk(code)) code = files_.lockRegionRetried(*dat, 0, 1);
  if (isOk(code)) {
    std::uint32_t size = 0;
    code = dat->size(size);
    // Another writer may have completed the file since it was looked at.
    if (isOk(code) && size < baseHeaderFields) {
      BaseHeader h;
      h.baseName = path_.substr(0, std::min(path_.size(), maxBaseName));
      h.maxMsgs = maxMsgs;
      h.keepDays = keepDays;
      Bytes block;
      ByteWriter out(block);
      encode(h, out);
      code = writeAt(*dat, 0, block);
    }
    const DosCode unlocked = files_.unlockRegion(*dat, 0, 1);
    if (isOk(code)) code = unlocked;
  }
  if (!isOk(code)) {
    dat.reset();
    return undo(code);
  }
  code = dat->close();
  return isOk(code) ? code : undo(code);
}

// -------------------------------------------------------- base header, index

// A length of 0 stands for the usual 256. The length and frame header size
// are this base's own: an odd one changes nothing for other bases.
DosCode SquishBase::readBaseHeader() {
  Bytes raw(maxBaseHeaderLength);
  std::size_t got = 0;
  DosCode code = readAt(*dat_, 0, raw, got);
  if (!isOk(code)) return code;
  if (got < 2) return damaged;
  std::uint32_t length = getLe16(raw);
  if (length == 0) length = baseHeaderSize;
  if (length < baseHeaderFields || length > maxBaseHeaderLength) return badHeaderLength;
  if (got < length) return damaged;
  raw.resize(length);
  BaseHeader h;
  ByteReader in(raw);
  if (!decode(in, h)) return damaged;
  std::uint32_t frameSize = h.frameHeaderSize == 0 ? frameHeaderSize : h.frameHeaderSize;
  if (frameSize < frameHeaderSize) return badHeaderLength;
  header_ = std::move(h);
  headerBytes_ = std::move(raw);
  headerLength_ = length;
  frameSize_ = frameSize;
  return DosCode::Ok;
}

DosCode SquishBase::writeBaseHeader() {
  Bytes fields;
  ByteWriter out(fields);
  encode(header_, out);
  // Only the fields are ours; what a longer header holds past them stays.
  std::copy(fields.begin(), fields.begin() + baseHeaderFields, headerBytes_.begin());
  return writeAt(*dat_, 0, headerBytes_);
}

DosCode SquishBase::readIndex() {
  index_.clear();
  std::uint32_t size = 0;
  DosCode code = idx_->size(size);
  if (!isOk(code)) return code;
  Bytes raw(size);
  std::size_t got = 0;
  if (size > 0) code = readAt(*idx_, 0, raw, got);
  if (!isOk(code)) return code;
  ByteReader in(std::span<const std::uint8_t>(raw.data(), got));
  index_.resize(got / indexEntrySize);
  for (IndexEntry& e : index_) (void)decode(in, e);
  // Fewer entries than messages: the base is damaged, and only the entries
  // there are used. More are left by a writer stopped before its header.
  return index_.size() < header_.msgCount ? damaged : DosCode::Ok;
}

DosCode SquishBase::writeIndexFrom(std::size_t from) {
  const std::size_t n = static_cast<std::size_t>(count());
  Bytes raw;
  ByteWriter out(raw);
  for (std::size_t i = from; i < n; ++i) encode(index_[i], out);
  const auto at = static_cast<std::uint32_t>(from * indexEntrySize);
  DosCode code = raw.empty() ? DosCode::Ok : writeAt(*idx_, at, raw);
  if (isOk(code)) code = idx_->truncate(static_cast<std::uint32_t>(n * indexEntrySize));
  return code;
}

// -------------------------------------------------------------------- locking

void SquishBase::lockFailed(DosCode code) {
  lastError_ = code;
  locked_ = false;
}

bool SquishBase::lockBase() {
  if (locked_ || !isOpen()) return false;
  const DosCode code = files_.lockRegionRetried(*dat_, 0, 1);
  if (!isOk(code)) {
    // Refused: the base is read afresh all the same, for a reader.
    if (isOk(readBaseHeader())) (void)readIndex();
    freeLoaded_ = false;
    lockFailed(code);
    return false;
  }
  DosCode read = readBaseHeader();
  if (isOk(read)) read = readIndex();
  freeLoaded_ = false;
  if (!isOk(read)) {
    // Nothing is written into a base whose header or index cannot be read.
    (void)files_.unlockRegion(*dat_, 0, 1);
    lockFailed(read);
    return false;
  }
  locked_ = true;
  dirty_ = false;
  return true;
}

bool SquishBase::unlockBase() {
  if (!locked_) return false;
  locked_ = false;
  DosCode code = DosCode::Ok;
  if (dat_ && dirty_) {
    // Written as they changed; this catches up with a write that failed.
    code = writeBaseHeader();
    const DosCode indexed = writeIndexFrom(0);
    if (isOk(code)) code = indexed;
  }
  dirty_ = false;
  const DosCode unlocked = dat_ ? files_.unlockRegion(*dat_, 0, 1) : DosCode::InvalidHandle;
  lastError_ = isOk(code) ? unlocked : code;
  return true;
}

// ---------------------------------------------------------------------- seek

std::int32_t SquishBase::getMsgNum() {
  if (position_ < 1 || position_ > count()) return -1;
  return static_cast<std::int32_t>(index_[static_cast<std::size_t>(position_ - 1)].umsgId);
}

void SquishBase::seekFirst(std::int32_t msgNum) {
  position_ = 1;
  if (!isOpen()) return;
  // Another writer may have stored messages since the index was read.
  if (!locked_) {
    DosCode code = readBaseHeader();
    if (isOk(code)) code = readIndex();
    lastError_ = code;
  }
  const std::int64_t n = count();
  while (position_ <= n &&
         static_cast<std::int64_t>(index_[static_cast<std::size_t>(position_ - 1)].umsgId) <
             static_cast<std::int64_t>(msgNum))
    ++position_;
}

void SquishBase::seekNext() {
  if (position_ <= count()) ++position_;
}

void SquishBase::seekPrior() { position_ = position_ < 2 ? 0 : position_ - 1; }

std::int32_t SquishBase::getHighMsgNum() {
  return static_cast<std::int32_t>(header_.nextUmsgId) - 1;
}

void SquishBase::seekYoursFirst(std::string_view name, std::string_view handle) {
  position_ = 0;
  yourName_ = upperText(name.substr(0, maxYourName));
  yourHandle_ = upperText(handle.substr(0, maxYourName));
  nameHash_ = squishHash(yourName_);
  handleHash_ = squishHash(yourHandle_);
  if (isOpen() && !locked_) {
    DosCode code = readBaseHeader();
    if (isOk(code)) code = readIndex();
    lastError_ = code;
  }
  seekYoursNext();
}

void SquishBase::seekYoursNext() {
  const std::int64_t n = count();
  while (++position_ <= n) {
    const IndexEntry& e = index_[static_cast<std::size_t>(position_ - 1)];
    if (e.nameHash != nameHash_ && e.nameHash != handleHash_) continue;
    readHeader();
    if (!isOk(lastError_)) return;  // stopped on an error
    const std::string to = upperText(record_.to);
    if ((to == yourName_ || to == yourHandle_) && !isReceived()) return;
  }
  position_ = n + 1;
}

// ---------------------------------------------------------------- last read

std::int32_t SquishBase::getLastRead(std::int32_t userNum) {
  if (userNum < 0) return 0;
  const std::string name = fileName(".sql");
  const std::int64_t at = static_cast<std::int64_t>(userNum) * static_cast<std::int64_t>(lastReadSize);
  if (files_.fileSizeOf(name) < at + static_cast<std::int64_t>(lastReadSize)) return 0;
  Bytes raw(lastReadSize, 0);
  if (!isOk(files_.readFileAt(name, raw, static_cast<std::uint32_t>(at)))) return 0;
  return static_cast<std::int32_t>(getLe32(raw));
}

void SquishBase::setLastRead(std::int32_t userNum, std::int32_t msgNum) {
  if (userNum < 0) return;
  const std::string name = fileName(".sql");
  const auto at = static_cast<std::uint32_t>(userNum) * static_cast<std::uint32_t>(lastReadSize);
  DosCode code = files_.extendFile(name, at + static_cast<std::uint32_t>(lastReadSize));
  if (isOk(code)) {
    Bytes raw(lastReadSize);
    putLe32(raw, static_cast<std::uint32_t>(msgNum));
    code = files_.writeFileAt(name, raw, at);
  }
  lastError_ = code;
}

std::int32_t SquishBase::countMessages() {
  if (!dat_) return 0;
  Bytes raw(8);
  std::size_t got = 0;
  if (!isOk(readAt(*dat_, 0, raw, got)) || got < raw.size()) return 0;
  return static_cast<std::int32_t>(getLe32(std::span<const std::uint8_t>(raw).subspan(4)));
}

}  // namespace qtoss::squish
