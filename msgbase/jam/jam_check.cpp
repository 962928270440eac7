#include "msgbase/jam/jam_check.h"

#include <algorithm>
#include <memory>

#include "msgbase/jam/jam_records.h"

namespace qtoss::jam {

namespace {

const OpenMode sharedRead = OpenMode::fromDos(dosModeReadDenyNone);

class Checker {
 public:
  Checker(SharedFiles& files, std::string_view path) : files_(files), path_(path) {}

  CheckReport run();

 private:
  void damage(std::string text) { report_.findings.push_back({true, std::move(text)}); }
  void warn(std::string text) { report_.findings.push_back({false, std::move(text)}); }
  // The whole file, or false (with a finding) when it cannot be read.
  bool load(std::string_view ext, Bytes& out, bool required);
  void checkMessage(std::uint32_t number, const IndexEntry& e, std::uint32_t& active);
  void checkSubfields(const std::string& what, std::span<const std::uint8_t> area,
                      const MsgHeader& h, std::string& receiver);

  SharedFiles& files_;
  std::string path_;
  Bytes jhr_, jdt_, jdx_, jlr_;
  CheckReport report_;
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

void Checker::checkMessage(std::uint32_t number, const IndexEntry& e, std::uint32_t& active) {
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
  if ((h.attribute & attr::deleted) == 0) ++active;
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

  std::uint32_t active = 0;
  ByteReader idx(jdx_);
  const std::size_t entries = jdx_.size() / indexEntrySize;
  for (std::size_t i = 0; i < entries; ++i) {
    IndexEntry e;
    (void)decode(idx, e);
    if (!e.holdsMessage()) continue;
    ++report_.messages;
    checkMessage(base.baseMsgNum + static_cast<std::uint32_t>(i), e, active);
  }
  if (active != base.activeMsgs)
    warn("base header counts " + std::to_string(base.activeMsgs) + " active messages, the index holds " +
         std::to_string(active));
  return report_;
}

}  // namespace

CheckReport checkBase(SharedFiles& files, std::string_view path) {
  return Checker(files, path).run();
}

}  // namespace qtoss::jam
