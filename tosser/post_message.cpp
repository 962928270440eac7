#include "tosser/post_message.h"

#include "platform/ascii_text.h"
#include "platform/bytes.h"
#include "tosser/dupes.h"
#include "tosser/qwk/qwke_lines.h"
#include "tosser/error_text.h"
#include "tosser/run_aborted.h"

namespace qtoss {

// ------------------------------------------------------------ DupeJournal

DupeJournal::~DupeJournal() { (void)close(); }

DosCode DupeJournal::open() {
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
  if (!isOk(rc)) file_.reset();
  return rc;
}

DosCode DupeJournal::append(std::uint16_t conference, std::uint32_t crc) {
  ByteWriter out(held_);
  encode(DupeKey{conference, crc}, out);
  return holding_ ? DosCode::Ok : writeHeld();
}

DosCode DupeJournal::writeHeld() {
  if (held_.empty()) return DosCode::Ok;
  if (!file_) {
    if (DosCode rc = open(); !isOk(rc)) {
      held_.clear();
      return rc;
    }
  }
  const DosCode rc = file_->write(held_);
  held_.clear();
  return rc;
}

// Held keys are not written: their messages were not stored as far as the
// journal knows (the caller writes them with the messages).
DosCode DupeJournal::close() {
  held_.clear();
  if (!file_) return DosCode::Ok;
  const DosCode rc = file_->close();
  file_.reset();
  return rc;
}

// ------------------------------------------------------------ postMessage

std::string badKeyLine(std::uint32_t key) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::string line(badKeyPrefix);
  for (int shift = 28; shift >= 0; shift -= 4) line += digits[(key >> shift) & 0xF];
  return line;
}

std::optional<std::uint32_t> badKeyOf(std::string_view line) {
  constexpr std::size_t hexDigits = 8;
  if (!line.starts_with(badKeyPrefix) || line.size() != badKeyPrefix.size() + hexDigits) {
    return std::nullopt;
  }
  std::uint32_t key = 0;
  for (char c : line.substr(badKeyPrefix.size())) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    key = key << 4 | digit;
  }
  return key;
}

namespace {

// Names beginning with this, in any case, are the ones CNV=IN converts.
constexpr std::string_view sysopNamePrefix = "SYSOP";

void applyStatus(MsgBase& base, char status) {
  switch (status) {
    case '*': base.setPrivate(true); base.setReceived(true); break;
    case '+': base.setPrivate(true); base.setReceived(false); break;
    case '-': base.setPrivate(false); base.setReceived(true); break;
    case ' ': base.setPrivate(false); base.setReceived(false); break;
    default: break;
  }
}

[[noreturn]] void readFailed(DosCode rc) {
  throw RunAborted(rc, fileErrorText("MESSAGES.DAT", "cannot read the packet", rc));
}

// The header information of a message beyond its header block: HEADERS.DAT's
// section first, then the lines at the top of the text (hub control lines
// and whole To, From and Subject fields), then the 0xFF extended lines.
// Control lines go to the base before any line of the body, so every format
// can keep them apart from the text.
class HeaderInfo {
 public:
  HeaderInfo(RunState& run, const PostTarget& target)
      : run_(run), target_(target), base_(target.base), asRead_(target.packet.headerAsRead()),
        extra_(target.packet.extraHeader()), settings_(run.settings) {}

  // The fields and control lines HEADERS.DAT gives.
  void applySection();
  // Whether a line of the text was header information and is not body text;
  // lines stop being looked at for it at the first line of the body.
  bool take(const QwkLine& line);

 private:
  void setField(qwk::LongField field, const std::string& value);
  void store(qwk::LongField field, std::string_view value);
  bool given(qwk::LongField field) const;
  bool takeTopLine(std::string_view line);
  void kludge(std::string_view name, std::string_view value, bool& written);

