/*
 * Turns a list of packet entries into the record's bytes and back, and keeps such a list in step
 * with its file. begin() selects an entry, works out where its point lies and opens the file;
 * advance() then overwrites that point alone, while any other new content goes through rewrite(),
 * which replaces the whole file. The current index and offset hold only until the list changes, so
 * load(), begin() and retain() close the file before they touch the list.
 */
#include "tosser/resume_record.h"

#include <algorithm>
#include <limits>

#include "platform/ascii_text.h"
#include "platform/dos_path.h"

namespace qtoss {

namespace {

constexpr std::string_view signature = "QRSM";
constexpr std::size_t fileHeaderSize = 8;
constexpr std::size_t entryFixedSize = 18;  // the fields before the name
constexpr std::size_t entryAlign = 8;
// A record holds a few entries; a larger file is not one.
constexpr std::uint32_t largestRecord = 1u << 20;

std::size_t entrySize(std::size_t nameLength) {
  // Rounds up to a multiple of 8: a 6-letter name gives exactly 24 bytes, a 7-letter one 25 and so
  // 32.
  const std::size_t raw = entryFixedSize + nameLength;
  return (raw + entryAlign - 1) / entryAlign * entryAlign;
}

void encodePoint(const ResumePoint& p, ByteWriter& out) {
  out.le32(p.done);     // +0
  out.le32(p.lastKey);  // +4
}

// The offset of the point of entry index in a file of these entries.
std::uint32_t pointOffsetOf(const std::vector<ResumeEntry>& entries, std::size_t index) {
  std::size_t at = fileHeaderSize;
  for (std::size_t i = 0; i < index; ++i) at += entrySize(entries[i].packet.name.size());
  return static_cast<std::uint32_t>(at);
}

std::string directoryOf(DosServices& dos, std::string_view path) {
  const std::string_view dir = dospath::directoryPart(path);
  return dir.empty() ? dos.currentDir() : std::string(dir);
}

}  // namespace

std::string resumeFileName(std::string_view bbsId) {
  return std::string(bbsId) + std::string(resumeFileSuffix);
}

bool PacketStamp::samePacket(const PacketStamp& other) const {
  return size == other.size && dosTime == other.dosTime && equalsNoCase(name, other.name);
}

Bytes encodeResumeFile(const std::vector<ResumeEntry>& entries) {
  Bytes bytes;
  ByteWriter out(bytes);
  out.text(signature);            // 0
  out.le32(resumeLayoutVersion);  // 4
  for (const ResumeEntry& e : entries) {
    const std::size_t start = out.size();
    encodePoint(e.point, out);   // +0, +4
    out.le32(e.packet.size);     // +8
    out.le32(e.packet.dosTime);  // +12
    // The length field has 16 bits, so a longer name is clipped to 65535 bytes; text and fill
    // below use the clipped length too, or the entry would not match its own field.
    const std::size_t length =
        std::min<std::size_t>(e.packet.name.size(), std::numeric_limits<std::uint16_t>::max());
    out.le16(static_cast<std::uint16_t>(length));                 // +16
    out.text(std::string_view(e.packet.name).substr(0, length));  // +18
    out.zeros(entrySize(length) - (out.size() - start));
  }
  return bytes;
}

bool decodeResumeFile(std::span<const std::uint8_t> bytes, std::vector<ResumeEntry>& entries) {
  entries.clear();
  ByteReader in(bytes);
  const std::string head = in.fixedText(signature.size());
  const std::uint32_t version = in.le32();
  if (!in.ok() || head != signature || version != resumeLayoutVersion) return false;
  while (in.remaining() > 0) {
    ResumeEntry e;
    e.point.done = in.le32();                // +0
    e.point.lastKey = in.le32();             // +4
    e.packet.size = in.le32();               // +8
    e.packet.dosTime = in.le32();            // +12
    const std::uint16_t length = in.le16();  // +16
    const auto name = in.bytes(length);      // +18
    // Cannot go below zero, as entrySize() rounds 18 + length up: 6 gives 0, 7 gives 7. The fill
    // must be present, but its bytes are not looked at.
    in.skip(entrySize(length) - entryFixedSize - length);
    // One check covers all the reads above and comes before the push, so an entry cut short is
    // never added.
    if (!in.ok() || length == 0) return false;
    e.packet.name.assign(name.begin(), name.end());
    entries.push_back(std::move(e));
  }
  return true;
}

// ------------------------------------------------------------ ResumeRecord

ResumeRecord::~ResumeRecord() { (void)close(); }

DosCode ResumeRecord::load() {
  (void)close();
  entries_.clear();
  damaged_ = false;
  Bytes bytes;
  StateFileRead how = StateFileRead::Missing;
  const DosCode rc = readStateFile(dos_, path_, largestRecord, bytes, how);
  if (!isOk(rc) || how == StateFileRead::Missing) return rc;
  // The decoder may have added entries before it met the fault; they are dropped, while the code
  // returned is still the read's.
  if (how == StateFileRead::TooLarge || !decodeResumeFile(bytes, entries_)) {
    entries_.clear();
    damaged_ = true;
  }
  return rc;
}

ResumePoint ResumeRecord::find(const PacketStamp& packet) const {
  for (const ResumeEntry& e : entries_) {
    if (e.packet.samePacket(packet)) return e.point;
  }
  return {};
}

DosCode ResumeRecord::begin(const PacketStamp& packet, ResumePoint point) {
  if (DosCode rc = close(); !isOk(rc)) return rc;
  auto same = std::find_if(entries_.begin(), entries_.end(),
                           [&](const ResumeEntry& e) { return e.packet.samePacket(packet); });
  // After damage the file may not hold what entries_ says, so it is written anew even if the entry
  // matches.
  const bool asWritten = !damaged_ && same != entries_.end() && same->point == point;
  if (!asWritten) {
    // Matches on the name alone, which also takes out the same packet at another point. The erase
    // and the push invalidate the iterator, hence the new value of same below.
    std::erase_if(entries_,
                  [&](const ResumeEntry& e) { return equalsNoCase(e.packet.name, packet.name); });
    entries_.push_back(ResumeEntry{packet, point});
    same = entries_.end() - 1;
    if (DosCode rc = rewrite(); !isOk(rc)) return rc;
  }
  current_ = static_cast<std::size_t>(same - entries_.begin());
  pointOffset_ = pointOffsetOf(entries_, current_);
  DosCode rc = openStateFile(dos_, path_, file_);
  if (!isOk(rc)) file_.reset();
  return rc;
}

DosCode ResumeRecord::advance(ResumePoint point) {
  if (!file_) return DosCode::InvalidHandle;
  Bytes bytes;
  ByteWriter out(bytes);
  encodePoint(point, out);
  DosCode rc = file_->seek(pointOffset_);
  if (isOk(rc)) rc = file_->write(bytes);
  // Only after the write succeeded, so find() and a later begin() do not rely on a point the file
  // may lack.
  if (isOk(rc)) entries_[current_].point = point;
  return rc;
}

DosCode ResumeRecord::close() {
  if (!file_) return DosCode::Ok;
  const DosCode rc = file_->close();
  // Dropped even when closing failed: the failure is reported once, and the next close() returns
  // Ok.
  file_.reset();
  return rc;
}

DosCode ResumeRecord::retain(const std::function<bool(const PacketStamp&)>& keep) {
  if (DosCode rc = close(); !isOk(rc)) return rc;
  const std::size_t before = entries_.size();
  if (before == 0 && !damaged_) return DosCode::Ok;
  std::erase_if(entries_, [&](const ResumeEntry& e) { return !keep(e.packet); });
  if (entries_.empty()) {
    const DosCode rc = dos_.remove(path_);
    damaged_ = false;
    return rc == DosCode::FileNotFound ? DosCode::Ok : rc;
  }
  // Entries are only erased here, never added, so an equal count means the same list and the file
  // can stay.
  return entries_.size() == before && !damaged_ ? DosCode::Ok : rewrite();
}

// The whole record into a fresh file of the same directory, renamed over it.
DosCode ResumeRecord::rewrite() {
  std::string tempName;
  std::unique_ptr<DosFile> f;
  DosCode rc = dos_.createUnique(directoryOf(dos_, path_), tempName, f);
  if (!isOk(rc)) return rc;
  rc = f->write(encodeResumeFile(entries_));
  // Closed after a failed write too; the write's code wins over the close's, and the rename waits
  // until both succeeded.
  const DosCode closed = f->close();
  if (isOk(rc)) rc = closed;
  f.reset();
  if (isOk(rc)) rc = dos_.rename(tempName, path_);
  if (!isOk(rc)) {
    (void)dos_.remove(tempName);
    return rc;
  }
  damaged_ = false;
  return DosCode::Ok;
}

}  // namespace qtoss
