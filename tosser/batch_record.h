// The batch record <bbsid>.RSB: which messages a run of held messages
// (MsgBase::holdWrites) carries, written after their texts and headers and
// before their index entries. A run killed while it writes the entries, or
// before it counts them in the resume record, leaves some of them in their
// bases and the record's count behind them. The run after it finds in each
// base how many of the batch's headers an index entry reaches (the entries
// are written in the order of the messages, so those stored are the first
// ones), gives them their duplicate keys and goes on after them: nothing is
// stored twice, and nothing is skipped that no index reaches.
//
// It belongs to the resume record's entry of one packet at one point: the
// same packet (name, size, time) and the same messages done and last key.
// Once the batch is counted there it no longer matches, and it is cleared.
//
// Layout, little-endian:
//   offset 0   4 bytes  "QRSB"
//   offset 4   32-bit   layout version, 1
//   offset 8   32-bit   length of the whole record, its CRC included
//   offset 12  32-bit   packet size
//   offset 16  32-bit   packet time, DOS packed date (high word) and time
//   offset 20  32-bit   messages done before the batch
//   offset 24  32-bit   the duplicate key of the last of them
//   offset 28  16-bit   name length n, then n bytes of the packet's name
//   then       16-bit   base count, and per base:
//                         16-bit id length m, m bytes of the base id,
//                         64-bit first index entry's offset, 64-bit first
//                         header's offset, 64-bit end of the last header
//   then       32-bit   message count, and per message (10 bytes):
//                         16-bit base (its place in the list above, 0xFFFF
//                         when it went into no base), 8-bit 1 when its key
//                         went to the duplicate file, 8-bit 0, 16-bit
//                         conference, 32-bit key (its text's CRC)
//   then       32-bit   CRC-32 of every byte before it
// A record cut short by a kill, or a file cleared, fails the CRC or the
// signature and stands for no batch.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/bytes.h"
#include "platform/dos_services.h"
#include "tosser/dupes.h"
#include "tosser/resume_record.h"

namespace qtoss {

inline constexpr std::string_view batchFileSuffix = ".RSB";
inline constexpr std::uint32_t batchLayoutVersion = 1;
inline constexpr std::uint16_t inNoBase = 0xFFFF;

// <bbsid>.RSB.
std::string batchFileName(std::string_view bbsId);

struct BatchBase {
  std::string baseId;
  HeldPlace place;
  bool operator==(const BatchBase&) const = default;
};

struct BatchMessage {
  std::uint16_t base = inNoBase;  // into bases
  bool keyed = false;             // its key went to DUPES.DAT
  DupeKey key;                    // also the resume record's key for it
  bool operator==(const BatchMessage&) const = default;
};

struct Batch {
  PacketStamp packet;
  ResumePoint from;  // the resume record's point before the batch
  std::vector<BatchBase> bases;
  std::vector<BatchMessage> messages;
};

Bytes encodeBatch(const Batch& batch);
// False when the bytes hold no whole record of this layout.
[[nodiscard]] bool decodeBatch(std::span<const std::uint8_t> bytes, Batch& batch);

class BatchRecord {
 public:
  BatchRecord(DosServices& dos, std::string path) : dos_(dos), path_(std::move(path)) {}
  ~BatchRecord();
  BatchRecord(const BatchRecord&) = delete;
  BatchRecord& operator=(const BatchRecord&) = delete;

  const std::string& path() const { return path_; }
  // The batch in the file; found false when there is none (no file, a
  // cleared one, or one that is not a whole record).
  DosCode load(Batch& batch, bool& found);
  // One write over the start of the file.
  DosCode write(const Batch& batch);
  // Spoils the signature: the file stands for no batch. Nothing to do
  // while this run has not written one.
  DosCode clear();
  DosCode close();

 private:
  DosCode open();

  DosServices& dos_;
  std::string path_;
  std::unique_ptr<DosFile> file_;
  bool standing_ = false;  // a batch written may be in the file
};

}  // namespace qtoss
