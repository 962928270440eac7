/*
 * Turns a batch into the bytes of the .RSB file and back, and keeps that file for a run. Encoding
 * leaves room for the length, fills it in and then appends the CRC; decoding checks these before
 * it trusts the fields. BatchRecord overwrites the file from its start without shortening it, so
 * the stored length tells where the current record ends. Its handle is opened when first needed
 * and shared by write and clear, while a flag remembers whether a batch may have to be spoiled.
 */
#include "tosser/batch_record.h"

#include "msgbase/crc32.h"

namespace qtoss {

namespace {

constexpr std::string_view signature = "QRSB";
// The length field's offset; lengthAt + 4 is thus 12, where the packet fields begin.
constexpr std::size_t lengthAt = 8;
constexpr std::size_t crcSize = 4;
// Far above what a batch of the importer's size takes.
constexpr std::uint32_t largestRecord = 4 * 1024 * 1024;

void le64(ByteWriter& out, std::uint64_t v) {
  out.le32(static_cast<std::uint32_t>(v));
  out.le32(static_cast<std::uint32_t>(v >> 32));
}

std::uint64_t le64(ByteReader& in) {
  // The low half is read in a statement of its own, because the operands of | have no fixed order
  // of evaluation.
  const std::uint64_t low = in.le32();
  return low | std::uint64_t{in.le32()} << 32;
}

// The length prefix has 16 bits, so s may hold at most 65535 bytes.
void text16(ByteWriter& out, std::string_view s) {
  out.le16(static_cast<std::uint16_t>(s.size()));
  out.bytes(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

std::string text16(ByteReader& in) {
  const auto bytes = in.bytes(in.le16());
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string batchFileName(std::string_view bbsId) {
  return std::string(bbsId) + std::string(batchFileSuffix);
}

Bytes encodeBatch(const Batch& batch) {
  Bytes out;
  ByteWriter w(out);
  w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()));
  w.le32(batchLayoutVersion);
  w.le32(0);  // the length, filled in below
  w.le32(batch.packet.size);
  w.le32(batch.packet.dosTime);
  w.le32(batch.from.done);
  w.le32(batch.from.lastKey);
  text16(w, batch.packet.name);
  w.le16(static_cast<std::uint16_t>(batch.bases.size()));
  for (const BatchBase& b : batch.bases) {
    text16(w, b.baseId);
    le64(w, b.place.entriesFrom);
    le64(w, b.place.headersFrom);
    le64(w, b.place.headersTo);
  }
  w.le32(static_cast<std::uint32_t>(batch.messages.size()));
  for (const BatchMessage& m : batch.messages) {
    w.le16(m.base);
    w.u8(m.keyed ? 1 : 0);
    w.u8(0);
    w.le16(m.key.conference);
    w.le32(m.key.crc);
  }
  // The CRC is not yet in out, so its 4 bytes are added: 145 bytes so far give 149, stored as 95
  // 00 00 00. This must precede the CRC, which covers the length too.
  const auto length = static_cast<std::uint32_t>(out.size() + crcSize);
  for (std::size_t i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<std::uint8_t>(length >> (8 * i));
  const std::uint32_t crc = crc32Over(out, 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
  w.le32(crc);
  return out;
}

// Bytes behind the stored length are ignored. The least length, 16, keeps the subtraction of the
// CRC size from wrapping. On false, batch may be partly filled and must not be used.
bool decodeBatch(std::span<const std::uint8_t> bytes, Batch& batch) {
  batch = Batch{};
  ByteReader in(bytes);
  const std::string head = in.fixedText(signature.size());
  const std::uint32_t version = in.le32();
  const std::uint32_t length = in.le32();
  if (!in.ok() || head != signature || version != batchLayoutVersion || length > bytes.size() ||
      length < lengthAt + 4 + crcSize) {
    return false;
  }
  const auto body = bytes.first(length - crcSize);
  ByteReader tail(bytes.subspan(length - crcSize, crcSize));
  if ((crc32Over(body, 0xFFFFFFFFu) ^ 0xFFFFFFFFu) != tail.le32()) return false;
  in = ByteReader(body);  // the fields again, now that they are known whole
  in.skip(lengthAt + 4);
  batch.packet.size = in.le32();
  batch.packet.dosTime = in.le32();
  batch.from.done = in.le32();
  batch.from.lastKey = in.le32();
  batch.packet.name = text16(in);
  const std::uint16_t bases = in.le16();
  // Testing in.ok() ends the loop when the bytes run out, whatever count was stored.
  for (std::uint16_t i = 0; i < bases && in.ok(); ++i) {
    BatchBase b;
    b.baseId = text16(in);
    b.place.entriesFrom = le64(in);
    b.place.headersFrom = le64(in);
    b.place.headersTo = le64(in);
    batch.bases.push_back(std::move(b));
  }
  const std::uint32_t messages = in.le32();
  for (std::uint32_t i = 0; i < messages && in.ok(); ++i) {
    BatchMessage m;
    m.base = in.le16();
    m.keyed = in.u8() != 0;
    in.skip(1);
    m.key.conference = in.le16();
    m.key.crc = in.le32();
    // Guarantees that a decoded index either points into bases or is inNoBase.
    if (m.base != inNoBase && m.base >= batch.bases.size()) return false;
    batch.messages.push_back(m);
  }
  return in.ok() && in.remaining() == 0;
}

// ------------------------------------------------------------ BatchRecord

BatchRecord::~BatchRecord() { (void)close(); }

// Closes the file first, as it is read by path. Ok with found false means no usable batch; batch
// counts only when found is true.
DosCode BatchRecord::load(Batch& batch, bool& found) {
  found = false;
  (void)close();
  Bytes bytes;
  StateFileRead how = StateFileRead::Missing;
  const DosCode rc = readStateFile(dos_, path_, largestRecord, bytes, how);
  if (!isOk(rc)) return rc;
  found = how == StateFileRead::Read && decodeBatch(bytes, batch);
  // A batch found is still in the file: clear() must spoil it.
  standing_ = found;
  return rc;
}

DosCode BatchRecord::open() {
  if (file_) return DosCode::Ok;
  const DosCode rc = openStateFile(dos_, path_, file_);
  if (!isOk(rc)) file_.reset();
  return rc;
}

DosCode BatchRecord::write(const Batch& batch) {
  DosCode rc = open();
  if (isOk(rc)) rc = file_->seek(0);
  // Set before the write, since even a failed one may have changed the file and clear() must then
  // act.
  standing_ = true;
  if (isOk(rc)) rc = file_->write(encodeBatch(batch));
  return rc;
}

DosCode BatchRecord::clear() {
  if (!standing_) return DosCode::Ok;
  DosCode rc = open();
  if (isOk(rc)) rc = file_->seek(0);
  // Zeroing the four signature bytes is enough for decodeBatch to refuse the rest.
  if (isOk(rc)) rc = file_->write(Bytes(signature.size(), 0));
  // After a failure the flag stays set, so a later clear() tries again.
  if (isOk(rc)) standing_ = false;
  return rc;
}

DosCode BatchRecord::close() {
  if (!file_) return DosCode::Ok;
  const DosCode rc = file_->close();
  // The handle is dropped even when closing failed; a second close() returns Ok.
  file_.reset();
  return rc;
}

}  // namespace qtoss
