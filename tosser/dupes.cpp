#include "tosser/dupes.h"

#include <memory>
#include <string>

#include "tosser/text_file.h"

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

void DupeRing::addDupeKey(std::uint16_t conference, std::uint32_t crc) {
  while (!keys_.empty() && static_cast<std::int64_t>(keys_.size()) >= limit_) dropOldest();
  if (limit_ <= 0) return;
  keys_.push_back({conference, crc});
  ++count_[crc];
}

bool DupeRing::containsDupe(std::uint32_t crc) const { return count_.contains(crc); }

DosCode loadDupes(DosServices& dos, std::string_view path, DupeRing& ring,
                  const DupeProgress& step, std::size_t* ignoredBytes) {
  Bytes raw;
  DosCode rc = readWholeFile(dos, path, raw);
  if (!isOk(rc)) return rc;
  dos.releaseTimeSlice();
  ByteReader in(raw);
  while (in.remaining() >= dupeKeySize) {
    DupeKey k;
    if (!decode(in, k)) break;
    ring.addDupeKey(k.conference, k.crc);
    if (step) step();
  }
  if (ignoredBytes) *ignoredBytes = in.remaining();
  dos.releaseTimeSlice();
  return DosCode::Ok;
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
