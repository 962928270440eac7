// Everything one tosser run holds: created by the driver, handed to the
// pipelines. Settings and tables do not change after loading; the ring, the
// totals, the log and the screen do. The import keeps its per-conference
// state itself (tosser/conference_context.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/shared_file.h"
#include "platform/cell_grid.h"
#include "platform/dos_services.h"
#include "tosser/config.h"
#include "tosser/conference_table.h"
#include "tosser/console_screen.h"
#include "tosser/dupes.h"
#include "tosser/log.h"
#include "tosser/ra_tables.h"
#include "tosser/resume_record.h"
#include "tosser/run_lock.h"
#include "tosser/run_outcome.h"
#include "tosser/work_dir.h"

namespace qtoss {

struct RunTotals {
  // 32-bit, so the log's totals stay true for packets past 65,535 messages.
  std::uint32_t totalImported = 0;
  std::uint32_t duplicates = 0;
  std::uint32_t bad = 0;
  std::uint32_t exported = 0;
  // Messages handed to posting for the current conference (-1: none yet).
  std::uint32_t conferenceImported = 0;
  std::int32_t currentConference = -1;
};

inline constexpr std::size_t maxBbsId = 8;
// The ring's limit until a MAXDUPES line changes it.
inline constexpr std::int32_t initialDupeLimit = defaultMaxDupes;

struct RunState {
  RunState(DosServices& host, Console* console)
      : dos(host), runLock(host), files(host), log(host),
        screen(console, [&host] { return host.monotonicMs(); }), dupes(initialDupeLimit),
        work(host) {}

  DosServices& dos;
  // First in, last out: held until everything else of the run is gone.
  RunLock runLock;
  SharedFiles files;
  RunLog log;
  StatusScreen screen;

  bool importMode = false;
  std::string bbsId = "QTOSS";
  std::string raDirectory;  // ends with a separator when set

  TosserSettings settings;
  ConferenceTable conferences;
  ConferenceNameTable conferenceNames;
  RaAreaTable raAreas;
  bool raLoaded = false;
  DupeRing dupes;
  RunTotals totals;
  WorkDirectory work;

  // Set by an import that keeps track of its packets: only these names in
  // QWKPATH are deleted at the end of the run, so a packet that arrived
  // during the run, or one holding a message that could not be stored,
  // stays. Unset: every <bbsid>.Q* is deleted.
  // Each with its size and time when it was tossed: a file that differs at
  // the end is a new packet of the same name, and stays too.
  std::optional<std::vector<PacketStamp>> tossedPackets;
  // What kept mail back: the exit code and the line for standard error of a
  // run that ends without a stop.
  RunOutcome outcome;

  void releaseTimeSlice() { dos.releaseTimeSlice(); }

  // "Imported n from <conference>" for the conference being tossed, or an
  // empty text when it took no message.
  std::string conferenceCountLine() const {
    if (totals.currentConference == -1 || totals.conferenceImported == 0) return {};
    return "Imported " + std::to_string(totals.conferenceImported) + " from " +
           conferenceNames.conferenceName(static_cast<std::uint16_t>(totals.currentConference));
  }
};

}  // namespace qtoss
