/*
 * Checks a Squish message base for damage and sets right what a stopped writer leaves behind.
 * Checker loads the three files whole, decodes the base header, follows the message chain and the
 * free chain through the .sqd, and then holds the index against both; what it finds goes into a
 * report as damage or as a warning. The repair takes a lock, runs the same check, and goes on only
 * if the message chain could be followed to its end. It then cuts surplus index entries and
 * relinks the chain to match the frames the index names.
 */
#include "msgbase/squish/squish_check.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "msgbase/squish/squish_base.h"
#include "msgbase/squish/squish_records.h"

namespace qtoss::squish {

namespace {

const OpenMode sharedRead = OpenMode::fromDos(dosModeReadDenyNone);
const OpenMode sharedReadWrite = OpenMode::fromDos(dosModeReadWriteDenyNone);

std::string num(std::uint64_t v) { return std::to_string(v); }

class Checker {
 public:
  Checker(SharedFiles& files, std::string_view location)
      : files_(files), path_(basePathOf(location)) {}

  CheckReport run();

  // Found by run, for the repair.
  bool complete() const { return complete_; }
  const BaseHeader& header() const { return header_; }
  std::uint32_t headerLength() const { return headerLength_; }
  std::size_t indexEntries() const { return entries_.size(); }
  const std::vector<IndexEntry>& entries() const { return entries_; }
  const std::vector<std::uint32_t>& messageChain() const { return messageChain_; }
  bool freeChainWhole() const { return freeWhole_; }
  const std::map<std::uint32_t, FrameHeader>& frames() const { return frames_; }

 private:
  void damage(std::string text) { report_.findings.push_back({true, std::move(text)}); }
  void warn(std::string text) { report_.findings.push_back({false, std::move(text)}); }
  bool load(std::string_view ext, Bytes& out, bool required);
  bool readHeader();
  // The frame header at offset, checked against the bounds; why says what is wrong.
  bool frameAt(std::uint32_t offset, FrameHeader& h, std::string& why) const;
  // Follows a chain; false when it breaks off or loops.
  bool walk(std::uint32_t first, std::uint32_t last, std::uint16_t type, const char* name,
            std::vector<std::uint32_t>& out);
  void checkOverlaps();
  void checkIndex();

