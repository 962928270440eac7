#include "tosser/post_message.h"

#include "platform/bytes.h"
#include "tosser/dupes.h"
#include "tosser/error_text.h"
#include "tosser/run_aborted.h"

namespace qtoss {

// ------------------------------------------------------------ DupeJournal

DupeJournal::~DupeJournal() { (void)close(); }

DosCode DupeJournal::append(std::uint16_t conference, std::uint32_t crc) {
  if (!file_) {
    DosCode rc = openStateFile(dos_, path_, file_);
    if (!isOk(rc)) {
      file_.reset();
      return rc;
    }
    // A record cut short by an earlier stop would shift every key after it.
    std::uint32_t size = 0;
    rc = file_->size(size);
    const std::uint32_t whole = size - size % static_cast<std::uint32_t>(dupeKeySize);
    if (isOk(rc) && whole != size) rc = file_->truncate(whole);
    if (isOk(rc)) rc = file_->seek(whole);
    if (!isOk(rc)) {
      file_.reset();
      return rc;
    }
  }
  Bytes record;
  ByteWriter out(record);
  encode(DupeKey{conference, crc}, out);
  return file_->write(record);
}

DosCode DupeJournal::close() {
  if (!file_) return DosCode::Ok;
  const DosCode rc = file_->close();
  file_.reset();
  return rc;
}

// ------------------------------------------------------------ postMessage

namespace {

void applyStatus(MsgBase& base, char status) {
  switch (status) {
    case '*': base.setPrivate(true); base.setReceived(true); break;
    case '+': base.setPrivate(true); base.setReceived(false); break;
    case '-': base.setPrivate(false); base.setReceived(true); break;
    case ' ': base.setPrivate(false); base.setReceived(false); break;
    default: break;
  }
}

void applyExtendedLine(MsgBase& base, std::string_view line) {
  const qwk::ExtendedField f = qwk::parseExtendedLine(line);
  if (f.name == "TO") {
    base.setTo(f.value);
  } else if (f.name == "FROM") {
    base.setFrom(f.value);
  } else if (f.name == "SUBJECT") {
    base.setSubject(f.value);
  }
}

[[noreturn]] void readFailed(DosCode rc) {
  throw RunAborted(rc, fileErrorText("MESSAGES.DAT", "cannot read the packet", rc));
}

// The message text, line by line. Pieces of a line too long for one read
// are written without a line end, so the base holds the whole line; the
// last piece is held back until it is known whether the blank fill of the
// last block follows it. True when a tear line ("---") was written.
bool copyText(MsgBase& base, QwkMessageFile& packet) {
  if (DosCode rc = packet.startQwkText(); !isOk(rc)) readFailed(rc);
  bool tearSeen = false;
  bool pending = false;  // piece holds text whose line goes on
  std::string piece;
  QwkLine line;
  while (!packet.endOfMessage()) {
    if (DosCode rc = packet.readQwkLine(line); !isOk(rc)) readFailed(rc);
    if (line.end == QwkLineEnd::Padding) {
      if (pending) {
        const std::size_t keep = piece.find_last_not_of(std::string_view(" \0", 2));
        piece.resize(keep == std::string::npos ? 0 : keep + 1);
        base.writeLine(piece);
        pending = false;
      }
      continue;
    }
    if (line.startsLine && qwk::isExtendedLine(line.text)) {
      applyExtendedLine(base, line.text);
      continue;
    }
    if (line.startsLine && line.text.starts_with("---")) tearSeen = true;
    if (pending) base.writeText(piece);
    pending = line.end == QwkLineEnd::Piece;
    if (pending) {
      piece.swap(line.text);
    } else {
      base.writeLine(line.text);
    }
  }
  if (pending) base.writeLine(piece);
  return tearSeen;
}

}  // namespace

PostResult postMessage(RunState& run, const PostTarget& target,
                       const ConferenceContext& conference) {
  MsgBase& base = target.base;
  QwkMessageFile& packet = target.packet;
  const qwk::QwkHeader& h = packet.header();

  base.startNewMessage();
  base.setTo(h.to);
  base.setFrom(h.from);
  base.setSubject(h.subject);
  base.setDate(h.date);
  base.setTime(h.time);
  if (conference.markSent) base.setSent(true);
  base.setLocal(false);
  run.screen.showConference(h.conference);
  applyStatus(base, h.status);

  if (conference.badBase) {
    // Lets a later retoss find where the message came from.
    base.writeLine("AREA:@Q" + run.bbsId + " " + std::to_string(h.conference) + " " +
                   run.conferenceNames.conferenceName(h.conference));
  }
  const bool tearSeen = copyText(base, packet);
  if (!h.netTag) {
    if (!tearSeen) base.writeLine("---");
    // No HUBORIGIN line configured: nothing, rather than an empty line.
    if (!conference.hubOriginLine.empty()) base.writeLine(conference.hubOriginLine);
  }
  run.screen.showSubject(base.getSubject());

  const std::uint32_t key = packet.keyCrc();
  const bool duplicate = run.settings.dupeCheck && run.dupes.containsDupe(key);
  PostResult result;
  if (duplicate) {
    result.outcome = PostOutcome::Duplicate;
  } else {
    result.code = base.writeMessage();
    if (isOk(result.code)) {
      if (run.dupes.addDupeKey(h.conference, key) && target.journal != nullptr) {
        if (DosCode rc = target.journal->append(h.conference, key); !isOk(rc)) {
          throw RunAborted(rc, fileErrorText(dupesFileName, "cannot append a duplicate key", rc));
        }
      }
    } else {
      result.outcome = PostOutcome::Failed;
    }
  }
  run.releaseTimeSlice();
  return result;
}

}  // namespace qtoss
