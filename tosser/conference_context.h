// Which base a conference's messages go to, and what posting needs to know
// about the conference being tossed.
#pragma once

#include <cstdint>
#include <string>

#include "tosser/run_state.h"

namespace qtoss {

struct BaseChoice {
  std::string baseId;  // empty: the message is not stored (ignored, or nowhere to go)
  bool badBase = true;  // the conference has no usable base of its own
  bool ignored = false;  // empty because BAD=IGNORE drops it, as the sysop chose
  // Empty id and not ignored: why there is no base to take the message, as
  // it goes on "conference N (name)".
  std::string nowhere;
};

// The base for a conference's messages under the bad-message mode: its own
// base when it has one of a type that can serve a conference; otherwise the
// bad base (KEEP, or an own base of a type that cannot serve a conference,
// logged as "Bad Base Type: " unless tellBadType is false), nothing
// (IGNORE), or a JAM area made for it (AUTO). The bad base itself may be of
// any type. When the bad base should take the messages and there is none,
// the id is empty and `nowhere` says why.
// AUTO adds the area to run.conferences, appends its line to <bbsid>.CFG and
// logs it; it counts as bad for this call only. A failed append throws
// RunAborted.
BaseChoice baseIdForConference(RunState& run, std::uint16_t conference, bool tellBadType = true);

// The base id of a new automatic area for the conference: newAreaBaseType,
// the BAD=AUTO path and the autoJamName. When that name is empty, or names a
// base already in use (another conference's mapping, the bad base, or base
// files that exist), the name's first characters and the conference number
// fill the eight ("PROGRA12"; the number alone for an empty name); should
// even that be in use, "_2", "_3" ... follow.
std::string newAreaBaseId(RunState& run, std::uint16_t conference);

// The conference state posting works with. It is set at a conference change
// into a conference with a base of its own, and kept as it was on a change
// into one without: such a conference's messages get the origin and Sent
// marking the conference before left (the first of a run: an empty hub
// origin line and Sent on).
struct ConferenceContext {
  bool badBase = false;       // this message goes to the bad base: AREA line, not counted
  bool markSent = true;       // stored messages are marked Sent
  std::string hubOriginLine;  // after the tear line of a message the hub did not tag

  // Takes the settings of a conference that has a base of its own.
  void configure(const RunState& run, std::uint16_t conference);
};

}  // namespace qtoss
