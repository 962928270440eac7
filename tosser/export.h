// The export run: every configured conference's base is scanned, in
// ascending conference number, for messages not yet marked Sent; each is
// written into the reply file <bbsid>.MSG (after the messages of an earlier
// <bbsid>.REP that the hub has not fetched yet) with its text re-flowed for
// QWK readers, and the reply file is packed into REPPATH\<bbsid>.REP.
//
// Nothing is marked Sent until the packet is known good: the archiver
// packs into the work directory, must end with result 0, and the packet it
// made must unpack again to a <bbsid>.MSG equal to the one written. Only
// then is it moved over REPPATH\<bbsid>.REP (through a fresh file in REPPATH
// and a rename, so the earlier packet is replaced whole or not at all), the
// messages are marked Sent and their duplicate keys are kept. When packing
// fails, the failure is logged, nothing is marked, an earlier packet stays
// as it was, and the run ends with packFailedExitCode (diskFullExitCode
// when a disk filled).
//
// The reply journal REPPATH\<bbsid>.RPJ (tosser/reply_journal.h) names the
// new packet and its messages from before the rename until they are marked,
// so that an export stopped anywhere in between is finished by the next
// one: every local message ends up in <bbsid>.REP exactly once, or unsent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/factory.h"
#include "tosser/archivers.h"
#include "tosser/run_state.h"

namespace qtoss {

// Where the packet is checked: a directory of this name in the work directory.
inline constexpr std::string_view packCheckDirName = "REPCHECK";

enum class ExportOutcome : std::uint8_t {
  NothingNew,  // no message to send; an earlier packet stays as it was
  Packed,      // the packet holds the new messages; they are marked Sent
  PackFailed,  // no packet was made; nothing is marked Sent
};

struct ExportResult {
  ExportOutcome outcome = ExportOutcome::NothingNew;
  std::uint32_t exported = 0;  // messages the installed packet gained (0 unless Packed)
};

// Runs the export for run.bbsId, after finishing or discarding the journal
// of an earlier export. Sets run.totals.exported to the result's count, and
// tells run.outcome when packing failed. A reply file that cannot be
// created, opened or written throws RunAborted (nothing is marked Sent).
ExportResult exportRun(RunState& run, Archivers& archivers,
                       const MsgBaseFactory& factory = createMsgBase);

// True when name begins with "SYSOP", compared without regard to case.
bool isSysopName(std::string_view name);

// The status character of a reply header: "*" private and read, "+" private,
// "-" read, " " neither.
char replyStatus(bool isPrivate, bool isReceived);

}  // namespace qtoss
