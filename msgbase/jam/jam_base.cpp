// JamBase: opening, creating, locking, the index and the seek operations,
// the work record's fields and the last-read records.
#include "msgbase/jam/jam_base.h"

#include <algorithm>

#include "msgbase/dates.h"
#include "msgbase/text.h"

namespace qtoss::jam {

namespace {

constexpr std::size_t indexCacheEntries = 500;
constexpr std::int64_t indexCacheLead = 30;
// Record sizes as signed numbers, for offsets computed from signed message indexes.
constexpr auto indexEntryBytes = static_cast<std::int64_t>(indexEntrySize);
constexpr auto lastReadBytes = static_cast<std::int64_t>(lastReadSize);
constexpr std::size_t lastReadBlock = 100;
constexpr std::size_t maxYourName = 35;
const OpenMode sharedReadWrite = OpenMode::fromDos(dosModeReadWriteDenyNone);

// The attributes and their bits in the first attribute word. JAM has no
// is-a-receipt bit, and every message reads as still to be sent out.
struct AttrBit {
  MsgAttr attr;
  std::uint32_t bit;
};
constexpr AttrBit attrBits[] = {
    {MsgAttr::Local, attr::local},
    {MsgAttr::Received, attr::received},
    {MsgAttr::Private, attr::privateMsg},
    {MsgAttr::Crash, attr::crash},
    {MsgAttr::KillSent, attr::killSent},
    {MsgAttr::Sent, attr::sent},
    {MsgAttr::FileAttach, attr::fileAttach},
    {MsgAttr::ReceiptRequest, attr::receiptRequest},
    {MsgAttr::AuditRequest, attr::auditRequest},
    {MsgAttr::FileRequest, attr::fileRequest},
    {MsgAttr::Deleted, attr::deleted},
};

constexpr AttrSet heldAttrs() {
  AttrSet held;
  for (const AttrBit& a : attrBits) held.set(a.attr, true);
  return held;
}

constexpr std::uint32_t mappedBits() {
  std::uint32_t bits = 0;
  for (const AttrBit& a : attrBits) bits |= a.bit;
  return bits;
}

const RecordRules jamRules = [] {
  RecordRules r;
  r.maxName = maxName;
  r.maxSubject = maxSubject;
  r.held = heldAttrs();
  r.alwaysOn = {MsgAttr::EchoPending};
  r.keepsCost = true;
  r.keepsNextReply = true;
  return r;
}();

}  // namespace

JamBase::JamBase(SharedFiles& files) : WorkRecordBase(jamRules), files_(files) {}

JamBase::~JamBase() {
  // Nothing may be left locked by a base that is dropped without closing.
  while (lockCount_ > 0) unlockBase();
}

// ---------------------------------------------------------------- file steps

DosCode JamBase::readAt(DosFile& f, std::uint32_t pos, std::span<std::uint8_t> into,
                        std::size_t& got) {
  got = 0;
  if (!files_.seekChecked(f, pos)) return files_.lastFileError();
  if (!files_.readBlockRetried(f, into, got)) return files_.lastFileError();
  return DosCode::Ok;
}

DosCode JamBase::readHeaderBytes(std::uint32_t pos, std::span<std::uint8_t> into,
                                 std::size_t& got) {
  constexpr std::size_t windowSize = 64 * 1024;
  const std::uint64_t end = std::uint64_t{pos} + into.size();
  if (headerWindow_.empty() || pos < headerWindowStart_ ||
      end > std::uint64_t{headerWindowStart_} + headerWindow_.size()) {
    // Not all of it there: read anew from pos (a window cut short by the
    // end of the file may have more behind it by now).
    forgetHeaderWindow();
    headerWindow_.resize(std::max(windowSize, into.size()));
    std::size_t read = 0;
    const DosCode code = readAt(*jhr_, pos, headerWindow_, read);
    headerWindow_.resize(isOk(code) ? read : 0);
    headerWindowStart_ = pos;
    if (!isOk(code)) {
      got = 0;
      return code;
    }
  }
  const std::size_t from = pos - headerWindowStart_;
  got = std::min(into.size(), headerWindow_.size() - from);
  std::copy_n(headerWindow_.begin() + static_cast<std::ptrdiff_t>(from), got, into.begin());
  return DosCode::Ok;
}

DosCode JamBase::writeAt(DosFile& f, std::uint32_t pos, std::span<const std::uint8_t> from) {
  KnownSize* known = knownSize(f);
  const bool header = &f == jhr_.get();
  // Anything else written to .jhr comes after the headers gathered so far.
  if (header) (void)writeGatheredHeaders();
  if (!files_.seekChecked(f, pos) || !files_.writeBlockRetried(f, from)) {
    if (known) known->file = nullptr;  // a short write may have grown the file
    if (header) forgetHeaderWindow();
    return files_.lastFileError();
  }
  if (header && !headerWindow_.empty()) {
    // What was written over bytes the window holds goes into it too.
    const std::uint64_t windowEnd = std::uint64_t{headerWindowStart_} + headerWindow_.size();
    const std::uint64_t first = std::max<std::uint64_t>(pos, headerWindowStart_);
    const std::uint64_t last = std::min<std::uint64_t>(pos + std::uint64_t{from.size()}, windowEnd);
    for (std::uint64_t at = first; at < last; ++at) {
      headerWindow_[static_cast<std::size_t>(at - headerWindowStart_)] =
          from[static_cast<std::size_t>(at - pos)];
    }
  }
  if (known) known->size = std::max<std::uint32_t>(known->size, pos + static_cast<std::uint32_t>(from.size()));
  return DosCode::Ok;
}

void JamBase::forgetHeaderWindow() {
  (void)writeGatheredHeaders();
  headerWindow_.clear();
}

void JamBase::gatherHeaderRewrites() {
  if (lockCount_ > 0) gathering_ = true;
}

bool JamBase::gatherHeader(std::uint32_t pos, std::span<const std::uint8_t> fixed) {
  if (!gathering_ || headerWindow_.empty() || pos < headerWindowStart_ ||
      std::uint64_t{pos} + fixed.size() > std::uint64_t{headerWindowStart_} + headerWindow_.size()) {
    return false;
  }
  const std::size_t from = pos - headerWindowStart_;
  std::copy(fixed.begin(), fixed.end(), headerWindow_.begin() + static_cast<std::ptrdiff_t>(from));
  if (gatheredTo_ == gatheredFrom_) {
    gatheredFrom_ = from;
    gatheredTo_ = from + fixed.size();
  } else {
    gatheredFrom_ = std::min(gatheredFrom_, from);
    gatheredTo_ = std::max(gatheredTo_, from + fixed.size());
  }
  return true;
}

// One write from the first gathered header to the end of the last: the
// bytes between them are the window's, read under the lock that is still
// held, so they are the file's own.
DosCode JamBase::writeGatheredHeaders() {
  if (gatheredTo_ == gatheredFrom_) return DosCode::Ok;
  const std::size_t from = gatheredFrom_, to = gatheredTo_;
  gatheredFrom_ = gatheredTo_ = 0;
  const Bytes run(headerWindow_.begin() + static_cast<std::ptrdiff_t>(from),
                  headerWindow_.begin() + static_cast<std::ptrdiff_t>(to));
  const DosCode code = writeAt(*jhr_, headerWindowStart_ + static_cast<std::uint32_t>(from), run);
  if (!isOk(code) && isOk(gatherError_)) gatherError_ = code;
  return code;
}

JamBase::KnownSize* JamBase::knownSize(const DosFile& f) {
  for (KnownSize& k : knownSizes_) {
    if (k.file == &f) return &k;
  }
  return nullptr;
}

DosCode JamBase::fileSize(DosFile& f, std::uint32_t& size) {
  if (const KnownSize* known = knownSize(f)) {
    size = known->size;
    return DosCode::Ok;
  }
  size = 0;
  const DosCode code = f.size(size);
  const bool ours = &f == jhr_.get() || &f == jdt_.get() || &f == jdx_.get();
  if (isOk(code) && ours && lockCount_ > 0) {
    for (KnownSize& k : knownSizes_) {
      if (k.file == nullptr) {
        k = KnownSize{&f, size};
        break;
      }
    }
  }
  return code;
}

// ------------------------------------------------------- open, close, create

void JamBase::setBasePath(std::string_view location) {
  // Kept whole: a host path has no DOS length limit, and a cut one would be
  // another base.
  path_ = std::string(location);
}

bool JamBase::baseExists() { return files_.fileExists(fileName(".jhr")); }

DosCode JamBase::openBase() {
  if (jhr_ || jdt_ || jdx_) (void)closeBase();
  lockCount_ = 0;
  lastError_ = DosCode::Ok;
  const std::pair<const char*, std::unique_ptr<DosFile>*> files[] = {
      {".jhr", &jhr_}, {".jdt", &jdt_}, {".jdx", &jdx_}};
  for (auto& [ext, file] : files) {
    if (!files_.resetRetried(fileName(ext), sharedReadWrite, *file)) {
      DosCode code = files_.lastFileError();
      (void)closeBase();
      return isOk(code) ? DosCode::FileNotFound : code;
    }
  }
  Bytes raw(baseHeaderSize);
  std::size_t got = 0;
  DosCode code = readAt(*jhr_, 0, raw, got);
  if (isOk(code)) {
    ByteReader in(raw);
    if (got < baseHeaderSize || !decode(in, baseHeader_)) code = damaged;
  }
  if (!isOk(code)) {
    (void)closeBase();
    return code;
  }
  baseHeaderBytes_ = std::move(raw);
  invalidateIndexCache();
  forgetHeaderWindow();
  readWindow_.clear();
  return DosCode::Ok;
}

DosCode JamBase::closeBase() {
  while (lockCount_ > 0) unlockBase();
  forgetSizes();
  forgetHeaderWindow();
  DosCode first = DosCode::Ok;
  for (auto* file : {&jhr_, &jdt_, &jdx_}) {
    if (!*file) continue;
    DosCode code = (*file)->close();
    if (isOk(first)) first = code;
    file->reset();
  }
  return first;
}

void JamBase::startSyncBase() {
  for (auto* file : {&jdt_, &jdx_, &jhr_}) {
    if (*file) (*file)->startSync();
  }
}

DosCode JamBase::syncBase() {
  DosCode first = DosCode::Ok;
  for (auto* file : {&jdt_, &jdx_, &jhr_}) {
    if (!*file) continue;
    DosCode code = (*file)->sync();
    if (isOk(first)) first = code;
  }
  return first;
}

// What is there decides what may be made. The other three files are made
// before the header file, which is what baseExists looks for, so that a base
// only shows once it is whole; whatever this call made is removed again when
// a later step fails, and nothing it did not make is removed. An existing
// header file is written afresh only when it is shorter than its base header
// and the base holds no message; one that holds messages is never written.
DosCode JamBase::createBase(std::uint16_t, std::uint16_t) {
  const std::size_t cut = path_.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) (void)files_.makeDirPath(path_.substr(0, cut + 1));

