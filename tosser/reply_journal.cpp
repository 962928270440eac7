/*
 * Encodes the messages of a reply packet into a journal file and reads such a file back, with the
 * CRC-32 helpers both need. Added messages gather in a buffer that is moved to a fresh file piece
 * by piece, while a CRC runs over the record bytes. Finishing patches length and count into the
 * head, joins the head's CRC to the records' and renames the file into place. The reader goes over
 * the file twice through one Cursor: first to check it from head to checksum, then from the first
 * record again to hand messages out.
 */
#include "tosser/reply_journal.h"

#include <algorithm>
#include <array>
#include <limits>

#include <zlib.h>

#include "msgbase/crc32.h"

namespace qtoss {

namespace {

// Also the amount of pending record bytes at which the writer moves them to its file.
constexpr std::size_t readPiece = 64 * 1024;
constexpr std::uint32_t crcStart = 0xFFFFFFFFu;
constexpr std::size_t maxTempName = std::numeric_limits<std::uint8_t>::max();
constexpr std::size_t maxBaseId = std::numeric_limits<std::uint16_t>::max();
// Signature, length, packet size and CRC, the temporary name's length.
constexpr std::size_t headFixed = 17;
// Conference, flag, number, identity, key, the base id's length.
constexpr std::size_t recordFixed = 17;
constexpr std::size_t trailer = 4;

}  // namespace

// Works on the header the base holds now, so the caller reads that header first. The lengths keep
// "ab", "c" apart from "a", "bc": 2 and 1 go into the CRC against 1 and 2.
std::uint32_t messageIdentity(MsgBase& base) {
  // The CRC of each field's le32 length and text in turn, taken as they come.
  std::uint32_t crc = crcStart;
  auto add = [&crc](std::string_view text) {
    std::array<std::uint8_t, 4> length{};
    putLe32(length, static_cast<std::uint32_t>(text.size()));
    // The inner call is evaluated first, so the length enters the CRC ahead of the text.
    crc = crc32Over(std::string_view(text), crc32Over(length, crc));
  };
  add(base.getFrom());
  add(base.getTo());
  add(base.getSubject());
  add(base.getDate());
  add(base.getTime());
  return ~crc;
}

// An empty file gives size 0 and CRC 0. If a read fails, size holds the bytes counted so far and
// crc is still 0.
DosCode fileCrc32(DosServices& dos, std::string_view path, std::uint32_t& size,
                  std::uint32_t& crc) {
  size = 0;
  crc = 0;
  std::unique_ptr<DosFile> in;
  if (DosCode rc = dos.open(path, OpenMode{Access::Read, Share::DenyNone}, in); !isOk(rc)) {
    return rc;
  }
  Bytes piece(readPiece);
  std::uint32_t running = crcStart;
  for (;;) {
    std::size_t got = 0;
    if (DosCode rc = in->read(piece, got); !isOk(rc)) return rc;
    if (got == 0) break;
    running = crc32Over(std::span(piece.data(), got), running);
    size += static_cast<std::uint32_t>(got);
  }
  crc = ~running;
  return in->close();
}

// ------------------------------------------------------------ writer

ReplyJournalWriter::~ReplyJournalWriter() { abandon(); }

// Closes the file before removing it. After a successful finish() fresh_ is empty, so the
// destructor's call removes nothing.
void ReplyJournalWriter::abandon() {
  if (file_) {
    (void)file_->close();
    file_.reset();
  }
  if (dos_ && !fresh_.empty()) (void)dos_->remove(fresh_);
  fresh_.clear();
}

// Before begin() there is no file and records only pile up in memory; afterwards a full piece is
// flushed. The first failure stays in failed_ and stops further flushes from here.
void ReplyJournalWriter::add(const JournalMessage& m) {
  ByteWriter out(records_);
  out.le16(m.conference);
  out.u8(m.markSent ? 1 : 0);
  // A negative number survives the cast: -1 is stored as 0xFFFFFFFF and sle32 reads it back as -1.
  out.le32(static_cast<std::uint32_t>(m.number));
  out.le32(m.identity);
  out.le32(m.key);
  // No base can be opened by a longer id, so a cut one only fails to open
  // when the marking is finished from the journal, as the whole one would.
  const std::string_view id = std::string_view(m.baseId).substr(0, maxBaseId);
  out.le16(static_cast<std::uint16_t>(id.size()));
  out.text(id);
  ++count_;
  if (file_ && records_.size() >= readPiece && isOk(failed_)) failed_ = flush();
}

// Needs an open file_ when records are pending. The CRC and written_ advance only after the write
// succeeded, so they describe what is in the file.
DosCode ReplyJournalWriter::flush() {
  if (records_.empty()) return DosCode::Ok;
  if (DosCode rc = file_->write(records_); !isOk(rc)) return rc;
  recordsCrc_ = crc32Over(records_, recordsCrc_);
  written_ += static_cast<std::uint32_t>(records_.size());
  records_.clear();
  return DosCode::Ok;
}

DosCode ReplyJournalWriter::begin(DosServices& dos, std::string_view dir, const JournalHead& head) {
  abandon();
  dos_ = &dos;
  // The length is stored in one byte; without the cut a 256-character name would be written with
  // length 0.
  const std::string_view temp = std::string_view(head.packetTemp).substr(0, maxTempName);
  head_.clear();
  ByteWriter out(head_);
  out.text(replyJournalSignature);
  // This zero and the one for the count hold the place, so the final head has the same size and
  // overwrites exactly these bytes.
  out.le32(0);  // the length, once known
  out.le32(head.packetSize);
  out.le32(head.packetCrc);
  out.u8(static_cast<std::uint8_t>(temp.size()));
  out.text(temp);
  out.le32(0);  // the count, once known
  written_ = 0;
  recordsCrc_ = crcStart;
  failed_ = dos.createUnique(dir, fresh_, file_);
  if (!isOk(failed_)) {
    file_.reset();
    fresh_.clear();
    return failed_;
  }
  failed_ = file_->write(head_);
  if (isOk(failed_)) failed_ = flush();
  // failed_ outlives the abandoned file, so a later finish() still returns this code.
  if (!isOk(failed_)) abandon();
  return failed_;
}

// Without an open file this returns begin()'s failure, or InvalidHandle if begin() was not called
// or the journal is already finished.
DosCode ReplyJournalWriter::finish(std::string_view path) {
  if (!file_) return isOk(failed_) ? DosCode::InvalidHandle : failed_;
  DosCode rc = failed_;
  if (isOk(rc)) rc = flush();
  if (isOk(rc)) {
    // A name of 8 characters makes a head of 17 + 8 + 4 = 29 bytes; with 393 bytes of records the
    // length is 29 + 393 + 4 = 426.
    putLe32(std::span(head_).subspan(4, 4),
            static_cast<std::uint32_t>(head_.size() + written_ + trailer));
    putLe32(std::span(head_).last(4), count_);
    // The checksum runs over the head and then the records: the two joined.
    const std::uint32_t headCrc = ~crc32Over(head_, crcStart);
    // The records were summed before the head was final, hence two CRCs. crc32_combine takes
    // finished, inverted values and the second block's length; with no records it gives headCrc
    // back.
    const std::uint32_t whole = static_cast<std::uint32_t>(
        crc32_combine(headCrc, ~recordsCrc_, static_cast<z_off_t>(written_)));
    Bytes tail;
    ByteWriter out(tail);
    out.le32(whole);
    // The checksum goes out first because the file position is still at the end of the records.
    rc = file_->write(tail);
    if (isOk(rc)) rc = file_->seek(0);
    if (isOk(rc)) rc = file_->write(head_);
  }
  // Synced before the rename, so the journal's name never points at contents that are not yet
  // durable.
  if (isOk(rc)) rc = file_->sync();
  // Closed even after a failure, but the first error is the one kept.
  const DosCode closed = file_->close();
  if (isOk(rc)) rc = closed;
  file_.reset();
  if (isOk(rc)) rc = dos_->rename(fresh_, path);
  if (isOk(rc)) {
    fresh_.clear();
  } else {
    abandon();
  }
  failed_ = rc;
  return rc;
}

DosCode ReplyJournalWriter::write(DosServices& dos, std::string_view dir, std::string_view path,
                                  const JournalHead& head) {
  if (DosCode rc = begin(dos, dir, head); !isOk(rc)) return rc;
  return finish(path);
}

// ------------------------------------------------------------ reader

// Reads the file front to back in pieces, keeping a CRC of what it gave.
class ReplyJournalReader::Cursor {
 public:
  explicit Cursor(DosFile& file) : file_(file) {}

