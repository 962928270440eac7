#include "msgbase/jam/jam_check.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "msgbase/jam/jam_records.h"

namespace qtoss::jam {

namespace {

const OpenMode sharedRead = OpenMode::fromDos(dosModeReadDenyNone);
const OpenMode sharedReadWrite = OpenMode::fromDos(dosModeReadWriteDenyNone);

// A header that holds a message no index entry reaches.
struct Orphan {
  std::uint32_t offset = 0;
  MsgHeader header;
};

class Checker {
 public:
  Checker(SharedFiles& files, std::string_view path) : files_(files), path_(path) {}

  CheckReport run();

  // Found by run: the active count the index and headers give, the one the
  // base header keeps, and the offsets of headers no index entry reaches.
  std::uint32_t active() const { return active_; }
  const BaseHeader& base() const { return base_; }
  const std::vector<Orphan>& orphans() const { return orphans_; }
  // False when the files could not be read far enough to know the above.
  bool complete() const { return complete_; }
  // Where a header that the end of .jhr cuts short begins, when no index
  // entry reaches it or anything after it: what a writer stopped in the
  // middle of writing headers leaves. 0 when the file ends with a whole one.
  std::size_t cutTail() const { return cutTail_; }

 private:
  void damage(std::string text) { report_.findings.push_back({true, std::move(text)}); }
  void warn(std::string text) { report_.findings.push_back({false, std::move(text)}); }
  // The whole file, or false (with a finding) when it cannot be read.
  bool load(std::string_view ext, Bytes& out, bool required);
  void checkMessage(std::uint32_t number, const IndexEntry& e);
  void checkSubfields(const std::string& what, std::span<const std::uint8_t> area,
                      const MsgHeader& h, std::string& receiver);
  // Walks the headers from the end of the base header, as they were
  // appended, for those that hold a message without an index entry.
  void findOrphans(const std::vector<std::uint32_t>& indexed);