  const std::int32_t jhrSize = files_.fileSizeOf(fileName(".jhr"));
  const std::int32_t jdtSize = files_.fileSizeOf(fileName(".jdt"));
  const std::int32_t jdxSize = files_.fileSizeOf(fileName(".jdx"));
  const bool noMessages = jhrSize <= static_cast<std::int32_t>(baseHeaderSize) && jdtSize <= 0 &&
                          jdxSize <= 0;
  const bool jhrWhole = jhrSize >= static_cast<std::int32_t>(baseHeaderSize);
  // A missing text or index file beside headers that point into it, or a
  // header file lost or cut beside messages, is not ours to paper over.
  if (!noMessages && (!jhrWhole || jdtSize < 0 || jdxSize < 0)) return damaged;

  std::vector<std::string> made;
  auto undo = [&](DosCode code) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) (void)files_.dos().remove(*it);
    return code;
  };
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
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
  if (jhrWhole) return DosCode::Ok;

  std::unique_ptr<DosFile> jhr;
  DosCode code = files_.dos().createNew(fileName(".jhr"), jhr);
  if (isOk(code)) {
    made.push_back(fileName(".jhr"));
  } else if (code == DosCode::FileExists) {
    // Cut short (a disk that filled while it was written): written afresh
    // below, under its lock.
    if (!files_.resetRetried(fileName(".jhr"), sharedReadWrite, jhr)) code = files_.lastFileError();
    else code = DosCode::Ok;
  }
  if (isOk(code)) code = writeFreshHeader(*jhr);
  // What this call made goes while the header file is still open, so that
  // no other writer comes to a half-made base in between.
  if (!isOk(code)) return undo(code);
  code = jhr->close();
  return isOk(code) ? code : undo(code);
}