  // Buffered bytes belong to the old position and have to go, and the CRC starts anew with them.
  DosCode restart(std::uint32_t at) {
    buffer_.clear();
    used_ = 0;
    crc_ = crcStart;
    return file_.seek(at);
  }

  // The next n bytes into out; got is false when the file ends first.
  DosCode take(std::size_t n, Bytes& out, bool& got) {
    out.clear();
    got = false;
    // A request can span two pieces: with 10 bytes left and n = 17, it takes 10, reads on and
    // takes 7. For n = 0 nothing is read and got is true.
    while (out.size() < n) {
      if (used_ == buffer_.size()) {
        buffer_.resize(readPiece);
        std::size_t read = 0;
        const DosCode rc = file_.read(buffer_, read);
        buffer_.resize(isOk(rc) ? read : 0);
        used_ = 0;
        if (!isOk(rc)) return rc;
        if (read == 0) return DosCode::Ok;
      }
      const std::size_t part = std::min(n - out.size(), buffer_.size() - used_);
      const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(used_);
      out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(part));
      used_ += part;
    }
    // Only bytes handed out are counted, not those read ahead into the buffer.
    crc_ = crc32Over(out, crc_);
    got = true;
    return DosCode::Ok;
  }

  std::uint32_t crc() const { return ~crc_; }

 private:
  DosFile& file_;
  Bytes buffer_;
  std::size_t used_ = 0;
  std::uint32_t crc_ = crcStart;
};

