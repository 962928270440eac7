// The resume record <bbsid>.RSM: how far the import of each of the hub's
// packets got, so that a run that stopped part-way (killed, or one that kept
// the packet) is followed by a run that goes on after the messages already
// handed to posting instead of storing them again. The duplicate ring cannot
// do this alone: it holds MAXDUPES keys, and a packet larger than that would
// push the keys of its later messages out while its first messages are
// stored once more.
//
// The record lives in the configuration directory beside DUPES.DAT, one file
// per hub. It is never opened through a symbolic link.
//
// Layout, little-endian:
//   offset 0   4 bytes  "QRSM"
//   offset 4   32-bit   layout version, 1
//   then one entry per packet, each a multiple of 8 bytes long and starting
//   at a multiple of 8:
//     +0   32-bit  messages done: how many of the packet's messages, counted
//                  from the first, were handed to posting (stored, refused as
//                  duplicates, or skipped by the bad-message mode)
//     +4   32-bit  the duplicate key of the last of them (0 while none)
//     +8   32-bit  packet size in bytes
//     +12  32-bit  packet time, DOS packed date (high word) and time
//     +16  16-bit  name length n
//     +18  n bytes the packet's name as found in QWKPATH
//     zero fill to the next multiple of 8
//
// How it stays true after a kill: the first 8 bytes of an entry are
// rewritten in place by a single write after each message, and the entries
// themselves change only through a fresh file renamed over the record. A
// write of 8 bytes at a multiple of 8 never crosses a page, so a killed run
// leaves either the old or the new pair. The order per message is: the
// message into its base, its key appended to DUPES.DAT, then its count here.
// A kill between the base and the record makes the next run store that one
// message again (or find its key and refuse it), never skip one not stored.
//
// Nothing here is synced, so a message costs one small write and no more:
// after a kill (SIGKILL included) every write that returned is in the page
// cache and reaches the file. A power loss is out of scope; the bases are
// synced only at conference changes and packet ends, so it would cost the
// unsynced messages in any case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/dos_services.h"

namespace qtoss {

inline constexpr std::string_view resumeFileSuffix = ".RSM";
inline constexpr std::uint32_t resumeLayoutVersion = 1;

// <bbsid>.RSM.
std::string resumeFileName(std::string_view bbsId);

// Which packet an entry is about: the same name (without regard to case),
// size and time is the same packet.
struct PacketStamp {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t dosTime = 0;
  bool samePacket(const PacketStamp& other) const;
};

struct ResumePoint {
  std::uint32_t done = 0;     // messages from the first handed to posting
  std::uint32_t lastKey = 0;  // the duplicate key of the last of them
  bool operator==(const ResumePoint&) const = default;
};

struct ResumeEntry {
  PacketStamp packet;
  ResumePoint point;
};

// The whole file. The entries' point fields start at 8 + 8 * k.
Bytes encodeResumeFile(const std::vector<ResumeEntry>& entries);
// False when the bytes are not such a file (signature, version, an entry cut
// short); entries then holds the entries before the fault.
[[nodiscard]] bool decodeResumeFile(std::span<const std::uint8_t> bytes,
                                    std::vector<ResumeEntry>& entries);

class ResumeRecord {
 public:
  ResumeRecord(DosServices& dos, std::string path) : dos_(dos), path_(std::move(path)) {}
  ~ResumeRecord();
  ResumeRecord(const ResumeRecord&) = delete;
  ResumeRecord& operator=(const ResumeRecord&) = delete;

  const std::string& path() const { return path_; }

  // Reads the record. A missing file is an empty record; a file that is not
  // a record is taken as empty too (damaged() says so) and replaced at the
  // next begin(). Any other failure, a symbolic link included, is the code.
  DosCode load();
  bool damaged() const { return damaged_; }
  const std::vector<ResumeEntry>& entries() const { return entries_; }

  // Where an earlier run left the packet: nothing done when there is no
  // entry for it, or the entry is for another packet of that name.
  ResumePoint find(const PacketStamp& packet) const;

  // Makes packet the one advance() updates, at point. An entry of the same
  // packet and point is used as it is; otherwise the record is written anew
  // with this entry in place of any other one of that name.
  DosCode begin(const PacketStamp& packet, ResumePoint point);
  // The current packet's point, rewritten in place.
  DosCode advance(ResumePoint point);
  // Lets go of the file; entries stay as written.
  DosCode close();

  // Keeps the entries keep() accepts; the file is removed when none is left
  // and rewritten when some were dropped. Call between packets only.
  DosCode retain(const std::function<bool(const PacketStamp&)>& keep);

 private:
  DosCode rewrite();

  DosServices& dos_;
  std::string path_;
  std::vector<ResumeEntry> entries_;
  bool damaged_ = false;
  std::unique_ptr<DosFile> file_;  // open while a packet is current
  std::uint32_t pointOffset_ = 0;  // of the current packet's entry
  std::size_t current_ = 0;        // its index in entries_
};

}  // namespace qtoss
