#include "tosser/conference_context.h"

#include <algorithm>

#include "msgbase/format_table.h"
#include "tosser/error_text.h"
#include "tosser/run_aborted.h"

namespace qtoss {

namespace {

bool isConferenceBaseType(std::string_view baseId) {
  const BaseFormat* format = baseFormatOf(baseId);
  return format && format->servesConference;
}

}  // namespace

BaseChoice baseIdForConference(RunState& run, std::uint16_t conference) {
  const TosserSettings& s = run.settings;
  BaseChoice choice;
  switch (s.badMode) {
    case BadMode::Auto:
      choice.baseId = newAreaBaseType + s.autoJamPath + autoJamName(run.conferenceNames, conference);
      choice.baseId.resize(std::min(choice.baseId.size(), maxConferenceBaseId));
      break;
    case BadMode::Keep:
      choice.baseId = s.badBaseId;
      break;
    case BadMode::Ignore:
      break;
  }
  if (std::string own = run.conferences.conferenceBaseId(conference); !own.empty()) {
    choice.baseId = std::move(own);
    choice.badBase = false;
  }
  if (s.badMode == BadMode::Auto && choice.badBase) {
    run.conferences.addConference(choice.baseId, minOriginNumber, conference, false);
    if (DosCode rc = appendConferenceLine(run.dos, run.bbsId, conference, choice.baseId);
        !isOk(rc)) {
      throw RunAborted(rc, fileErrorText(run.bbsId + ".CFG",
                                         "cannot append the new conference line", rc));
    }
    run.log.logLine("Created new JAM area " + choice.baseId);
  }
  if (!choice.baseId.empty() && !isConferenceBaseType(choice.baseId)) {
    run.log.logLine("Bad Base Type: " + choice.baseId);
    choice.badBase = true;
    choice.baseId = s.badBaseId;
  }
  return choice;
}

void ConferenceContext::configure(const RunState& run, std::uint16_t conference) {
  const std::uint8_t origin = run.conferences.conferenceOrigin(conference);
  hubOriginLine = run.settings.hubOriginLines[origin];
  markSent = !run.conferences.conferenceLeaveUnsent(conference);
}

}  // namespace qtoss