namespace {

// One message record; got is false when the file ends inside it.
DosCode readRecord(auto& cursor, JournalMessage& m, bool& got) {
  Bytes bytes;
  // The cursor's type is left to deduction because Cursor is private to the reader and cannot be
  // named here.
  if (DosCode rc = cursor.take(recordFixed, bytes, got); !isOk(rc) || !got) return rc;
  ByteReader in(bytes);
  m.conference = in.le16();
  m.markSent = in.u8() != 0;
  m.number = in.sle32();
  m.identity = in.le32();
  m.key = in.le32();
  const std::uint16_t idLength = in.le16();
  // Refills bytes, so the fixed fields have to be taken out of it before this.
  if (DosCode rc = cursor.take(idLength, bytes, got); !isOk(rc) || !got) return rc;
  m.baseId = asText(bytes);
  return DosCode::Ok;
}

}  // namespace

ReplyJournalReader::ReplyJournalReader(DosServices& dos) : dos_(dos) {}
ReplyJournalReader::~ReplyJournalReader() { close(); }

void ReplyJournalReader::close() {
  // The cursor holds a reference to the file, so it goes first.
  cursor_.reset();
  if (file_) (void)file_->close();
  file_.reset();
}

DosCode ReplyJournalReader::open(std::string_view path) {
  close();
  whole_ = false;
  damage_.clear();
  head_ = {};
  count_ = 0;
  left_ = 0;
  const OpenMode mode{Access::Read, Share::DenyNone, true};
  if (DosCode rc = dos_.open(path, mode, file_); !isOk(rc)) {
    file_.reset();
    return rc;
  }
  cursor_ = std::make_unique<Cursor>(*file_);
  return check();
}

// Reads the whole file once: the head, every record, the checksum.
DosCode ReplyJournalReader::check() {
  std::uint32_t size = 0;
  if (DosCode rc = file_->size(size); !isOk(rc)) return rc;
  // Damage is a finding, not an error: the result is Ok while whole_ stays false.
  auto damaged = [this](std::string why) {
    damage_ = std::move(why);
    return DosCode::Ok;
  };
  if (DosCode rc = cursor_->restart(0); !isOk(rc)) return rc;
  Bytes bytes;
  bool got = false;
  if (DosCode rc = cursor_->take(headFixed, bytes, got); !isOk(rc)) return rc;
  if (!got) return damaged("it is " + std::to_string(size) + " bytes, shorter than its head");
  ByteReader in(bytes);
  if (asText(in.bytes(replyJournalSignature.size())) != replyJournalSignature) {
    return damaged("it is not a reply journal");
  }
  const std::uint32_t length = in.le32();
  if (length != size) {
    return damaged("it is " + std::to_string(size) + " bytes of the " + std::to_string(length) +
                   " it was written with");
  }
  head_.packetSize = in.le32();
  head_.packetCrc = in.le32();
  const std::uint8_t nameLength = in.u8();
  if (DosCode rc = cursor_->take(nameLength, bytes, got); !isOk(rc)) return rc;
  if (!got) return damaged("it ends inside its head");
  head_.packetTemp = asText(bytes);
  // Only a plain file name is taken; one with a directory, drive or wildcard, such as "..\X" or
  // "C:X", is refused.
  if (head_.packetTemp.empty() || head_.packetTemp.find_first_of("\\/:*?") != std::string::npos) {
    return damaged("it names no packet file");
  }
  if (DosCode rc = cursor_->take(4, bytes, got); !isOk(rc)) return rc;
  if (!got) return damaged("it ends inside its head");
  count_ = getLe32(bytes);
  recordsAt_ = static_cast<std::uint32_t>(headFixed + nameLength + 4);

  // Each record takes at least recordFixed bytes of a file whose length was
  // checked, so this ends within the file whatever the count says.
  JournalMessage m;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (DosCode rc = readRecord(*cursor_, m, got); !isOk(rc)) return rc;
    if (!got) return damaged("it ends inside message " + std::to_string(i + 1));
  }
  // Taken before the trailer is read, since take() would add the stored checksum to the CRC.
  const std::uint32_t computed = cursor_->crc();
  if (DosCode rc = cursor_->take(trailer, bytes, got); !isOk(rc)) return rc;
  if (!got) return damaged("it ends before its checksum");
  if (getLe32(bytes) != computed) return damaged("its checksum does not match");
  if (Bytes more; isOk(cursor_->take(1, more, got)) && got) {
    return damaged("it has bytes after its checksum");
  }
  whole_ = true;
  left_ = count_;
  return cursor_->restart(recordsAt_);
}

DosCode ReplyJournalReader::next(JournalMessage& m, bool& got) {
  got = false;
  // The count ends the reading, not the end of the file, because the checksum follows the last
  // record.
  if (!whole_ || left_ == 0) return DosCode::Ok;
  if (DosCode rc = readRecord(*cursor_, m, got); !isOk(rc)) return rc;
  // Checked whole a moment ago: a record cut short now means the file changed.
  if (!got) return DosCode::ReadFault;
  --left_;
  return DosCode::Ok;
}

}  // namespace qtoss