  RunState& run_;
  const PostTarget& target_;
  MsgBase& base_;
  const qwk::QwkHeader& asRead_;
  const qwk::ExtraHeader* extra_;
  const TosserSettings& settings_;
  bool atTop_ = true;
  bool msgIdWritten_ = false;
  bool replyWritten_ = false;
};

void HeaderInfo::applySection() {
  if (extra_ == nullptr) return;
  if (!extra_->to.empty()) setField(qwk::LongField::To, extra_->to);
  if (!extra_->sender.empty()) setField(qwk::LongField::From, extra_->sender);
  if (!extra_->subject.empty()) setField(qwk::LongField::Subject, extra_->subject);
  kludge("MSGID", extra_->messageId, msgIdWritten_);
  kludge("REPLY", extra_->inReplyTo, replyWritten_);
  // Readers show the stored bytes as UTF-8 then.
  if (extra_->utf8) base_.writeKludge("\001CHRS: UTF-8 4");
}

bool HeaderInfo::given(qwk::LongField field) const {
  if (extra_ == nullptr) return false;
  switch (field) {
    case qwk::LongField::To: return !extra_->to.empty();
    case qwk::LongField::From: return !extra_->sender.empty();
    case qwk::LongField::Subject: return !extra_->subject.empty();
  }
  return false;
}

// A name that CNV=IN converts keeps the converted header name.
void HeaderInfo::setField(qwk::LongField field, const std::string& value) {
  const bool name = field != qwk::LongField::Subject;
  if (name && settings_.convertIncoming && startsWithNoCase(value, sysopNamePrefix)) return;
  store(field, value);
}

// Sets the field; a value longer than the format keeps is cut, and logged.
void HeaderInfo::store(qwk::LongField field, std::string_view value) {
  std::string kept;
  std::string_view name;
  switch (field) {
    case qwk::LongField::To:
      base_.setTo(value);
      kept = base_.getTo();
      name = "To";
      break;
    case qwk::LongField::From:
      base_.setFrom(value);
      kept = base_.getFrom();
      name = "From";
      break;
    case qwk::LongField::Subject:
      base_.setSubject(value);
      kept = base_.getSubject();
      name = "Subject";
      break;
  }
  if (kept.size() >= value.size()) return;
  std::string line = "Message #" + std::to_string(asRead_.messageNumber) + " (conference " +
                     std::to_string(asRead_.conference) + "): ";
  line += name;
  line += " cut to " + std::to_string(kept.size()) + " characters, the most ";
  line += target_.baseId.empty() ? std::string("its base") : std::string(target_.baseId);
  line += " holds: ";
  line += value;
  run_.log.logLine(line);
}

void HeaderInfo::kludge(std::string_view name, std::string_view value, bool& written) {
  if (value.empty() || written) return;
  // With its 0x01, so that a format keeping control lines in the text keeps
  // this one as a control line too.
  std::string line(1, ctrlA);
  line += name;
  line += ": ";
  line += value;
  base_.writeKludge(line);
  written = true;
}

bool HeaderInfo::takeTopLine(std::string_view line) {
  if (const auto k = qwk::parseTopKludge(line)) {
    bool once = false;  // VIA, TZ and REPLYTO go as often as they come
    kludge(k->name, k->value,
           k->name == "MSGID" ? msgIdWritten_ : k->name == "REPLY" ? replyWritten_ : once);
    return true;
  }
  const auto f = qwk::parseLongFieldLine(line);
  if (!f) return false;
  // A field the header holds only the start of; anything else is body text
  // that happens to start like one.
  const std::string& start = f->field == qwk::LongField::To     ? asRead_.to
                             : f->field == qwk::LongField::From ? asRead_.from
                                                                : asRead_.subject;
  if (!startsWithNoCase(f->value, start)) return false;
  if (!given(f->field)) setField(f->field, f->value);
  return true;
}

bool HeaderInfo::take(const QwkLine& line) {
  if (line.startsLine && qwk::isExtendedLine(line.text)) {
    const qwk::ExtendedField f = qwk::parseExtendedLine(line.text);
    for (const auto field : {qwk::LongField::To, qwk::LongField::From, qwk::LongField::Subject}) {
      const bool named = (field == qwk::LongField::To && f.name == "TO") ||
                         (field == qwk::LongField::From && f.name == "FROM") ||
                         (field == qwk::LongField::Subject && f.name == "SUBJECT");
      if (named && !given(field)) store(field, f.value);
    }
    return true;
  }
  if (!atTop_) return false;
  if (line.startsLine && line.end != QwkLineEnd::Piece && takeTopLine(line.text)) return true;
  atTop_ = false;
  return false;
}

// The message text, line by line. Pieces of a line too long for one read
// are written without a line end, so the base holds the whole line; the
// last piece is held back until it is known whether the blank fill of the
// last block follows it. True when a tear line ("---") was written.
bool copyText(MsgBase& base, QwkMessageFile& packet, HeaderInfo& info) {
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
    if (info.take(line)) continue;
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
  HeaderInfo info(run, target);
  info.applySection();
  const bool tearSeen = copyText(base, packet, info);
  if (!h.netTag) {
    if (!tearSeen) base.writeLine("---");
    // No HUBORIGIN line configured: nothing, rather than an empty line.
    if (!conference.hubOriginLine.empty()) base.writeLine(conference.hubOriginLine);
  }
  const std::uint32_t key = packet.keyCrc();
  if (conference.badBase) base.writeLine(badKeyLine(key));
  run.screen.showSubject(base.getSubject());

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

std::vector<std::string> storedMessageNotes(MsgBase& base, std::string_view baseId) {
  std::vector<std::string> notes;
  for (const std::string& what : {base.textCut(), base.limitRemoved()}) {
    if (what.empty()) continue;  // the usual case: nothing is built per message
    notes.push_back("Msg #" + std::to_string(static_cast<std::uint32_t>(base.getMsgNum())) +
                    " of " + std::string(baseId) + ": " + what);
  }
  return notes;
}

}  // namespace qtoss