// Under the header file's lock: the base header of a new base, unless
// another writer has completed the file since it was looked at.
DosCode JamBase::writeFreshHeader(DosFile& jhr) {
  DosCode code = files_.lockRegionRetried(jhr, 0, 1);
  if (!isOk(code)) return code;
  std::uint32_t size = 0;
  code = jhr.size(size);
  if (isOk(code) && size < baseHeaderSize) {
    BaseHeader header;
    header.created = static_cast<std::uint32_t>(dosTimeToUnix(dosNow(files_.dos())));
    Bytes block;
    ByteWriter out(block);
    encode(header, out);
    code = writeAt(jhr, 0, block);
  }
  const DosCode unlocked = files_.unlockRegion(jhr, 0, 1);
  return isOk(code) ? unlocked : code;
}

// -------------------------------------------------------------------- locking

bool JamBase::lockBase() { return takeLock(true); }

bool JamBase::tryLockBase() { return takeLock(false); }

bool JamBase::takeLock(bool wait) {
  if (lockCount_ == 0) {
    if (!jhr_) return false;
    DosCode code = wait ? files_.lockRegionRetried(*jhr_, 0, 1) : files_.lockRegion(*jhr_, 0, 1);
    if (!isOk(code)) {
      if (wait) lastError_ = code;  // a try that finds the lock taken is no error
      return false;
    }
    Bytes raw(baseHeaderSize);
    std::size_t got = 0;
    code = readAt(*jhr_, 0, raw, got);
    BaseHeader header;
    ByteReader in(raw);
    if (isOk(code) && (got < baseHeaderSize || !decode(in, header))) code = damaged;
    if (!isOk(code)) {
      (void)files_.unlockRegion(*jhr_, 0, 1);
      lastError_ = code;
      return false;
    }
    baseHeader_ = header;
    baseHeaderBytes_ = std::move(raw);
    baseHeaderChanged_ = false;
    // Other writers may have changed the index and the files since.
    invalidateIndexCache();
    forgetHeaderWindow();
    forgetSizes();
  }
  ++lockCount_;
  return true;
}