  SharedFiles& files_;
  std::string path_;
  Bytes sqd_, sqi_, sql_;
  CheckReport report_;
  BaseHeader header_;
  std::uint32_t headerLength_ = baseHeaderSize;
  std::uint32_t frameSize_ = frameHeaderSize;
  std::uint64_t limit_ = 0;  // frames end here at the latest
  std::map<std::uint32_t, FrameHeader> frames_;
  std::vector<std::uint32_t> messageChain_, freeChain_;
  std::vector<IndexEntry> entries_;
  bool freeWhole_ = false;
  // Set at the end of run, so an early return over a missing file or a bad header leaves it false,
  // and the repair then changes nothing.
  bool complete_ = false;
};

bool Checker::load(std::string_view ext, Bytes& out, bool required) {
  const std::string name = path_ + std::string(ext);
  std::unique_ptr<DosFile> f;
  if (!files_.resetRetried(name, sharedRead, f)) {
    const std::string text =
        std::string(ext) + " cannot be opened: " + dosCodeName(files_.lastFileError());
    if (required) {
      damage(text);
    } else {
      warn(text + " (other Squish software makes no last-read file)");
    }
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
  // A read that gives fewer bytes than the size leaves zeros behind the data, which would pass for
  // content, so the buffer is cut to what was read.
  out.resize(got);
  return true;
}

bool Checker::readHeader() {
  if (sqd_.size() < 2) {
    damage(".sqd is " + num(sqd_.size()) + " bytes, shorter than a base header");
    return false;
  }
  std::uint32_t length = getLe16(sqd_);
  // A stored 0 stands for 256 and is replaced before the range test, which would otherwise refuse
  // it.
  if (length == 0) length = baseHeaderSize;
  if (length < baseHeaderFields || length > maxBaseHeaderLength) {
    damage("base header length " + num(length) + " is outside 132..356");
    return false;
  }
  if (sqd_.size() < length) {
    damage(".sqd is " + num(sqd_.size()) + " bytes, shorter than its base header (" + num(length) +
           ")");
    return false;
  }
  ByteReader in(std::span<const std::uint8_t>(sqd_).first(length));
  (void)decode(in, header_);
  headerLength_ = length;
  frameSize_ = header_.frameHeaderSize == 0 ? frameHeaderSize : header_.frameHeaderSize;
  if (frameSize_ < frameHeaderSize) {
    damage("frame header size " + num(frameSize_) + " is below 28");
    return false;
  }
  // Frames are held against the file size until endOfData proves usable. If it does not, the
  // damage is noted and the chains are still walked within the file. With endOfData 5000 in a file
  // of 6000 bytes the limit becomes 5000, and a warning tells of the other 1000.
  limit_ = sqd_.size();
  if (header_.endOfData < headerLength_ || header_.endOfData > sqd_.size()) {
    damage("endOfData " + num(header_.endOfData) + " is outside the data file (" +
           num(sqd_.size()) + " bytes)");
  } else {
    limit_ = header_.endOfData;
    if (sqd_.size() > header_.endOfData)
      warn(num(sqd_.size() - header_.endOfData) + " bytes past endOfData at the end of .sqd");
  }
  return true;
}

bool Checker::frameAt(std::uint32_t offset, FrameHeader& h, std::string& why) const {
  // The sums are done in 64 bits, as an offset near 4 GB plus a size would wrap in 32 and pass the
  // test. For an offset out of range h is left untouched; after the later failures it holds the
  // decoded header.
  if (offset < headerLength_ || std::uint64_t{offset} + frameSize_ > limit_) {
    why = "lies outside the frames (" + num(headerLength_) + ".." + num(limit_) + ")";
    return false;
  }
  ByteReader in(std::span<const std::uint8_t>(sqd_).subspan(offset, frameHeaderSize));
  (void)decode(in, h);
  if (h.id != frameId) {
    why = "has no frame id";
    return false;
  }
  // A frame may end exactly at the limit: with limit 1000, offset 900 and a header of 28 bytes, a
  // frame length of 72 fits and 73 does not.
  if (std::uint64_t{offset} + frameSize_ + h.frameLength > limit_) {
    why = "has frame length " + num(h.frameLength) + " past endOfData";
    return false;
  }
  if (h.msgLength > h.frameLength) {
    why = "uses " + num(h.msgLength) + " bytes of a frame of " + num(h.frameLength);
    return false;
  }
  return true;
}

// Returns false when a frame cannot be used or comes up twice; out then holds the frames before
// it. Wrong back links and a wrong last frame are reported but do not make it fail, since the
// forward links could still be followed.
bool Checker::walk(std::uint32_t first, std::uint32_t last, std::uint16_t type, const char* name,
                   std::vector<std::uint32_t>& out) {
  std::set<std::uint32_t> seen;
  std::uint32_t prev = 0;
  for (std::uint32_t at = first; at != 0;) {
    const std::string what = std::string(name) + " chain: frame at " + num(at);
    // A writer stopped between linking a new message and counting it.
    if (type == messageFrame && prev != 0 && prev == last && at >= header_.endOfData) {
      damage("message chain: the last frame links on to " + num(at) +
             ", past endOfData (a message stored half way)");
      at = 0;
      break;
    }
    if (!seen.insert(at).second) {
      damage(what + " comes round again (a loop)");
      return false;
    }
    FrameHeader h;
    std::string why;
    if (!frameAt(at, h, why)) {
      std::string text = what;
      text += " ";
      text += why;
      damage(std::move(text));
      return false;
    }
    if (h.frameType != type) {
      damage(what + " has frame type " + num(h.frameType) + ", not " + num(type));
      return false;
    }
    if (h.prevFrame != prev)
      damage(what + " links back to " + num(h.prevFrame) + ", but comes after " + num(prev));
    // The length is tested first because the subtraction is unsigned and would wrap to a huge
    // number for a message shorter than its header.
    if (type == messageFrame &&
        (h.msgLength < msgHeaderSize || h.controlLength > h.msgLength - msgHeaderSize))
      damage(what + " holds no whole message header and control information");
    frames_[at] = h;
    out.push_back(at);
    prev = at;
    at = h.nextFrame;
  }
  if (prev != last) {
    damage(std::string(name) + " chain ends at " + num(prev) + ", but the base header gives " +
           num(last) + " as its last frame");
  }
  return true;
}

void Checker::checkOverlaps() {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const auto& [at, h] : frames_) spans.emplace_back(at, std::uint64_t{at} + frameSize_ + h.frameLength);
  // The map gives the spans in order of offset, so comparing neighbours is enough: a frame that
  // runs over a later one also runs over those starting in between. A frame at 256 with a 28-byte
  // header and length 300 ends at 584, where the next may begin.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second)
      damage("frames at " + num(spans[i - 1].first) + " and " + num(spans[i].first) + " overlap");
  }
  std::set<std::uint32_t> inMessages(messageChain_.begin(), messageChain_.end());
  for (std::uint32_t at : freeChain_) {
    if (inMessages.count(at) != 0) damage("frame at " + num(at) + " is in both chains");
  }
}

void Checker::checkIndex() {
  if (sqi_.size() % indexEntrySize != 0)
    damage(".sqi size " + num(sqi_.size()) + " is not a multiple of 12");
  const std::size_t inFile = sqi_.size() / indexEntrySize;
  if (inFile < header_.msgCount) {
    damage("the base header counts " + num(header_.msgCount) + " messages, .sqi holds " +
           num(inFile) + " entries");
  } else if (inFile > header_.msgCount) {
    warn(num(inFile - header_.msgCount) + " index entries past the count of " +
         num(header_.msgCount));
  }
  if (header_.highMsg != header_.msgCount)
    warn("highMsg is " + num(header_.highMsg) + ", the count " + num(header_.msgCount));
  ByteReader in(sqi_);
  // Entries past the count are decoded too, because the repair takes their number from here to cut
  // them off. The checks below stop at n.
  entries_.resize(inFile);
  for (IndexEntry& e : entries_) (void)decode(in, e);
  const std::size_t n = std::min<std::size_t>(inFile, header_.msgCount);
  const std::set<std::uint32_t> freeFrames(freeChain_.begin(), freeChain_.end());
  // One frame missing from the chain puts the entries after it out of step, so only the first
  // mismatch is reported.
  bool orderTold = false;
  std::uint32_t prevId = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const IndexEntry& e = entries_[i];
    const std::string what = "index entry " + num(i + 1) + " (message " + num(e.umsgId) + ")";
    if (e.umsgId <= prevId) damage(what + ": ids do not rise (" + num(prevId) + " before it)");
    if (e.umsgId >= header_.nextUmsgId)
      damage(what + ": not below nextUmsgId " + num(header_.nextUmsgId));
    // Keeps the highest id so far, not the last one: in the order 5, 3, 4 both 3 and 4 are
    // reported.
    prevId = std::max(prevId, e.umsgId);
    if (freeFrames.count(e.frameOffset) != 0) {
      damage(what + " names the free frame at " + num(e.frameOffset));
      continue;
    }
    FrameHeader h;
    std::string why;
    if (!frameAt(e.frameOffset, h, why) || h.frameType != messageFrame ||
        h.msgLength < msgHeaderSize) {
      damage(what + ": frame at " + num(e.frameOffset) + " " +
             (why.empty() ? "is not a message frame" : why));
      continue;
    }
    if (!orderTold && (i >= messageChain_.size() || messageChain_[i] != e.frameOffset)) {
      damage(what + " names frame " + num(e.frameOffset) + ", the message chain has " +
             (i < messageChain_.size() ? num(messageChain_[i]) : std::string("no frame")) +
             " in its place");
      orderTold = true;
    }
    // The read stays inside the data: msgLength covers a message header, is at most frameLength,
    // and frameAt has shown that the frame ends by the limit.
    MsgHeader m;
    ByteReader mr(std::span<const std::uint8_t>(sqd_).subspan(e.frameOffset + frameSize_,
                                                               msgHeaderSize));
    (void)decode(mr, m);
    const std::uint32_t hash = squishHash(m.toName);
    // A received message may carry 0 or the hash with its top bit set.
    const bool received = (m.attributes & attr::received) != 0;
    if (e.nameHash != hash && !(received && (e.nameHash == 0 || e.nameHash == (hash | 0x80000000u))))
      damage(what + ": name hash " + num(e.nameHash) + " is not that of \"" + m.toName + "\"");
  }
  if (messageChain_.size() != n)
    damage("the message chain holds " + num(messageChain_.size()) + " frames, the index " +
           num(n) + " messages");
  report_.messages = static_cast<std::uint32_t>(n);
}

