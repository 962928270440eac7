#include "tosser/driver.h"

#include <new>
#include <set>

#include "msgbase/shared_file.h"
#include "platform/ascii_text.h"
#include "tosser/error_text.h"
#include "tosser/resume_record.h"
#include "tosser/run_aborted.h"
#include "tosser/run_lock.h"

namespace qtoss {

namespace {

constexpr std::string_view helpText =
    "qtoss - QWK mail tosser\n"
    "\n"
    "Usage: qtoss BBSID [/I]\n"
    "\n"
    "  BBSID     the hub's BBS ID (at most 8 characters); its BBSID.CFG and\n"
    "            BBSID.CNF configure the run\n"
    "  /I        import: toss the hub's packets (any second word does);\n"
    "            without it the run exports new messages into BBSID.REP\n"
    "\n"
    "Environment: QTOSS names the directory of QTOSS.CFG, QTOSS.LOG and\n"
    "DUPES.DAT (the current directory otherwise); RA names a RemoteAccess\n"
    "directory whose area numbers the configuration may use.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n";

std::string upperBbsId(std::string_view arg) {
  return upperText(arg.substr(0, maxBbsId));
}

[[noreturn]] void abortOn(DosCode rc, const std::string& file, const std::string& what) {
  throw RunAborted(rc, fileErrorText(file, what, rc));
}

// A configuration file the run needs: a missing one is named with the
// directory it was looked for in.
[[noreturn]] void abortOnConfig(DosServices& dos, DosCode rc, const std::string& file,
                                const std::string& what) {
  if (rc == DosCode::FileNotFound) {
    throw RunAborted(rc, codeText(file + " not found in " + dos.currentDir(), rc));
  }
  abortOn(rc, file, what);
}

class Run {
 public:
  Run(RunState& state, RunPipeline& pipeline) : s_(state), pipeline_(pipeline) {}

  void execute(const std::vector<std::string>& args);

 private:
  void note(const std::string& text) { s_.log.logLine(text); }
  void openLog();
  std::int32_t lockWaitSeconds(std::string_view bbsId);
  void takeRunLock(std::string_view bbsId);
  void loadRemoteAccess();
  void readSettings(std::string_view bbsId);
  void loadDupeRing();
  void prepareWorkDirectory();
  void removeWorkDirectory();
  void deleteHubPackets();
  void forgetDeletedPackets();
  void writeTotals(bool packetsTossed);
  void saveDupeRing();

