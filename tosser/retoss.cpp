#include "tosser/retoss.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/handle.h"
#include "platform/ascii_text.h"
#include "tosser/conference_context.h"
#include "tosser/error_text.h"
#include "tosser/open_base.h"
#include "tosser/post_message.h"
#include "tosser/run_aborted.h"

namespace qtoss {

namespace {

constexpr std::size_t areaLineLength = 80;
constexpr std::size_t bbsIdLength = 8;
constexpr char lineEnd = '\r';

// The conference of an AREA line this hub's import wrote; nullopt for any
// other first line, or one of another hub.
std::optional<std::uint16_t> retossConference(std::string_view line, std::string_view bbsId) {
  line = line.substr(0, areaLineLength);
  if (line.size() < 7 || line[5] != '@' || line[6] != 'Q') return std::nullopt;
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank < 7) return std::nullopt;
  if (line.substr(7, std::min(blank - 7, bbsIdLength)) != bbsId) return std::nullopt;
  std::string_view number = line.substr(blank + 1);
  number = number.substr(0, number.find(' '));
  std::uint16_t conference = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), conference);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;
  }
  return conference;
}

// A bad message's text taken apart: the AREA line the import put first, the
// control lines (a format may give them ahead of it; the target stores them
// as its own control lines, not as text), the duplicate key the import put
// last, and the body between.
struct BadText {
  std::string areaLine;
  std::vector<std::string> controlLines;
  std::optional<std::uint32_t> key;
  std::string body;
};

BadText splitBadText(std::string_view text) {
  BadText t;
  bool areaSeen = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(lineEnd, pos);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = ended ? end + 1 : end;
    if (!line.empty() && line.front() == '\x01') {
      if (const std::optional<std::uint32_t> key = badKeyOf(line)) {
        t.key = key;
      } else {
        t.controlLines.emplace_back(line);
      }
    } else if (!areaSeen) {
      t.areaLine = std::string(line);
      areaSeen = true;
    } else {
      t.body.append(line);
      if (ended) t.body.push_back(lineEnd);
    }
  }
  return t;
}

// The message text, without the NUL fill some formats end it with.
std::string wholeText(MsgBase& base) {
  std::string text;
  base.startText();
  while (!base.endOfText()) text.push_back(base.readChar());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

class Retoss {
 public:
  Retoss(RunState& run, const MsgBaseFactory& factory)
      : run_(run), factory_(factory), bad_(run.files, factory) {}

  void run();

 private:
  void note(const std::string& text) { run_.log.logLine(text); }
  void message();
  bool store(std::uint16_t conference, const std::string& targetId, const BadText& text);
  void registerKey(std::uint16_t conference, std::uint32_t key);

  RunState& run_;
  const MsgBaseFactory& factory_;
  MsgBaseHandle bad_;
  std::unique_ptr<DupeJournal> journal_;
};

void Retoss::run() {
  const std::string& badId = run_.settings.badBaseId;
  if (badId.empty()) return;
  std::unique_ptr<MsgBase> probe;
  if (!factory_(badId, run_.files, probe) || !probe->baseExists()) return;
  probe.reset();
  run_.screen.spinner();
  if (!bad_.openOrCreate(badId)) {
    note(codeText("Cannot open the bad base " + badId + " to retoss its messages",
                  bad_.lastOpenError()));
    return;
  }
  MsgBase& bad = bad_.base();
  bad.seekFirst(1);
  run_.screen.spinner();
  for (; bad.seekFound(); bad.seekNext()) {
    run_.screen.spinner();
    message();
  }
  (void)bad_.close();
  if (journal_) {
    if (DosCode rc = journal_->close(); !isOk(rc)) {
      throw RunAborted(rc, fileErrorText(dupesFileName, "cannot write the duplicate keys", rc));
    }
  }
}

// The bad base's current message.
void Retoss::message() {
  MsgBase& bad = bad_.base();
  bad.readHeader();
  // A base that numbers messages by record (Ezycom) shows the ones retossed before.
  if (bad.isDeleted()) return;
  const BadText text = splitBadText(wholeText(bad));
  const std::optional<std::uint16_t> conference = retossConference(text.areaLine, run_.bbsId);
  if (!conference) return;
  // A conference mapped to a base of the wrong type is told about by the
  // import, not again for each of its bad messages.
  const BaseChoice choice = baseIdForConference(run_, *conference, false);
  // Still no base of its own (or the bad base itself is the conference's).
  if (choice.baseId.empty() || choice.badBase ||
      equalsNoCase(choice.baseId, run_.settings.badBaseId)) {
    return;
  }

  if (!store(*conference, choice.baseId, text)) return;
  note("Retossed bad message to " + run_.conferenceNames.conferenceName(*conference));
  if (text.key && run_.settings.dupeCheck) registerKey(*conference, *text.key);
  bad.deleteMessage();
  if (DosCode rc = bad.lastError(); !isOk(rc)) {
    note(codeText("Cannot delete retossed message #" + std::to_string(bad.getMsgNum()) + " from " +
                      run_.settings.badBaseId + "; it is in both bases",
                  rc));
  }
}

// Writes the bad base's current message, its control lines and body, into the
// conference's base; false (logged) when it is not stored there.
bool Retoss::store(std::uint16_t conference, const std::string& targetId, const BadText& text) {
  MsgBase& bad = bad_.base();
  const std::string which = "bad message #" + std::to_string(bad.getMsgNum()) + " of " +
                            run_.settings.badBaseId;
  MsgBaseHandle target(run_.files, factory_);
  const BaseOpening opened = openBaseWithDirs(target, run_.files, targetId, {});
  if (target.empty()) {
    note(codeText("Cannot retoss " + which + ": cannot open " + targetId, opened.code));
    return false;
  }
  MsgBase& t = target.base();
  t.startNewMessage();
  t.setTo(bad.getTo());
  t.setFrom(bad.getFrom());
  t.setSubject(bad.getSubject());
  t.setDate(bad.getDate());
  t.setTime(bad.getTime());
  t.setPrivate(bad.isPrivate());
  t.setReceived(bad.isReceived());
  if (!run_.conferences.conferenceLeaveUnsent(conference)) t.setSent(true);
  t.setLocal(false);
  run_.screen.showSubject(bad.getSubject());
  for (const std::string& line : text.controlLines) t.writeKludge(line);
  t.writeText(text.body);
  DosCode rc = t.writeMessage();
  if (isOk(rc)) {
    for (const std::string& line : storedMessageNotes(t, targetId)) note(line);
  }
  // On disk before the bad base lets go of it.
  if (isOk(rc)) rc = t.syncBase();
  const DosCode closed = t.closeBase();
  target.release();
  if (isOk(rc)) rc = closed;
  run_.releaseTimeSlice();
  if (!isOk(rc)) {
    note(codeText("Cannot retoss " + which + " to " + targetId + "; it stays in the bad base", rc));
    return false;
  }
  return true;
}

void Retoss::registerKey(std::uint16_t conference, std::uint32_t key) {
  if (run_.dupes.containsDupe(key) || !run_.dupes.addDupeKey(conference, key)) return;
  if (!journal_) journal_ = std::make_unique<DupeJournal>(run_.dos, dupesFileName);
  if (DosCode rc = journal_->append(conference, key); !isOk(rc)) {
    throw RunAborted(rc, fileErrorText(dupesFileName, "cannot append a duplicate key", rc));
  }
}

}  // namespace

void retossBadMessages(RunState& run, const MsgBaseFactory& factory) {
  Retoss(run, factory).run();
}

}  // namespace qtoss