// Both required files are loaded before the first return, so one report names each that is
// missing. The walks must come before checkOverlaps and checkIndex, which work on the frames and
// chains collected by them.
CheckReport Checker::run() {
  const bool haveSqd = load(".sqd", sqd_, true);
  const bool haveSqi = load(".sqi", sqi_, true);
  if (load(".sql", sql_, false) && sql_.size() % lastReadSize != 0)
    warn(".sql size " + num(sql_.size()) + " is not a multiple of 4");
  if (!haveSqd || !readHeader() || !haveSqi) return report_;
  const bool messagesWhole =
      walk(header_.firstFrame, header_.lastFrame, messageFrame, "message", messageChain_);
  freeWhole_ = walk(header_.firstFreeFrame, header_.lastFreeFrame, freeFrame, "free", freeChain_);
  checkOverlaps();
  checkIndex();
  complete_ = messagesWhole;
  return report_;
}

// The writes of the repair, each through the retried helpers.
class Writer {
 public:
  Writer(SharedFiles& files, DosFile& f, RepairReport& r) : files_(files), f_(f), r_(r) {}
  void frame(std::uint32_t at, const FrameHeader& h) {
    Bytes raw;
    ByteWriter out(raw);
    encode(h, out);
    put(at, raw);
  }
  void put(std::uint32_t at, std::span<const std::uint8_t> raw) {
    // After the first failure later writes are dropped, so error keeps the first cause and nothing
    // more is written on top of a half-done change.
    if (!isOk(r_.error)) return;
    if (!files_.seekChecked(f_, at) || !files_.writeBlockRetried(f_, raw)) r_.error = files_.lastFileError();
  }

