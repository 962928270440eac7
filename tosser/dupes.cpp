/*
 * Keeps a bounded queue of message keys beside a hash table counting the queued keys per CRC, and
 * moves the queue to and from a file. Both ways of adding a key go through append, which trims the
 * front, pushes at the back and keeps the table in step. While marking is on, additions are
 * counted and dropped keys logged for takeBackKeys. Loading feeds the file's tail through
 * loadDupeKey.
 */
#include "tosser/dupes.h"

#include <algorithm>
#include <memory>
#include <string>

namespace qtoss {

void encode(const DupeKey& k, ByteWriter& out) {
  out.le16(k.conference);  // 0
  out.le32(k.crc);         // 2
}

bool decode(ByteReader& in, DupeKey& k) {
  k.conference = in.le16();  // 0
  k.crc = in.le32();         // 2
  return in.ok();
}

DupeRing::DupeRing(std::int32_t limit) : limit_(limit) {}

// Takes the top bits_ bits of the 32-bit product: with bits_ 4, CRC 1 lands in slot 9 and CRC 2 in
// slot 3. bits_ must not be 0, since shifting by 32 is undefined.
std::size_t DupeRing::CrcCounts::home(std::uint32_t crc) const {
  return static_cast<std::size_t>((crc * 0x9E3779B1u) >> (32 - bits_));
}

// Needs a non-empty table. The mask relies on a power-of-two size, and the loop ends because add
// leaves at least half the slots empty.
std::size_t DupeRing::CrcCounts::find(std::uint32_t crc) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = home(crc);
  while (slots_[at].count != 0 && slots_[at].crc != crc) at = (at + 1) & mask;
  return at;
}

bool DupeRing::CrcCounts::contains(std::uint32_t crc) const {
  return !slots_.empty() && slots_[find(crc)].count != 0;
}

void DupeRing::CrcCounts::grow() {
  constexpr unsigned firstBits = 4;
  std::vector<Slot> old = std::move(slots_);
  // Set before find runs below, because home depends on it.
  bits_ = bits_ == 0 ? firstBits : bits_ + 1;
  slots_.assign(std::size_t{1} << bits_, Slot{});
  for (const Slot& s : old) {
    if (s.count != 0) slots_[find(s.crc)] = s;
  }
}

void DupeRing::CrcCounts::add(std::uint32_t crc) {
  // Counts crc as new before looking it up: with 16 slots and 8 in use, the next add doubles the
  // table, even for a repeated CRC.
  if (slots_.empty() || (used_ + 1) * 2 > slots_.size()) grow();
  Slot& s = slots_[find(crc)];
  if (s.count == 0) {
    s.crc = crc;
    ++used_;
  }
  ++s.count;
}

void DupeRing::CrcCounts::remove(std::uint32_t crc) {
  if (slots_.empty()) return;
  std::size_t hole = find(crc);
  if (slots_[hole].count == 0 || --slots_[hole].count != 0) return;
  --used_;
  // Shift back every follower of the run whose home is not between the
  // hole and itself, so that no lookup stops early at the hole.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = (hole + 1) & mask; slots_[at].count != 0; at = (at + 1) & mask) {
    const std::size_t want = home(slots_[at].crc);
    // The hole lies after at when the run wraps. With 16 slots, hole 14 and at 1, homes 15 and 0
    // stay, while home 14 moves into the hole.
    const bool stays = hole <= at ? (hole < want && want <= at) : (hole < want || want <= at);
    if (stays) continue;
    slots_[hole] = slots_[at];
    slots_[at] = Slot{};
    hole = at;
  }
}

void DupeRing::dropOldest() {
  if (marked_) droppedSinceMark_.push_back(keys_.front());
  count_.remove(keys_.front().crc);
  keys_.pop_front();
}

// The limit passed in is above 0. Holding 5 keys under a limit of 3, this drops three, then adds
// one.
void DupeRing::append(std::uint16_t conference, std::uint32_t crc, std::int32_t limit) {
  while (!keys_.empty() && static_cast<std::int64_t>(keys_.size()) >= limit) dropOldest();
  keys_.push_back({conference, crc});
  count_.add(crc);
  if (marked_) ++addedSinceMark_;
}

void DupeRing::markKeys() {
  marked_ = true;
  addedSinceMark_ = 0;
  droppedSinceMark_.clear();
}

