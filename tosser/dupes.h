// The duplicate ring: the keys (conference, CRC-32 of the message text) of
// recent messages, oldest first, and its file DUPES.DAT.
//
// DUPES.DAT: 6-byte records, no header, oldest first:
//   offset 0  16-bit conference number, little-endian
//   offset 2  32-bit CRC value, little-endian
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/dos_services.h"

namespace qtoss {

inline constexpr std::size_t dupeKeySize = 6;
inline constexpr std::string_view dupesFileName = "DUPES.DAT";

struct DupeKey {
  std::uint16_t conference = 0;
  std::uint32_t crc = 0;
  bool operator==(const DupeKey&) const = default;
};

void encode(const DupeKey& k, ByteWriter& out);     // exactly dupeKeySize bytes
[[nodiscard]] bool decode(ByteReader& in, DupeKey& k);  // false when short

// How many of the newest keys of DUPES.DAT are loaded while the limit is 0
// or less (it sets no size then).
inline constexpr std::int32_t dupeLoadWithoutLimit = 10000;

// Lookups compare the CRC only: the same text in two conferences is one
// duplicate. An index of CRC -> number of keys in the ring answers them
// without scanning the ring: an open-addressed table, so that a key added
// and one dropped per message allocate nothing.
//
// A limit of 0 or less sets no size: the ring takes no new keys and drops
// none of those it holds. DUPES.DAT is shared by every hub, so a hub whose
// MAXDUPES is 0 must leave the other hubs' keys alone.
class DupeRing {
 public:
  explicit DupeRing(std::int32_t limit = 10000);

  // Applies from the next addition on; keys already held stay until then.
  void setLimit(std::int32_t limit) { limit_ = limit; }
  std::int32_t limit() const { return limit_; }
  // Whether addDupeKey adds anything (the limit is above 0).
  bool takesKeys() const { return limit_ > 0; }
  // The most keys loading keeps: the limit, or dupeLoadWithoutLimit.
  std::int32_t loadLimit() const { return takesKeys() ? limit_ : dupeLoadWithoutLimit; }

  // Drops the oldest keys while the ring holds at least limit keys, then
  // appends the key; false (and nothing changed) when the ring takes no keys.
  bool addDupeKey(std::uint16_t conference, std::uint32_t crc);
  // A key read from DUPES.DAT: as addDupeKey, under loadLimit().
  void loadDupeKey(std::uint16_t conference, std::uint32_t crc);
  bool containsDupe(std::uint32_t crc) const;

  // From markKeys on, the keys added can be taken back (takeBackKeys), and
  // the oldest keys they pushed out come back with it; markKeys again keeps
  // them, keepKeys keeps them and stops marking. For keys of messages that
  // may yet fail to be written.
  void markKeys();
  void keepKeys();
  void takeBackKeys();

  const std::deque<DupeKey>& keys() const { return keys_; }
  std::size_t size() const { return keys_.size(); }

 private:
  void dropOldest();
  void append(std::uint16_t conference, std::uint32_t crc, std::int32_t limit);

  // CRC -> how many keys of the ring have it; linear probing, at most half
  // full, a removed slot's followers shifted back into it.
  class CrcCounts {
   public:
    void add(std::uint32_t crc);
    void remove(std::uint32_t crc);  // one of the keys with this CRC
    bool contains(std::uint32_t crc) const;

   private:
    struct Slot {
      std::uint32_t crc = 0;
      std::uint32_t count = 0;  // 0: empty
    };
    std::size_t home(std::uint32_t crc) const;
    std::size_t find(std::uint32_t crc) const;  // its slot, or the empty one ending its run
    void grow();

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    unsigned bits_ = 0;
  };

  std::deque<DupeKey> keys_;
  CrcCounts count_;
  std::int32_t limit_;
  bool marked_ = false;
  std::size_t addedSinceMark_ = 0;
  std::vector<DupeKey> droppedSinceMark_;  // oldest first
};

// Called once per record loaded or saved (the status screen's spinner).
using DupeProgress = std::function<void()>;

// Adds the records of the file to the ring, oldest first, under the ring's
// loadLimit(). Only the newest records that limit keeps are read, so a
// large file costs no more memory than the ring. A trailing partial record
// is ignored and counted in ignoredBytes. step runs once per record read.
// A symbolic link in the file's place is refused (LinkNotFollowed).
DosCode loadDupes(DosServices& dos, std::string_view path, DupeRing& ring,
                  const DupeProgress& step = {}, std::size_t* ignoredBytes = nullptr);

// Writes the ring to a fresh file in the same directory, makes it durable and
// renames it over path, so a failure at any point leaves the old file whole.
DosCode saveDupes(DosServices& dos, std::string_view path, const DupeRing& ring,
                  const DupeProgress& step = {});

}  // namespace qtoss
