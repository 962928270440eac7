// Exports N messages spread over 50 JAM bases into a reply packet, for N of
// 10,000 and 100,000, and prints messages per second (scan, re-flow, reply
// file, built-in ZIP pack and check, Sent marks) and the peak memory, so that
// linear scaling shows as equal rates. Runs on the real file system.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "msgbase/jam/jam_base.h"
#include "platform/posix_dos.h"
#include "runner/posix_spawner.h"
#include "runner/run_program.h"
#include "testing/temp_dir.h"
#include "tosser/archivers.h"
#include "tosser/export.h"
#include "tosser/run_state.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int conferences = 50;

bool fillBases(qtoss::SharedFiles& files, const qtoss::testing::ScopedTempDir& dir, int count) {
  const std::string line = "A line of an ordinary echomail message, about sixty chars.";
  for (int c = 0; c < conferences; ++c) {
    qtoss::jam::JamBase base(files);
    base.setBasePath(dir.file("c" + std::to_string(c)));
    if (!isOk(base.createBase(200, 10)) || !isOk(base.openBase())) return false;
    base.lockBase();
    for (int i = c; i < count; i += conferences) {
      base.startNewMessage();
      base.setFrom("Sender " + std::to_string(i % 97));
      base.setTo("All");
      base.setSubject("Subject of message " + std::to_string(i));
      base.setLocal(true);
      for (int l = 0; l < 12; ++l) base.writeLine(line);
      base.writeLine("--- An editor 1.0");
      if (!isOk(base.writeMessage())) return false;
    }
    base.unlockBase();
    (void)base.closeBase();
  }
  return true;
}

void run(int count) {
  qtoss::testing::ScopedTempDir dir;
  qtoss::PosixDos dos;
  qtoss::SharedFiles files(dos);
  if (!fillBases(files, dir, count)) {
    std::fprintf(stderr, "cannot fill the bases\n");
    return;
  }
  qtoss::RunState state(dos, nullptr);
  if (!isOk(state.log.open(dir.file("QTOSS.LOG")))) return;
  state.bbsId = "HUB";
  state.settings.repPath = dir.file("rep") + "/";
  state.settings.workPath = dir.file("work") + "/";
  (void)dos.makeDir(dir.file("rep"));
  (void)dos.makeDir(dir.file("work"));
  state.settings.originLines[1] = " * Origin: bench (1:2/3)";
  for (int c = 0; c < conferences; ++c) {
    state.conferences.addConference("J" + dir.file("c" + std::to_string(c)), 1,
                                    static_cast<std::uint16_t>(c + 1), false);
  }
  qtoss::PosixSpawner spawner;
  qtoss::Runner runner(dos, spawner);
  qtoss::Archivers archivers(dos, runner);

  const auto start = Clock::now();
  const qtoss::ExportResult r = qtoss::exportRun(state, archivers);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%7d messages from %d JAM bases: %8.0f msgs/s (%.2f s), %s, peak RSS %ld KiB\n",
              count, conferences, r.exported / secs, secs,
              r.outcome == qtoss::ExportOutcome::Packed ? "packed" : "NOT PACKED",
              usage.ru_maxrss);
}

}  // namespace

int main() {
  run(10'000);
  run(100'000);
  return 0;
}
