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

void DupeRing::dropOldest() {
  auto it = count_.find(keys_.front().crc);
  if (--it->second == 0) count_.erase(it);
  keys_.pop_front();
}

void DupeRing::append(std::uint16_t conference, std::uint32_t crc, std::int32_t limit) {
  while (!keys_.empty() && static_cast<std::int64_t>(keys_.size()) >= limit) dropOldest();
  keys_.push_back({conference, crc});
  ++count_[crc];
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
  if (!isOk(rc)) (void)dos.remove(tempName);
  return rc;
}

}  // namespace qtoss