bool JamBase::unlockBase() {
  if (lockCount_ == 0) return false;
  if (--lockCount_ > 0) return true;
  if (!jhr_) return false;
  // Held messages are the caller's to write in its steps; one that let go
  // of the lock first has them written now rather than lost.
  const DosCode held = writeAllHeld();
  (void)writeGatheredHeaders();
  const DosCode gathered = isOk(held) ? gatherError_ : held;
  gathering_ = false;
  gatherError_ = DosCode::Ok;
  // The counters are written as they change; this only catches up with a
  // write that failed.
  DosCode written = baseHeaderChanged_ ? writeBaseHeader() : DosCode::Ok;
  if (isOk(written)) written = gathered;
  const DosCode unlocked = files_.unlockRegion(*jhr_, 0, 1);
  forgetSizes();
  lastError_ = isOk(written) ? unlocked : written;
  return isOk(written) && isOk(unlocked);
}

DosCode JamBase::writeBaseHeader() {
  baseHeaderChanged_ = true;
  // Only the counters are ours to write; the rest stays as read.
  Bytes counters;
  ByteWriter out(counters);
  out.le32(baseHeader_.modCounter);
  out.le32(baseHeader_.activeMsgs);
  const DosCode code = writeAt(*jhr_, baseHeaderCountersAt, counters);
  if (!isOk(code)) return code;
  std::copy(counters.begin(), counters.end(), baseHeaderBytes_.begin() + baseHeaderCountersAt);
  baseHeaderChanged_ = false;
  return DosCode::Ok;
}

