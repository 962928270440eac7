// The reply journal <bbsid>.RPJ, kept in REPPATH beside <bbsid>.REP: the
// messages a new reply packet holds, written before that packet replaces
// <bbsid>.REP and removed once they are marked Sent. A run stopped between
// the two (a kill, a power cut) leaves it behind, and the next export reads
// it to finish the marking, so a message is never marked Sent without being
// in the packet, nor put into the packet a second time.
//
// The export goes through these steps, each one durable before the next:
//   1. the new packet's file is made in REPPATH under a fresh unique name
//      (the packet's temporary name), empty;
//   2. the journal is written to another fresh file there, synced and
//      renamed to <bbsid>.RPJ: it names the temporary name, the new packet's
//      size and CRC-32, and every message;
//   3. the packet is copied into its temporary file and synced;
//   4. the temporary file is renamed over <bbsid>.REP;
//   5. the messages are marked Sent; then the journal is removed.
// So while a journal is there, its temporary file exists until step 4 and
// never after it: a journal whose temporary file is still there names a
// packet that was never installed (it is discarded, and that file with
// it); one whose file is gone names the packet <bbsid>.REP became, and its
// marking is finished, whether <bbsid>.REP still is that packet or the
// mail program has taken it away since. A journal is whole or it is not
// taken (length and checksum), and it is renamed into place only when
// complete, so a kill never leaves a torn one.
//
// <bbsid>.RPJ, little-endian:
//   offset 0   4 bytes   "QRJ1"
//          4   le32      length of the whole file in bytes
//          8   le32      size of the new packet in bytes
//         12   le32      CRC-32 of the new packet (ISO 3309: start and final
//                        value inverted)
//         16   u8 n, n bytes   the packet's temporary name in REPPATH
//              le32      number of messages, then per message:
//                le16    conference
//                u8      1: mark it Sent, 0: leave it (a leaveUnsent
//                        conference, or a message that went out short)
//                le32    message number in its base
//                le32    the header's identity (messageIdentity below)
//                le32    its duplicate key
//                le16 n, n bytes   base id
//          end-4 le32    CRC-32 of every byte before it
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"
#include "platform/bytes.h"
#include "platform/dos_services.h"

namespace qtoss {

inline constexpr std::string_view replyJournalSignature = "QRJ1";
inline constexpr std::string_view replyJournalExtension = ".RPJ";

// What the journal says about the packet it belongs to.
struct JournalHead {
  std::string packetTemp;  // file name (no directory) in REPPATH, at most 255 characters
  std::uint32_t packetSize = 0;
  std::uint32_t packetCrc = 0;
};

// One exported message.
struct JournalMessage {
  std::uint16_t conference = 0;
  bool markSent = false;
  std::int32_t number = 0;
  std::uint32_t identity = 0;
  std::uint32_t key = 0;
  std::string baseId;  // at most 65,535 characters
};

// A CRC-32 over the fields that tell the header read at a message number
// from another one put there later: From, To, Subject, date and time (each
// with its length, so no two sets of texts run together alike).
std::uint32_t messageIdentity(MsgBase& base);

// Size and CRC-32 (as in the journal) of a whole file, read in pieces.
DosCode fileCrc32(DosServices& dos, std::string_view path, std::uint32_t& size,
                  std::uint32_t& crc);

// Writes the journal to a fresh file in dir, syncs it and renames it to
// path. After begin() the messages go to the file as they are added, a
// piece at a time, so that memory does not grow with them; write() (or
// begin() and finish()) completes it. A failure, or a writer dropped before
// it finished, removes the fresh file.
class ReplyJournalWriter {
 public:
  ReplyJournalWriter() = default;
  ~ReplyJournalWriter();
  ReplyJournalWriter(const ReplyJournalWriter&) = delete;
  ReplyJournalWriter& operator=(const ReplyJournalWriter&) = delete;

  // Makes the fresh file and writes the head and the messages added so far.
  DosCode begin(DosServices& dos, std::string_view dir, const JournalHead& head);
  // A write that fails is reported by finish().
  void add(const JournalMessage& m);
  std::uint32_t count() const { return count_; }
  // The count, the length and the checksum in, synced and renamed to path.
  DosCode finish(std::string_view path);
  // begin and finish in one.
  DosCode write(DosServices& dos, std::string_view dir, std::string_view path,
                const JournalHead& head);

 private:
  DosCode flush();
  void abandon();

  DosServices* dos_ = nullptr;
  std::unique_ptr<DosFile> file_;
  std::string fresh_;
  Bytes head_;       // as in the file, the count and the length still 0
  Bytes records_;    // added, not yet in the file
  std::uint32_t written_ = 0;     // record bytes in the file
  std::uint32_t recordsCrc_ = 0;  // running CRC of those bytes
  std::uint32_t count_ = 0;
  DosCode failed_ = DosCode::Ok;
};

// Reads a journal in bounded memory: open() checks it whole without keeping
// it, next() gives one message at a time.
class ReplyJournalReader {
 public:
  explicit ReplyJournalReader(DosServices& dos);
  ~ReplyJournalReader();
  ReplyJournalReader(const ReplyJournalReader&) = delete;
  ReplyJournalReader& operator=(const ReplyJournalReader&) = delete;

  // Opens path, never through a symbolic link, and checks it. Ok: the file
  // was read, and whole() says whether it can be taken (damage() says why
  // not). FileNotFound: there is no journal. Anything else: it could not be
  // read.
  DosCode open(std::string_view path);
  bool whole() const { return whole_; }
  const std::string& damage() const { return damage_; }
  const JournalHead& head() const { return head_; }
  std::uint32_t count() const { return count_; }

  // The next message of a whole journal: Ok and true, or Ok and false after
  // the last one, or the read's code.
  DosCode next(JournalMessage& m, bool& got);
  void close();

 private:
  class Cursor;
  DosCode check();

  DosServices& dos_;
  std::unique_ptr<DosFile> file_;
  std::unique_ptr<Cursor> cursor_;
  bool whole_ = false;
  std::string damage_;
  JournalHead head_;
  std::uint32_t count_ = 0;
  std::uint32_t recordsAt_ = 0;
  std::uint32_t left_ = 0;
};

}  // namespace qtoss
