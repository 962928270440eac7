#include "tosser/conference_context.h"

#include <algorithm>
#include <memory>

#include "msgbase/factory.h"
#include "msgbase/format_table.h"
#include "platform/ascii_text.h"
#include "tosser/error_text.h"
#include "tosser/run_aborted.h"

namespace qtoss {

namespace {

// The most characters an automatic area's name takes, number included.
constexpr std::size_t autoNameLength = 8;
// Suffixes tried past the numbered name before giving up on uniqueness.
constexpr int maxAutoSuffix = 1000;

bool isConferenceBaseType(std::string_view baseId) {
  const BaseFormat* format = baseFormatOf(baseId);
  return format && format->servesConference;
}

// Whether baseId is taken: mapped to a conference, the bad base, or a base
// whose files exist (another hub's, or the BBS's own).
bool baseInUse(RunState& run, const std::string& baseId) {
  const std::vector<ConferenceEntry>& entries = run.conferences.entries();
  if (std::any_of(entries.begin(), entries.end(),
                  [&](const ConferenceEntry& e) { return equalsNoCase(e.baseId, baseId); })) {
    return true;
  }
  if (equalsNoCase(run.settings.badBaseId, baseId)) return true;
  std::unique_ptr<MsgBase> base;
  return createMsgBase(baseId, run.files, base) && base && base->baseExists();
}

constexpr std::string_view noBadBase = ", and there is no KEEPBAD base to take its messages";

}  // namespace

std::string newAreaBaseId(RunState& run, std::uint16_t conference) {
  const std::string prefix = std::string(1, newAreaBaseType) + run.settings.autoJamPath;
  const std::string name = autoJamName(run.conferenceNames, conference);
  if (!name.empty() && !baseInUse(run, prefix + name)) return prefix + name;
  const std::string number = std::to_string(conference);
  const std::size_t room = autoNameLength - std::min(autoNameLength, number.size());
  const std::string numbered = (name == number ? std::string() : name.substr(0, room)) + number;
  if (!baseInUse(run, prefix + numbered)) return prefix + numbered;
  std::string candidate;
  for (int suffix = 2; suffix <= maxAutoSuffix; ++suffix) {
    candidate = prefix + numbered + "_" + std::to_string(suffix);
    if (!baseInUse(run, candidate)) break;
  }
  return candidate;
}

BaseChoice baseIdForConference(RunState& run, std::uint16_t conference, bool tellBadType) {
  const TosserSettings& s = run.settings;
  BaseChoice choice;
  if (std::string own = run.conferences.conferenceBaseId(conference); !own.empty()) {
    choice.baseId = std::move(own);
    choice.badBase = false;
  } else {
    switch (s.badMode) {
      case BadMode::Auto: {
        choice.baseId = newAreaBaseId(run, conference);
        run.conferences.addConference(choice.baseId, minOriginNumber, conference, false);
        if (DosCode rc = appendConferenceLine(run.dos, run.bbsId, conference, choice.baseId);
            !isOk(rc)) {
          throw RunAborted(rc, fileErrorText(run.bbsId + ".CFG",
                                             "cannot append the new conference line", rc));
        }
        run.log.logLine("Created new JAM area " + choice.baseId);
        break;
      }
      case BadMode::Keep:
        choice.baseId = s.badBaseId;
        if (choice.baseId.empty()) choice.nowhere = " has no base" + std::string(noBadBase);
        break;
      case BadMode::Ignore:
        choice.ignored = true;
        break;
    }
  }
  // Only a conference's own base is held to the conference types: the bad
  // base may be of any type that opens (an Ezycom board takes bad mail).
  if (!choice.badBase && !isConferenceBaseType(choice.baseId)) {
    const std::string badType = "Bad Base Type: " + choice.baseId;
    if (tellBadType) run.log.logLine(badType);
    choice.badBase = true;
    choice.baseId = s.badBaseId;
    // A base the sysop mapped wrongly is a mistake, not a choice to drop its mail.
    choice.ignored = false;
    if (choice.baseId.empty()) choice.nowhere = ": " + badType + std::string(noBadBase);
  }
  return choice;
}

void ConferenceContext::configure(const RunState& run, std::uint16_t conference) {
  const std::uint8_t origin = run.conferences.conferenceOrigin(conference);
  hubOriginLine = run.settings.hubOriginLines[origin];
  markSent = !run.conferences.conferenceLeaveUnsent(conference);
}

}  // namespace qtoss
