// Exports N messages spread over 50 JAM bases into a reply packet, for N of
// 10,000 and 100,000, and prints messages per second (scan, re-flow, reply
// file, built-in ZIP pack and check, Sent marks) and the peak memory, so that
// linear scaling shows as equal rates. Beside it Debian's crashmail scans a
// copy of the same bases into a FidoNet packet for one node, and the ratio
// is printed. Runs on the real file system.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "msgbase/jam/jam_base.h"
#include "platform/posix_dos.h"
#include "runner/posix_spawner.h"
#include "runner/run_program.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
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

double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto secondsOf = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

// crashmail scanning copies of the bases of dir for 1:1/2; its wall time,
// or -1 when it is not installed or failed.
double crashmailScan(const qtoss::testing::ScopedTempDir& dir, int count);

// Copies of the bases of dir for crashmail, made before the export marks
// their messages Sent.
void copyForCrashmail(const qtoss::testing::ScopedTempDir& dir) {
  namespace fs = std::filesystem;
  const fs::path cm = dir.path() / "cm";
  fs::create_directories(cm / "jam");
  for (int c = 0; c < conferences; ++c) {
    const std::string name = "c" + std::to_string(c);
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      std::error_code ec;
      fs::copy_file(dir.file(name + ext), cm / "jam" / (name + ext), ec);
    }
  }
}

double crashmailScan(const qtoss::testing::ScopedTempDir& dir, int count) {
  namespace fs = std::filesystem;
  const fs::path crashmail = qtoss::testing::findOnPath("crashmail");
  if (crashmail.empty()) return -1;
  const fs::path cm = dir.path() / "cm";
  for (const char* sub : {"jam", "inb", "outb", "tmp"}) fs::create_directories(cm / sub);
  std::string prefs = "SYSOP \"Bench\"\nLOGFILE \"" + (cm / "cm.log").string() +
                      "\"\nLOGLEVEL 1\nINBOUND \"" + (cm / "inb").string() + "\"\nOUTBOUND \"" +
                      (cm / "outb").string() + "\"\nTEMPDIR \"" + (cm / "tmp").string() +
                      "\"\nCREATEPKTDIR \"" + (cm / "tmp").string() + "\"\nPACKETDIR \"" +
                      (cm / "outb").string() + "\"\nAKA 1:1/1\nDOMAIN \"FidoNet\"\n" +
                      "NODE 1:1/2 \"\" \"\"\n";
  for (int c = 0; c < conferences; ++c) {
    const std::string name = "c" + std::to_string(c);
    prefs += "AREA \"CONF" + std::to_string(c) + "\" 1:1/1 JAM \"" + (cm / "jam" / name).string() +
             "\"\nEXPORT 1:1/2\n";
  }
  std::ofstream(cm / "crashmail.prefs", std::ios::binary) << prefs;
  qtoss::testing::BinaryRun scan;
  scan.args = {crashmail.string(), "SETTINGS", (cm / "crashmail.prefs").string(), "SCAN"};
  scan.workDir = cm;
  const double cpuBefore = childCpuSeconds();
  const auto start = Clock::now();
  const qtoss::testing::BinaryResult r = qtoss::testing::runBinary(scan);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(cm / "outb")) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  std::printf("%7d messages, crashmail scan:     %8.0f msgs/s (%.2f s, cpu %.2f s), exit %d, %ju "
              "packet bytes\n",
              count, count / secs, secs, childCpuSeconds() - cpuBefore, r.exitCode, bytes);
  // What crashmail could not read or write is in its log: counted, with the
  // first such line, and then no ratio is printed.
  std::ifstream log(cm / "cm.log");
  std::string line, first;
  int complaints = 0;
  while (std::getline(log, line)) {
    if (line.empty() || (line[0] != '!' && line[0] != '%')) continue;
    if (first.empty()) first = line;
    ++complaints;
  }
  if (complaints > 0) {
    std::printf("crashmail logged %d errors, the first: %s\n", complaints, first.c_str());
    return -1;
  }
  return r.exitCode == 0 ? secs : -1;
}

void run(int count) {
  qtoss::testing::ScopedTempDir dir;
  qtoss::PosixDos dos;
  qtoss::SharedFiles files(dos);
  if (!fillBases(files, dir, count)) {
    std::fprintf(stderr, "cannot fill the bases\n");
    return;
  }
  copyForCrashmail(dir);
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
  const double crashmail = crashmailScan(dir, count);
  if (crashmail > 0) std::printf("ratio qtoss/crashmail speed: %.2f\n", crashmail / secs);
}

}  // namespace

int main() {
  run(10'000);
  run(100'000);
  return 0;
}