// -------------------------------------------------------- work record fields

void JamBase::fixedPartToRecord() {
  for (const AttrBit& a : attrBits) record_.attrs.set(a.attr, (header_.attribute & a.bit) != 0);
  record_.cost = static_cast<std::uint16_t>(header_.cost & 0xFFFF);
  record_.replyTo = static_cast<std::int32_t>(header_.replyTo);
  record_.firstReply = static_cast<std::int32_t>(header_.firstReply);
  record_.nextReply = static_cast<std::int32_t>(header_.nextReply);
  record_.msgNum = static_cast<std::int32_t>(header_.msgNum);
}

void JamBase::recordToFixedPart(MsgHeader& h) const {
  h.attribute &= ~mappedBits();
  for (const AttrBit& a : attrBits) {
    if (record_.attrs.has(a.attr)) h.attribute |= a.bit;
  }
  // The high half of the cost word is kept as read unless the cost changed.
  if ((h.cost & 0xFFFF) != record_.cost) h.cost = record_.cost;
  h.replyTo = static_cast<std::uint32_t>(record_.replyTo);
  h.firstReply = static_cast<std::uint32_t>(record_.firstReply);
  h.nextReply = static_cast<std::uint32_t>(record_.nextReply);
}

MsgHeader JamBase::msgHeader() const {
  MsgHeader h = header_;
  recordToFixedPart(h);
  return h;
}

void JamBase::startNewMessage() {
  textPos_ = 0;
  text_.clear();
  header_ = MsgHeader{};
  header_.revision = 0;
  subfields_.clear();
  record_ = WorkRecord{};
  const std::uint32_t now = dosNow(files_.dos());
  if (now != defaultStamp_ || defaultDate_.empty()) {
    defaultStamp_ = now;
    defaultDate_ = dosDateText(now);
    defaultTime_ = dosTimeText(now).substr(0, 5);
  }
  record_.date = defaultDate_;
  record_.time = defaultTime_;
}

std::int32_t JamBase::countMessages() { return static_cast<std::int32_t>(baseHeader_.activeMsgs); }

// --------------------------------------------------------------------- index

void JamBase::invalidateIndexCache() {
  cacheStart_ = -indexCacheLead;
  cache_.clear();
}

std::int64_t JamBase::highNum() {
  std::uint32_t size = 0;
  if (held_.count > 0) {
    return baseNum() + static_cast<std::int64_t>((held_.entriesAt + held_.entries.size()) / indexEntrySize) - 1;
  }
  if (!jdx_ || !isOk(fileSize(*jdx_, size))) return baseNum() - 1;
  return baseNum() + static_cast<std::int64_t>(size / indexEntrySize) - 1;
}

std::int32_t JamBase::getHighMsgNum() { return static_cast<std::int32_t>(highNum()); }

DosCode JamBase::loadEntry(IndexEntry& entry) {
  entry = IndexEntry{};
  const std::int64_t i = static_cast<std::int64_t>(current_) - baseNum();
  if (i < 0 || !jdx_) return noMessage;
  const std::int64_t cached = static_cast<std::int64_t>(cache_.size());
  if (i < cacheStart_ || i >= cacheStart_ + cached) {
    invalidateIndexCache();
    const std::int64_t start = std::max<std::int64_t>(i - indexCacheLead, 0);
    if (start * indexEntryBytes > 0xFFFFFFFFLL) return noMessage;
    Bytes raw(indexCacheEntries * indexEntrySize);
    std::size_t got = 0;
    DosCode code = readAt(*jdx_, static_cast<std::uint32_t>(start * indexEntryBytes), raw, got);
    if (!isOk(code)) return code;
    ByteReader in(std::span<const std::uint8_t>(raw.data(), got));
    for (std::size_t n = got / indexEntrySize; n > 0; --n) {
      IndexEntry e;
      (void)decode(in, e);
      cache_.push_back(e);
    }
    cacheStart_ = start;
    if (i >= cacheStart_ + static_cast<std::int64_t>(cache_.size())) return noMessage;
  }
  entry = cache_[static_cast<std::size_t>(i - cacheStart_)];
  return DosCode::Ok;
}