  SharedFiles& files_;
  std::string path_;
  Bytes jhr_, jdt_, jdx_, jlr_;
  CheckReport report_;
  BaseHeader base_;
  std::uint32_t active_ = 0;
  std::vector<Orphan> orphans_;
  bool complete_ = false;
  std::size_t cutTail_ = 0;
};

bool Checker::load(std::string_view ext, Bytes& out, bool required) {
  const std::string name = path_ + std::string(ext);
  std::unique_ptr<DosFile> f;
  if (!files_.resetRetried(name, sharedRead, f)) {
    const std::string text = std::string(ext) + " cannot be opened: " +
                             dosCodeName(files_.lastFileError());
    required ? damage(text) : warn(text);
    return false;
  }
  std::uint32_t size = 0;
  DosCode code = f->size(size);
  out.assign(size, 0);
  std::size_t got = 0;
  if (isOk(code) && size > 0 && !files_.readBlockRetried(*f, out, got)) code = files_.lastFileError();
  (void)f->close();
  if (!isOk(code)) {
    damage(std::string(ext) + " cannot be read: " + dosCodeName(code));
    return false;
  }
  out.resize(got);
  return true;
}

void Checker::checkSubfields(const std::string& what, std::span<const std::uint8_t> area,
                             const MsgHeader& h, std::string& receiver) {
  std::size_t p = 0;
  while (p < area.size()) {
    if (area.size() - p < subfieldHeaderSize) {
      damage(what + ": subfield at " + std::to_string(p) + " is cut short");
      return;
    }
    ByteReader in(area.subspan(p));
    SubfieldHeader sh;
    (void)decode(in, sh);
    if (sh.dataLen > in.remaining()) {
      damage(what + ": subfield at " + std::to_string(p) + " has length " +
             std::to_string(sh.dataLen) + " beyond the subfield area (" +
             std::to_string(h.subfieldLen) + " bytes)");
      return;
    }
    if (sh.kind == sub::receiverName) receiver = asText(in.bytes(sh.dataLen));
    p += subfieldHeaderSize + sh.dataLen;
  }
}

void Checker::checkMessage(std::uint32_t number, const IndexEntry& e) {
  const std::string what = "message " + std::to_string(number);
  const std::uint64_t off = e.headerOffset;
  if (off < baseHeaderSize || off + msgHeaderSize > jhr_.size()) {
    damage(what + ": header offset " + std::to_string(off) + " outside .jhr (" +
           std::to_string(jhr_.size()) + " bytes)");
    return;
  }
  MsgHeader h;
  ByteReader in(std::span<const std::uint8_t>(jhr_).subspan(static_cast<std::size_t>(off)));
  if (!decode(in, h)) {
    damage(what + ": no header signature at offset " + std::to_string(off));
    return;
  }
  if ((h.attribute & attr::deleted) == 0) ++active_;
  if (h.msgNum != number)
    warn(what + ": header gives number " + std::to_string(h.msgNum));
  const std::uint64_t areaStart = off + msgHeaderSize;
  if (areaStart + h.subfieldLen > jhr_.size()) {
    damage(what + ": subfield length " + std::to_string(h.subfieldLen) + " runs past the end of .jhr");
  } else {
    std::string receiver;
    checkSubfields(what,
                   std::span<const std::uint8_t>(jhr_).subspan(static_cast<std::size_t>(areaStart),
                                                               h.subfieldLen),
                   h, receiver);
    if (jamCrc(receiver) != e.receiverCrc)
      damage(what + ": index receiver checksum does not match \"" + receiver + "\"");
  }
  if (static_cast<std::uint64_t>(h.textOffset) + h.textLen > jdt_.size())
    damage(what + ": text (offset " + std::to_string(h.textOffset) + ", length " +
           std::to_string(h.textLen) + ") runs past the end of .jdt (" +
           std::to_string(jdt_.size()) + " bytes)");
}

CheckReport Checker::run() {
  const bool haveJhr = load(".jhr", jhr_, true);
  const bool haveJdt = load(".jdt", jdt_, true);
  const bool haveJdx = load(".jdx", jdx_, true);
  if (load(".jlr", jlr_, false) && jlr_.size() % lastReadSize != 0)
    damage(".jlr size " + std::to_string(jlr_.size()) + " is not a multiple of 16");
  if (!haveJhr) return report_;
  BaseHeader base;
  ByteReader in(jhr_);
  if (jhr_.size() < baseHeaderSize) {
    damage(".jhr is " + std::to_string(jhr_.size()) + " bytes, shorter than its base header");
    return report_;
  }
  if (!decode(in, base)) {
    damage(".jhr has no JAM signature");
    return report_;
  }
  if (!haveJdt || !haveJdx) return report_;
  if (jdx_.size() % indexEntrySize != 0)
    damage(".jdx size " + std::to_string(jdx_.size()) + " is not a multiple of 8");

  ByteReader idx(jdx_);
  const std::size_t entries = jdx_.size() / indexEntrySize;
  std::vector<std::uint32_t> indexed;
  for (std::size_t i = 0; i < entries; ++i) {
    IndexEntry e;
    (void)decode(idx, e);
    if (!e.holdsMessage()) continue;
    ++report_.messages;
    indexed.push_back(e.headerOffset);
    checkMessage(base.baseMsgNum + static_cast<std::uint32_t>(i), e);
  }
  findOrphans(indexed);
  base_ = base;
  complete_ = true;
  // A count that other writers trust (and that a writer killed between
  // storing a message and counting it leaves behind): qbase check --repair
  // sets it right.
  if (active_ != base.activeMsgs)
    damage("base header counts " + std::to_string(base.activeMsgs) + " active messages, the index holds " +
           std::to_string(active_));
  return report_;
}

void Checker::findOrphans(const std::vector<std::uint32_t>& indexed) {
  std::vector<std::uint32_t> sorted = indexed;
  std::sort(sorted.begin(), sorted.end());
  auto nothingIndexedFrom = [&](std::size_t at) {
    return std::lower_bound(sorted.begin(), sorted.end(), at) == sorted.end();
  };
  std::size_t p = baseHeaderSize;
  while (jhr_.size() - p >= msgHeaderSize) {
    MsgHeader h;
    ByteReader in(std::span<const std::uint8_t>(jhr_).subspan(p));
    if (!decode(in, h)) {
      // Headers are reached through the index; what lies between them is
      // not ours to judge, but the walk cannot go on.
      warn("the headers cannot be followed past offset " + std::to_string(p) +
           " (no header signature there)");
      return;
    }
    const auto offset = static_cast<std::uint32_t>(p);
    if ((h.attribute & attr::deleted) == 0 && !std::binary_search(sorted.begin(), sorted.end(), offset)) {
      orphans_.push_back({offset, h});
      damage("header at offset " + std::to_string(offset) + " (message " + std::to_string(h.msgNum) +
             ") has no index entry");
    }
    const std::uint64_t next = std::uint64_t{p} + msgHeaderSize + h.subfieldLen;
    if (next > jhr_.size()) {  // cut short: named above when indexed or an orphan
      if (nothingIndexedFrom(p)) cutTail_ = p;
      return;
    }
    p = static_cast<std::size_t>(next);
  }
  if (p < jhr_.size()) {
    warn(std::to_string(jhr_.size() - p) + " bytes after the last header at the end of .jhr");
    if (nothingIndexedFrom(p)) cutTail_ = p;
  }
}

}  // namespace

CheckReport checkBase(SharedFiles& files, std::string_view path) {
  return Checker(files, path).run();
}

RepairReport repairBase(SharedFiles& files, std::string_view location) {
  const std::string path(location);
  RepairReport r;
  std::unique_ptr<DosFile> jhr;
  if (!files.resetRetried(path + ".jhr", sharedReadWrite, jhr)) {
    r.error = files.lastFileError();
    return r;
  }
  r.error = files.lockRegionRetried(*jhr, 0, 1);
  if (!isOk(r.error)) {
    (void)jhr->close();
    return r;
  }
  // Looked at under the lock, so that no writer stores or counts meanwhile.
  Checker c(files, path);
  (void)c.run();
  auto write32 = [&](std::uint32_t at, std::uint32_t value) {
    if (!isOk(r.error)) return;
    Bytes raw;
    ByteWriter out(raw);
    out.le32(value);
    if (!files.seekChecked(*jhr, at) || !files.writeBlockRetried(*jhr, raw))
      r.error = files.lastFileError();
  };
  if (c.complete()) {
    // Headers appended after a cut one could not be walked to: it goes.
    if (c.cutTail() != 0) {
      std::uint32_t size = 0;
      r.error = jhr->size(size);
      if (isOk(r.error)) r.error = jhr->truncate(static_cast<std::uint32_t>(c.cutTail()));
      if (isOk(r.error))
        r.repairs.push_back(std::to_string(size - c.cutTail()) + " bytes of a header cut short at offset " +
                            std::to_string(c.cutTail()) + " removed from the end of .jhr");
    }
    for (const Orphan& o : c.orphans()) {
      if (c.cutTail() != 0 && o.offset >= c.cutTail()) continue;
      write32(o.offset + msgHeaderAttributeAt, o.header.attribute | attr::deleted);
      if (isOk(r.error))
        r.repairs.push_back("header at offset " + std::to_string(o.offset) + " (message " +
                            std::to_string(o.header.msgNum) +
                            ") marked deleted: no index entry reaches it");
    }
    const BaseHeader& base = c.base();
    if (c.active() != base.activeMsgs) {
      write32(baseHeaderCountersAt + 4, c.active());
      if (isOk(r.error))
        r.repairs.push_back("active messages set from " + std::to_string(base.activeMsgs) + " to " +
                            std::to_string(c.active()));
    }
    // Other software that keeps what it read of the base looks again.
    if (!r.repairs.empty()) write32(baseHeaderCountersAt, base.modCounter + 1);
  }
  const DosCode unlocked = files.unlockRegion(*jhr, 0, 1);
  const DosCode closed = jhr->close();
  if (isOk(r.error)) r.error = isOk(unlocked) ? closed : unlocked;
  return r;
}

}  // namespace qtoss::jam