 private:
  SharedFiles& files_;
  DosFile& f_;
  RepairReport& r_;
};

void repairChains(SharedFiles& files, const Checker& c, DosFile& sqd, RepairReport& r) {
  BaseHeader header = c.header();
  const std::size_t n = std::min<std::size_t>(c.indexEntries(), header.msgCount);
  std::set<std::uint32_t> indexed;
  for (std::size_t i = 0; i < n; ++i) indexed.insert(c.entries()[i].frameOffset);
  std::vector<std::uint32_t> kept, dropped;
  // Splits the chain, in its own order, into frames the index names and frames it does not. With a
  // chain of A, B, C and an index of A, C, kept becomes A, C and dropped becomes B.
  for (std::uint32_t at : c.messageChain()) (indexed.count(at) != 0 ? kept : dropped).push_back(at);
  // Only the chain of the index, with frames the index lost on the way, is
  // set right; anything else is not a stopped writer's doing.
  if (kept.size() != n) return;
  // The order has to match too. Together with the equal size this rules out an entry whose frame
  // is not in the chain or is named twice.
  for (std::size_t i = 0; i < n; ++i) {
    if (kept[i] != c.entries()[i].frameOffset) return;
  }
  std::map<std::uint32_t, FrameHeader> frames = c.frames();
  // What is left when the last frame links on to a message never counted.
  const bool dangling = !kept.empty() && frames[kept.back()].nextFrame != 0;
  if (dropped.empty() && !dangling) return;
  Writer w(files, sqd, r);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    FrameHeader& h = frames[kept[i]];
    const std::uint32_t prev = i == 0 ? 0 : kept[i - 1];
    const std::uint32_t next = i + 1 == kept.size() ? 0 : kept[i + 1];
    // Frames whose links are already right are not written. When B drops out of A, B, C, A gets C
    // as its next frame and C gets A as its previous one.
    if (h.prevFrame == prev && h.nextFrame == next) continue;
    h.prevFrame = prev;
    h.nextFrame = next;
    w.frame(kept[i], h);
  }
  header.firstFrame = kept.empty() ? 0 : kept.front();
  header.lastFrame = kept.empty() ? 0 : kept.back();
  for (std::uint32_t at : dropped) {
    FrameHeader& h = frames[at];
    // A frame past endOfData was never counted: later messages go there.
    if (at >= header.endOfData || !c.freeChainWhole()) {
      r.repairs.push_back("frame at " + num(at) + " taken out of the message chain: no index " +
                          "entry names it (a message stored half way)");
      continue;
    }
    h.frameType = freeFrame;
    h.nextFrame = 0;
    h.prevFrame = header.lastFreeFrame;
    if (header.lastFreeFrame != 0) {
      FrameHeader tail = frames[header.lastFreeFrame];
      tail.nextFrame = at;
      w.frame(header.lastFreeFrame, tail);
      frames[header.lastFreeFrame] = tail;
    } else {
      header.firstFreeFrame = at;
    }
    header.lastFreeFrame = at;
    w.frame(at, h);
    r.repairs.push_back("frame at " + num(at) + " moved to the free chain: no index entry names " +
                        "it (a deletion stopped half way)");
  }
  if (dropped.empty())
    r.repairs.push_back("link from the last frame at " + num(header.lastFrame) +
                        " taken back: it went on to a message never counted");
  // The header as read, with the chain ends changed.
  Bytes raw(c.headerLength(), 0);
  {
    Bytes fields;
    ByteWriter out(fields);
    encode(header, out);
    std::size_t got = 0;
    if (!files.seekChecked(sqd, 0) || !files.readBlockRetried(sqd, raw, got)) {
      r.error = files.lastFileError();
      return;
    }
    // Only the first 132 bytes are replaced; a header may be up to 356 bytes long, and what
    // follows the fields goes back as it was read. It is written last, after the frames its chain
    // ends point to.
    std::copy(fields.begin(), fields.begin() + baseHeaderFields, raw.begin());
  }
  w.put(0, raw);
}

}  // namespace