DosCode JamBase::writeEntry(std::int64_t index, const IndexEntry& entry) {
  Bytes raw;
  ByteWriter out(raw);
  encode(entry, out);
  DosCode code = writeAt(*jdx_, static_cast<std::uint32_t>(index * indexEntryBytes), raw);
  if (isOk(code) && index >= cacheStart_ &&
      index < cacheStart_ + static_cast<std::int64_t>(cache_.size()))
    cache_[static_cast<std::size_t>(index - cacheStart_)] = entry;
  return code;
}

// ---------------------------------------------------------------------- seek

bool JamBase::seekFound() { return current_ >= baseNum() && current_ <= highNum(); }

void JamBase::seekFirst(std::int32_t msgNum) {
  if (lockCount_ == 0 && jdx_ && jdt_) {
    // Without the lock a scan goes by the sizes as they are now, the index
    // first: the text of every message it can see is in .jdt by then, and
    // what is added later is seen by the next scan. Taking the lock asks
    // for them again.
    forgetSizes();
    for (DosFile* f : {jdx_.get(), jdt_.get()}) {
      std::uint32_t size = 0;
      if (!isOk(f->size(size))) break;
      for (KnownSize& k : knownSizes_) {
        if (k.file == nullptr) {
          k = KnownSize{f, size};
          break;
        }
      }
    }
  }
  current_ = std::max<std::int64_t>(static_cast<std::int64_t>(msgNum) - 1, baseNum() - 1);
  seekNext();
}

void JamBase::seekNext() {
  const std::int64_t high = highNum();
  if (current_ <= high) ++current_;
  while (current_ <= high) {
    IndexEntry e;
    DosCode code = loadEntry(e);
    if (!isOk(code)) {
      lastError_ = code;
      current_ = high + 1;
      return;
    }
    if (e.holdsMessage()) return;
    ++current_;
  }
}

void JamBase::seekPrior() {
  if (current_ >= baseNum()) --current_;
  while (current_ >= baseNum()) {
    IndexEntry e;
    DosCode code = loadEntry(e);
    if (!isOk(code) && code != noMessage) {
      lastError_ = code;
      current_ = baseNum() - 1;
      return;
    }
    if (isOk(code) && e.holdsMessage()) return;
    --current_;
  }
}

std::int32_t JamBase::getHighActiveMsgNum() {
  seekFirst(getHighMsgNum());
  if (!seekFound()) seekPrior();
  return seekFound() ? static_cast<std::int32_t>(current_) : 0;
}

void JamBase::seekYoursFirst(std::string_view name, std::string_view handle) {
  yourName_ = std::string(name.substr(0, maxYourName));
  yourHandle_ = std::string(handle.substr(0, maxYourName));
  nameCrc_ = jamCrc(yourName_);
  handleCrc_ = jamCrc(yourHandle_);
  current_ = baseNum() - 1;
  seekYoursNext();
}