  RunState& s_;
  RunPipeline& pipeline_;
  std::set<std::string> cutsNoticed_;  // over both configuration files
};

void Run::loadRemoteAccess() {
  std::string ra = s_.dos.getEnv("RA");
  if (ra.empty()) return;
  if (ra.back() != '\\' && ra.back() != '/') ra.push_back('\\');
  s_.raDirectory = ra;
  RaLoadResult r = loadRaAreas(s_.dos, ra, s_.raAreas);
  if (!isOk(r.code)) abortOn(r.code, r.file, "cannot read the RemoteAccess file");
  s_.raLoaded = true;
}

void Run::readSettings(std::string_view bbsId) {
  s_.screen.showStatus("Reading configuration");
  SettingsTarget target{s_.settings, s_.conferences, s_.raLoaded ? &s_.raAreas : nullptr,
                        [this](const std::string& t) { note(std::string(s_.bbsId) + ".CFG: " + t); },
                        [this](std::int32_t limit) { s_.dupes.setLimit(limit); }, &cutsNoticed_};
  if (DosCode rc = readSettingsFile(s_.dos, bbsId, target); !isOk(rc)) {
    abortOnConfig(s_.dos, rc, std::string(bbsId) + ".CFG", "cannot read the configuration");
  }
}

void Run::loadDupeRing() {
  if (!s_.settings.dupeCheck) return;
  s_.screen.showStatus("Reading dupe data");
  std::size_t ignored = 0;
  DosCode rc = loadDupes(s_.dos, dupesFileName, s_.dupes, [this] { s_.screen.spinner(); }, &ignored);
  if (rc == DosCode::FileNotFound) return;  // the first run
  if (!isOk(rc)) abortOn(rc, std::string(dupesFileName), "cannot read the duplicate keys");
  if (ignored > 0) {
    note(std::string(dupesFileName) + ": ignored " + std::to_string(ignored) +
         " bytes of an incomplete last record");
  }
}

// The unpackers and archivers work in the run's own directory inside WORKPATH.
void Run::prepareWorkDirectory() {
  std::string problem;
  DosCode rc = s_.work.create(s_.settings.workPath, problem);
  if (!isOk(rc)) throw RunAborted(rc, problem);
  s_.settings.workPath = s_.work.path();
}

void Run::removeWorkDirectory() {
  if (std::string left = s_.work.remove(); !left.empty()) note(left);
}

void Run::deleteHubPackets() {
  const std::string prefix = s_.settings.qwkPath;
  if (s_.tossedPackets) {
    for (const std::string& name : *s_.tossedPackets) (void)s_.dos.remove(prefix + name);
    return;
  }
  removeFiles(s_.dos, prefix, s_.bbsId + ".Q*", attr::archive);
}

// A packet's entry in the resume record goes once the packet is gone; one
// still in QWKPATH as it was (kept back, or not deleted) keeps its entry.
void Run::forgetDeletedPackets() {
  ResumeRecord record(s_.dos, resumeFileName(s_.bbsId));
  DosCode rc = record.load();
  if (isOk(rc)) {
    rc = record.retain([this](const PacketStamp& packet) {
      FindState found;
      if (!isOk(s_.dos.findFirst(s_.settings.qwkPath + packet.name, attr::archive, found))) {
        return false;
      }
      return packet.samePacket({packet.name, found.current.size, found.current.dosTime});
    });
  }
  if (!isOk(rc)) {
    note(fileErrorText(record.path(), "cannot drop the entries of the deleted packets", rc));
  }
}

void Run::writeTotals(bool packetsTossed) {
  const RunTotals& t = s_.totals;
  if (s_.importMode) {
    if (std::string line = s_.conferenceCountLine(); !line.empty()) note(line);
    if (packetsTossed) {
      deleteHubPackets();
      forgetDeletedPackets();
    }
    note("Total imported: " + std::to_string(t.totalImported) + ", Dupes: " +
         std::to_string(t.duplicates) + ", Bad: " + std::to_string(t.bad));
  } else {
    note("Total exported: " + std::to_string(t.exported));
  }
}

void Run::saveDupeRing() {
  // A ring that took no keys leaves the file, and every hub's keys in it, as it was.
  if (!s_.settings.dupeCheck || !s_.dupes.takesKeys()) return;
  s_.screen.showStatus("Saving Dupe Data");
  DosCode rc = saveDupes(s_.dos, dupesFileName, s_.dupes, [this] { s_.screen.spinner(); });
  if (!isOk(rc)) abortOn(rc, std::string(dupesFileName), "cannot save the duplicate keys");
}

void Run::openLog() {
  if (DosCode rc = s_.log.open(logFileName); !isOk(rc)) {
    abortOn(rc, std::string(logFileName), "cannot open the log");
  }
  note("QTOSS started");
}

// LOCKWAIT as the run will read it, without a word: from QTOSS.CFG, then the
// hub's file. A file that is missing or unreadable here is reported by the
// reading proper, once the lock is held.
std::int32_t Run::lockWaitSeconds(std::string_view bbsId) {
  TosserSettings settings;
  ConferenceTable conferences;
  SettingsTarget target{settings, conferences, nullptr, {}, {}};
  for (std::string_view file : {std::string_view("QTOSS"), bbsId}) {
    (void)readSettingsFile(s_.dos, file, target);
  }
  return settings.lockWaitSeconds;
}

// Taken before anything else, the log included: a run that waits writes
// nothing into the lines of the run it waits for, and everything a run reads
// (DUPES.DAT, <bbsid>.CFG) is read after the run before it has written it.
void Run::takeRunLock(std::string_view bbsId) {
  DosCode rc = s_.runLock.acquire(runLockFileName, 0);
  std::int32_t wait = 0;
  if (rc == DosCode::LockViolation) {
    wait = lockWaitSeconds(bbsId);
    if (wait > 0) {
      s_.screen.drawStatusScreen();
      s_.screen.showStatus("Waiting for another qtoss run to finish");
      rc = s_.runLock.acquire(runLockFileName, wait);
    }
  }
  if (isOk(rc)) return;
  openLog();
  if (rc != DosCode::LockViolation) {
    abortOn(rc, std::string(runLockFileName), "cannot take the run lock");
  }
  throw RunAborted(rc,
                   "Another qtoss run holds " + std::string(runLockFileName) + "; gave up after " +
                       std::to_string(wait) + (wait == 1 ? " second" : " seconds"),
                   runLockedExitCode);
}

void Run::execute(const std::vector<std::string>& args) {
  takeRunLock(upperBbsId(args.front()));
  openLog();
  s_.screen.drawStatusScreen();
  loadRemoteAccess();

  readSettings("QTOSS");
  loadDupeRing();

  s_.importMode = args.size() > 1;
  s_.bbsId = upperBbsId(args.front());
  readSettings(s_.bbsId);
  if (s_.settings.dupeCheck && !s_.dupes.takesKeys()) {
    note("MAXDUPES is " + std::to_string(s_.dupes.limit()) + ": this run adds no keys to " +
         std::string(dupesFileName) + " and removes none");
  }
  DosCode rc = readConferenceNames(s_.dos, s_.bbsId, s_.conferenceNames,
                                   [this](const std::string& t) { note(s_.bbsId + ".CNF: " + t); });
  if (!isOk(rc)) abortOnConfig(s_.dos, rc, s_.bbsId + ".CNF", "cannot read the conference names");
  prepareWorkDirectory();

  bool packetsTossed = false;
  if (s_.importMode) {
    note("Processing " + s_.bbsId + " for import");
    packetsTossed = s_.settings.encryptOn ? pipeline_.decryptRun(s_) : pipeline_.importRun(s_);
  } else {
    pipeline_.exportRun(s_);
  }
  if (s_.settings.badMode == BadMode::Keep) pipeline_.retossBadMessages(s_);
  if (!s_.settings.importFiles.empty()) pipeline_.importTextFiles(s_);

  removeWorkDirectory();
  writeTotals(packetsTossed);
  saveDupeRing();
  s_.log.emptyLine();
  s_.log.close();
}

}  // namespace

RunOutcome runTosser(const std::vector<std::string>& args, DosServices& dos,
                     RunPipeline& pipeline, Console* console, std::ostream& out) {
  if (!args.empty() && args.front() == "--help") {
    out << helpText;
    return {};
  }
  if (!args.empty() && args.front() == "--version") {
    out << "qtoss " << QTOSS_VERSION << "\n";
    return {};
  }

  if (std::string dir = dos.getEnv("QTOSS"); !dir.empty()) {
    if (DosCode rc = dos.setCurrentDir(dir); !isOk(rc)) {
      abortOn(rc, dir, "cannot change to the QTOSS directory");
    }
  }
  if (args.empty()) {
    out << usageLine << "\n";
    return {};
  }

  RunState state(dos, console);
  Run run(state, pipeline);
  try {
    run.execute(args);
  } catch (RunAborted& stop) {
    // Leave the reason in the log too when it is still writable, then let the
    // stop reach the program.
    if (state.log.isOpen()) {
      try {
        state.log.logLine("Run stopped: " + std::string(stop.what()));
        stop.setLogged();
        if (std::string left = state.work.remove(); !left.empty()) state.log.logLine(left);
      } catch (const RunAborted&) {
      }
    }
    throw;
  }
  return state.outcome;
}

int qtossProgram(const std::vector<std::string>& args, DosServices& dos, RunPipeline& pipeline,
                 Console* console, std::ostream& out, std::ostream& err) {
  try {
    const RunOutcome outcome = runTosser(args, dos, pipeline, console, out);
    if (outcome.exitCode() != 0) err << standardErrorLine(outcome.reason(), true) << "\n";
    return outcome.exitCode();
  } catch (const RunAborted& stop) {
    err << standardErrorLine(stop.what(), stop.logged()) << "\n";
    return stop.exitCode();
  } catch (const std::bad_alloc&) {
    err << standardErrorLine("out of memory", false) << "\n";
    return codeValue(DosCode::NoMemory);
  }
}

}  // namespace qtoss