// Asks for no lock, so a writer at work in the same moment can show up as damage that is gone a
// little later.
CheckReport checkBase(SharedFiles& files, std::string_view location) {
  return Checker(files, location).run();
}

RepairReport repairBase(SharedFiles& files, std::string_view location) {
  const std::string path = basePathOf(location);
  RepairReport r;
  std::unique_ptr<DosFile> sqd;
  if (!files.resetRetried(path + ".sqd", sharedReadWrite, sqd)) {
    r.error = files.lastFileError();
    return r;
  }
  r.error = files.lockRegionRetried(*sqd, 0, 1);
  if (!isOk(r.error)) {
    (void)sqd->close();
    return r;
  }
  // Looked at under the lock, so that no writer stores or deletes meanwhile.
  Checker c(files, path);
  (void)c.run();
  if (c.complete()) {
    const std::uint32_t count = c.header().msgCount;
    if (c.indexEntries() > count) {
      std::unique_ptr<DosFile> sqi;
      if (!files.resetRetried(path + ".sqi", sharedReadWrite, sqi)) {
        r.error = files.lastFileError();
      } else {
        // Leaves the counted entries: a count of 10 keeps 120 bytes. The file is closed even if
        // the cut fails, and an error of the cut goes before one of the close.
        r.error = sqi->truncate(count * static_cast<std::uint32_t>(indexEntrySize));
        const DosCode closed = sqi->close();
        if (isOk(r.error)) r.error = closed;
      }
      if (isOk(r.error))
        r.repairs.push_back(num(c.indexEntries() - count) + " index entries past the count of " +
                            num(count) + " cut off");
    }
    if (isOk(r.error)) repairChains(files, c, *sqd, r);
  }
  // Reached with or without an error once the lock is held. The first error wins: that of the
  // repair, then of the unlock, then of the close.
  const DosCode unlocked = files.unlockRegion(*sqd, 0, 1);
  const DosCode closed = sqd->close();
  if (isOk(r.error)) r.error = isOk(unlocked) ? closed : unlocked;
  return r;
}

}  // namespace qtoss::squish