void JamBase::seekYoursNext() {
  lastError_ = DosCode::Ok;
  const std::int64_t high = highNum();
  const std::string name = upperText(yourName_), handle = upperText(yourHandle_);
  while (++current_ <= high) {
    IndexEntry e;
    DosCode code = loadEntry(e);
    if (!isOk(code)) {
      lastError_ = code;
      break;
    }
    if (!e.holdsMessage() || (e.receiverCrc != nameCrc_ && e.receiverCrc != handleCrc_)) continue;
    code = readMsgHeaderAt(e.headerOffset);
    if (!isOk(code)) {
      lastError_ = code;
      break;
    }
    if (isReceived()) continue;
    record_.to.clear();
    ByteReader in(std::span<const std::uint8_t>(headerBytes_).subspan(msgHeaderSize, subfieldArea_));
    while (in.remaining() >= subfieldHeaderSize) {
      SubfieldHeader sh;
      (void)decode(in, sh);
      const std::size_t take = std::min<std::size_t>(sh.dataLen, in.remaining());
      std::string data = asText(in.bytes(take));
      if (sh.kind == sub::receiverName) record_.to = data.substr(0, maxName);
    }
    const std::string to = upperText(record_.to);
    if (to == handle || to == name) return;
  }
  if (current_ <= high) return;  // stopped on an error
  current_ = high + 1;
}

// ---------------------------------------------------------------- last read

std::int64_t JamBase::findLastRead(DosFile& f, std::uint32_t user) {
  Bytes block(lastReadBlock * lastReadSize);
  std::uint32_t pos = 0;
  for (;;) {
    std::size_t got = 0;
    if (!isOk(readAt(f, pos * static_cast<std::uint32_t>(lastReadSize), block, got))) return -1;
    const std::size_t records = got / lastReadSize;
    std::int64_t found = -1;
    ByteReader in(std::span<const std::uint8_t>(block.data(), got));
    for (std::size_t r = 0; r < records; ++r) {
      LastRead rec;
      (void)decode(in, rec);
      if (rec.userId == user) found = pos + static_cast<std::int64_t>(r);
    }
    if (found >= 0) return found;
    if (records < lastReadBlock) return -1;
    pos += static_cast<std::uint32_t>(records);
  }
}

std::int32_t JamBase::getLastRead(std::int32_t userNum) {
  std::unique_ptr<DosFile> f;
  if (!files_.resetRetried(fileName(".jlr"), sharedReadWrite, f)) return 0;
  const auto user = static_cast<std::uint32_t>(userNum);
  std::int32_t result = 0;
  const std::int64_t at = findLastRead(*f, user);
  if (at >= 0) {
    Bytes raw(lastReadSize);
    std::size_t got = 0;
    LastRead rec;
    ByteReader in(raw);
    if (isOk(readAt(*f, static_cast<std::uint32_t>(at * lastReadBytes), raw, got)) &&
        got == lastReadSize && decode(in, rec))
      result = static_cast<std::int32_t>(rec.highReadMsg);
  }
  (void)f->close();
  return result;
}

void JamBase::setLastRead(std::int32_t userNum, std::int32_t msgNum) {
  std::unique_ptr<DosFile> f;
  if (!files_.resetRetried(fileName(".jlr"), sharedReadWrite, f)) {
    lastError_ = files_.lastFileError();
    return;
  }
  const auto user = static_cast<std::uint32_t>(userNum);
  const auto num = static_cast<std::uint32_t>(msgNum);
  const std::int64_t at = findLastRead(*f, user);
  LastRead rec{user, user, num, num};
  std::uint32_t pos = 0;
  DosCode code = DosCode::Ok;
  if (at >= 0) {
    pos = static_cast<std::uint32_t>(at * lastReadBytes);
    Bytes raw(lastReadSize);
    std::size_t got = 0;
    ByteReader in(raw);
    code = readAt(*f, pos, raw, got);
    if (isOk(code) && got == lastReadSize && decode(in, rec)) {
      rec.lastReadMsg = num;
      rec.highReadMsg = num;
    }
  } else {
    std::uint32_t size = 0;
    code = fileSize(*f, size);
    pos = size - size % static_cast<std::uint32_t>(lastReadSize);
  }
  if (isOk(code)) {
    Bytes raw;
    ByteWriter out(raw);
    encode(rec, out);
    code = writeAt(*f, pos, raw);
  }
  DosCode closed = f->close();
  lastError_ = isOk(code) ? closed : code;
}

}  // namespace qtoss::jam
