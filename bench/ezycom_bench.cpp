// ezycom_bench: writes N messages into one Ezycom board and exports them all
// into a reply packet, for N of 2,000, 5,000 and 20,000, and prints
// microseconds per message for each step, which stay flat when the work per
// message does not grow with the board. Runs on the real file system under
// TMPDIR.
#include <chrono>
#include <cstdio>
#include <string>

#include "msgbase/ezycom/ezy_base.h"
#include "platform/posix_dos.h"
#include "runner/posix_spawner.h"
#include "runner/run_program.h"
#include "testing/temp_dir.h"
#include "tosser/archivers.h"
#include "tosser/export.h"
#include "tosser/run_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void run(int count) {
  qtoss::testing::ScopedTempDir dir;
  qtoss::PosixDos dos;
  qtoss::SharedFiles files(dos);
  // The conference entry handed to the export is this same string behind the letter E, so the
  // export opens the board that the write loop filled.
  const std::string location = "0001" + dir.file("ezy") + "/";
  (void)dos.makeDir(dir.file("ezy"));
  const std::string line = "A line of an ordinary echomail message, about sixty chars.";
  auto start = Clock::now();
  {
    // The block ends the life of the base before the export opens the same files. Opening and
    // closing the board are inside the write time.
    qtoss::ezy::EzyBase base(files);
    base.setBasePath(location);
    if (!isOk(base.openBase())) {
      std::fprintf(stderr, "cannot create the board\n");
      return;
    }
    base.setMailType(qtoss::MailType::Echo);
    for (int i = 0; i < count; ++i) {
      base.startNewMessage();
      base.setFrom("Sender " + std::to_string(i % 97));
      base.setTo("All");
      base.setSubject("Subject of message " + std::to_string(i));
      base.setDate("12-24-26");
      base.setTime("23:00");
      base.setLocal(true);
      // Twelve lines of 58 characters and a tear line of 17 make 713 characters of text, the same
      // in each message, so the cost per message does not shift with its length.
      for (int l = 0; l < 12; ++l) base.writeLine(line);
      base.writeLine("--- An editor 1.0");
      if (!isOk(base.writeMessage())) {
        std::fprintf(stderr, "write failed at %d\n", i);
        return;
      }
    }
    (void)base.closeBase();
  }
  const double writeSecs = seconds(start);

  // The state is filled in by hand where a normal run would have its settings, and the clock is
  // started again after it, so this setup is in neither figure.
  qtoss::RunState state(dos, nullptr);
  if (!isOk(state.log.open(dir.file("QTOSS.LOG")))) return;
  state.bbsId = "HUB";
  state.settings.repPath = dir.file("rep") + "/";
  state.settings.workPath = dir.file("work") + "/";
  (void)dos.makeDir(dir.file("rep"));
  (void)dos.makeDir(dir.file("work"));
  state.settings.originLines[1] = " * Origin: bench (1:2/3)";
  state.conferences.addConference("E" + location, 1, 1, false);
  qtoss::PosixSpawner spawner;
  qtoss::Runner runner(dos, spawner);
  qtoss::Archivers archivers(dos, runner);
  start = Clock::now();
  const qtoss::ExportResult r = qtoss::exportRun(state, archivers);
  const double exportSecs = seconds(start);
  // Both times are divided by count, not by r.exported: 0.5 s for 5,000 messages prints as 100 us.
  // The export figure therefore holds only when the number sent equals count and the outcome is
  // "packed".
  std::printf("%6d messages in one board: write %6.1f us/msg, export %6.1f us/msg (%d sent, %s)\n",
              count, writeSecs * 1e6 / count, exportSecs * 1e6 / count,
              static_cast<int>(r.exported),
              r.outcome == qtoss::ExportOutcome::Packed ? "packed" : "NOT PACKED");
}

}  // namespace

int main() {
  for (int count : {2'000, 5'000, 20'000}) run(count);
  return 0;
}