void DupeRing::keepKeys() {
  markKeys();
  // Comes after markKeys, which turns marking on.
  marked_ = false;
}

void DupeRing::takeBackKeys() {
  for (; addedSinceMark_ > 0 && !keys_.empty(); --addedSinceMark_) {
    count_.remove(keys_.back().crc);
    keys_.pop_back();
  }
  // The log is oldest first, so walking it backwards puts its oldest key at the very front.
  for (auto k = droppedSinceMark_.rbegin(); k != droppedSinceMark_.rend(); ++k) {
    keys_.push_front(*k);
    count_.add(k->crc);
  }
  markKeys();
}

bool DupeRing::addDupeKey(std::uint16_t conference, std::uint32_t crc) {
  if (!takesKeys()) return false;
  append(conference, crc, limit_);
  return true;
}

void DupeRing::loadDupeKey(std::uint16_t conference, std::uint32_t crc) {
  append(conference, crc, loadLimit());
}

bool DupeRing::containsDupe(std::uint32_t crc) const { return count_.contains(crc); }

namespace {

constexpr std::size_t recordsPerRead = 8192;

}  // namespace

DosCode loadDupes(DosServices& dos, std::string_view path, DupeRing& ring,
                  const DupeProgress& step, std::size_t* ignoredBytes) {
  std::unique_ptr<DosFile> f;
  DosCode rc = dos.open(path, OpenMode{Access::Read, Share::DenyNone, true}, f);
  if (!isOk(rc)) return rc;
  std::uint32_t size = 0;
  rc = f->size(size);
  if (!isOk(rc)) return rc;
  const auto records = static_cast<std::uint32_t>(size / dupeKeySize);
  if (ignoredBytes) *ignoredBytes = size % dupeKeySize;
  // Keys before the newest loadLimit() would be pushed out again at once.
  const auto keep = std::min<std::uint32_t>(records, static_cast<std::uint32_t>(ring.loadLimit()));
  // For 33 bytes and a limit of 3 there are 5 records, so reading starts at (5 - 3) * 6 = 12.
  rc = f->seek(static_cast<std::uint32_t>((records - keep) * dupeKeySize));
  if (!isOk(rc)) return rc;
  dos.releaseTimeSlice();
  Bytes chunk;
  for (std::uint32_t left = keep; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, recordsPerRead);
    chunk.resize(std::size_t{n} * dupeKeySize);
    std::size_t got = 0;
    rc = f->read(chunk, got);
    if (!isOk(rc)) return rc;
    if (got < chunk.size()) return DosCode::ReadFault;  // the file shrank under us
    ByteReader in(chunk);
    for (std::uint32_t i = 0; i < n; ++i) {
      DupeKey k;
      if (!decode(in, k)) break;
      ring.loadDupeKey(k.conference, k.crc);
      if (step) step();
    }
    left -= n;
  }
  dos.releaseTimeSlice();
  return f->close();
}

namespace {

// Keeps the separator, so "C:DUPES.DAT" gives "C:" rather than a bare drive letter.
std::string directoryOf(DosServices& dos, std::string_view path) {
  std::size_t sep = path.find_last_of("\\/:");
  if (sep == std::string_view::npos) return dos.currentDir();
  return std::string(path.substr(0, sep + 1));
}

DosCode writeAndSync(DosFile& f, const DupeRing& ring, const DupeProgress& step) {
  Bytes out;
  out.reserve(ring.size() * dupeKeySize);
  ByteWriter w(out);
  for (const DupeKey& k : ring.keys()) {
    encode(k, w);
    if (step) step();
  }
  DosCode rc = f.write(out);
  if (isOk(rc)) rc = f.sync();
  // Closes even after a failed write or sync, whose error then takes precedence.
  DosCode closed = f.close();
  return isOk(rc) ? closed : rc;
}

}  // namespace

DosCode saveDupes(DosServices& dos, std::string_view path, const DupeRing& ring,
                  const DupeProgress& step) {
  std::string tempName;
  std::unique_ptr<DosFile> f;
  DosCode rc = dos.createUnique(directoryOf(dos, path), tempName, f);
  if (!isOk(rc)) return rc;
  rc = writeAndSync(*f, ring, step);
  f.reset();
  if (isOk(rc)) rc = dos.rename(tempName, path);
  // The removal's own result is dropped so the caller sees what stopped the save.
  if (!isOk(rc)) (void)dos.remove(tempName);
  return rc;
}

}  // namespace qtoss
