// Posting one QWK message into the open base, with the duplicate test, and
// the journal that carries each new duplicate key to DUPES.DAT at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/dos_services.h"
#include "tosser/conference_context.h"
#include "tosser/qwk/qwk_message_file.h"
#include "tosser/run_state.h"

namespace qtoss {

// Appends the keys of stored messages to DUPES.DAT as they are added to the
// ring, so that a run stopped at any point has every stored message's key on
// disk; the end-of-run save still rewrites the file from the ring. Loading
// applies the ring's limit, so the ring read back is the one kept in memory.
class DupeJournal {
 public:
  DupeJournal(DosServices& dos, std::string_view path) : dos_(dos), path_(path) {}
  ~DupeJournal();
  DupeJournal(const DupeJournal&) = delete;
  DupeJournal& operator=(const DupeJournal&) = delete;

  // Opens the file on first use (creating it when missing) and appends the
  // key's 6 bytes. A failure is the file's I/O error.
  DosCode append(std::uint16_t conference, std::uint32_t crc);
  // While holding, append keeps the keys in memory instead (it cannot fail
  // then); writeHeld appends them with one write, dropHeld forgets them.
  void hold() { holding_ = true; }
  DosCode writeHeld();
  void dropHeld() { held_.clear(); }
  std::size_t heldKeys() const { return held_.size() / dupeKeySize; }
  // Lets go of the file; keys still held are forgotten.
  DosCode close();

 private:
  DosCode open();

  DosServices& dos_;
  std::string path_;
  std::unique_ptr<DosFile> file_;
  bool holding_ = false;
  Bytes held_;
};

enum class PostOutcome : std::uint8_t {
  Stored,     // written to the base (the conference's own or the bad base)
  Duplicate,  // its key was in the ring; nothing written
  Failed,     // writeMessage refused it; no key kept
};

struct PostResult {
  PostOutcome outcome = PostOutcome::Stored;
  DosCode code = DosCode::Ok;  // writeMessage's code when Failed
};

// What postMessage works with besides the run's state.
struct PostTarget {
  MsgBase& base;            // the open base of the message's conference (or the bad base)
  QwkMessageFile& packet;   // positioned on the message's header
  DupeJournal* journal;     // null when duplicate checking is off
  std::string_view baseId = {};  // of base, for the log
};

// The last line of a message stored in the bad base: a control line holding
// its duplicate key, so that the message can take its key along when it is
// retossed to its conference ("\x01DUPEKEY 1A2B3C4D").
inline constexpr std::string_view badKeyPrefix = "\x01" "DUPEKEY ";
std::string badKeyLine(std::uint32_t key);
// The key of such a line; nullopt for any other line.
std::optional<std::uint32_t> badKeyOf(std::string_view line);

// Copies the current message of target.packet into target.base: header,
// attributes from the status character (Sent when conference.markSent), the
// AREA line when it goes to the bad base, the text (extended header lines
// become To, From or Subject), a tear and conference.hubOriginLine unless
// the hub tagged it; then stores it unless its key is already in the ring.
// The key is added, and journalled, only after the message was stored.
// Shows the conference and subject; the caller counts the result. A packet
// read or a journal write that fails throws RunAborted.
PostResult postMessage(RunState& run, const PostTarget& target,
                       const ConferenceContext& conference);

// The log lines for what the message just stored in base had to give way to
// the format's limits: its text cut, older messages removed for the base's
// message limit ("Msg #12 of SC:\MSGS\TECH: removed the oldest message to
// keep the base within its limit of 200"). Empty when nothing was.
std::vector<std::string> storedMessageNotes(MsgBase& base, std::string_view baseId);

}  // namespace qtoss
