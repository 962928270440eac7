/*
 * Turns the command line into one import, one export or one configuration check. Control goes from
 * qtossProgram to runTosser, which answers help, version and usage, changes to the QTOSS directory
 * and then builds a RunState for Run or Check. Run works in a fixed order: lock, log, settings,
 * work directory, pipeline, totals, duplicate keys; a file it needs and cannot use throws
 * RunAborted. Check walks the same configuration over a read-only DOS layer and collects findings
 * instead of throwing.
 */
#include "tosser/driver.h"

#include <new>
#include <set>

#include "msgbase/shared_file.h"
#include "platform/ascii_text.h"
#include "platform/dos_path.h"
#include "platform/read_only_dos.h"
#include "tosser/hub_check.h"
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
    "  --check BBSID  read the configuration as a run would and report every\n"
    "             path, base and archiver, changing nothing; exit 0 when a\n"
    "             run would work, 103 otherwise\n"
    "  --help     this text\n"
    "  --version  the version\n";

// Run and Check both take the ID through here, so they agree on the file names: "abcdefghij"
// becomes "ABCDEFGH" and the run looks for ABCDEFGH.CFG.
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

// One import or export run. It owns neither the state nor the pipeline; the state belongs to
// runTosser, whose catch block still needs it after execute has thrown.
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

// Has to run before the first readSettings, which passes the area table on only once raLoaded is
// set. An empty RA variable is no error and leaves raLoaded as it was; with a set one, a failed
// load stops the run.
void Run::loadRemoteAccess() {
  std::string ra = s_.dos.getEnv("RA");
  if (ra.empty()) return;
  if (ra.back() != '\\' && ra.back() != '/') ra.push_back('\\');
  s_.raDirectory = ra;
  RaLoadResult r = loadRaAreas(s_.dos, ra, s_.raAreas);
  if (!isOk(r.code)) abortOn(r.code, r.file, "cannot read the RemoteAccess file");
  s_.raLoaded = true;
}

// Called twice, for QTOSS.CFG and then for the hub's file, with the same settings and conference
// table, so the hub's lines are applied on top of the shared ones. A new limit reaches the ring at
// once through the callback, which is why loadDupeRing's place between the two calls matters.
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
  // At this point only QTOSS.CFG has been read, so its DUPECHECK decides about loading; the hub's
  // value is seen by saveDupeRing.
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
  // From here on the setting names the run's own directory and no longer the configured one, so
  // the pipeline's steps work there without knowing the difference.
  s_.settings.workPath = s_.work.path();
}

void Run::removeWorkDirectory() {
  if (std::string left = s_.work.remove(); !left.empty()) note(left);
}

// Reached from writeTotals once the pipeline has said that packets were tossed. With a list in
// tossedPackets only those packets go, each compared again with its stamp; without a list the
// BBSID.Q* files in QWKPATH go.
void Run::deleteHubPackets() {
  const std::string prefix = s_.settings.qwkPath;
  if (s_.tossedPackets) {
    for (const PacketStamp& tossed : *s_.tossedPackets) {
      FindState now;
      // Size and time must still match what was tossed. A packet that arrived under the same name
      // during the run has not been read, and deleting it would lose its mail.
      const bool same =
          isOk(s_.dos.findFirst(prefix + tossed.name, attr::archive, now)) &&
          tossed.samePacket({tossed.name, now.current.size, now.current.dosTime});
      if (same) {
        (void)s_.dos.remove(prefix + tossed.name);
      } else {
        note(prefix + tossed.name + " changed after it was tossed; left for the next run");
      }
    }
    // An empty list ends here too and deletes nothing; falling through to the wildcard would also
    // take packets that are not on the list.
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
    // True keeps an entry: the packet is there and its size and time are those recorded. A missing
    // packet, or a new one under the old name, drops it.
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
      // The deletion comes first because forgetDeletedPackets looks into the directory to see
      // which packets are left.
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
  // The log is still open at this point, so the reason for a failed save reaches it by way of
  // runTosser.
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
  // No area table and no callbacks: this early reading must neither log nor set the limit of the
  // real ring, and its settings and conferences are thrown away on return.
  SettingsTarget target{settings, conferences, nullptr, {}, {}};
  // The later file wins, as in the run itself: LOCKWAIT=1 in QTOSS.CFG and LOCKWAIT=5 in the hub's
  // file give 5.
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
    // With LOCKWAIT=0 there is no second try; rc is still LockViolation and the run stops with
    // "gave up after 0 seconds".
    if (wait > 0) {
      s_.screen.drawStatusScreen();
      s_.screen.showStatus("Waiting for another qtoss run to finish");
      rc = s_.runLock.acquire(runLockFileName, wait);
    }
  }
  if (isOk(rc)) return;
  // Only a failure opens the log here, and both ways on from this line throw, so execute does not
  // open it a second time. Without it runTosser would have no log for the reason.
  openLog();
  if (rc != DosCode::LockViolation) {
    abortOn(rc, std::string(runLockFileName), "cannot take the run lock");
  }
  // The exit code is given explicitly, so that a caller can tell a busy lock (102) from a stop
  // that ends with its DOS code.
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
  // The ring is loaded under the limit of QTOSS.CFG. With five keys in the file and MAXDUPES=3 it
  // holds three, even when the hub's file then lowers the limit to 2.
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
  // Comes after the hub's file, which may name another WORKPATH, and before the pipeline, which
  // needs the directory.
  prepareWorkDirectory();

  bool packetsTossed = false;
  if (s_.importMode) {
    note("Processing " + s_.bbsId + " for import");
    // Both calls return whether the packets are done with; false leaves them in QWKPATH, as
    // writeTotals then deletes nothing.
    packetsTossed = s_.settings.encryptOn ? pipeline_.decryptRun(s_) : pipeline_.importRun(s_);
  } else {
    pipeline_.exportRun(s_);
  }
  // This step follows exports as well as imports, and only with BAD=KEEP; AUTO and IGNORE skip it.
  if (s_.settings.badMode == BadMode::Keep) pipeline_.retossBadMessages(s_);
  if (!s_.settings.importFiles.empty()) pipeline_.importTextFiles(s_);

  removeWorkDirectory();
  writeTotals(packetsTossed);
  saveDupeRing();
  s_.log.emptyLine();
  s_.log.close();
}


// ------------------------------------------------------------ --check

bool isDirectory(DosServices& dos, std::string path) {
  while (path.size() > 1 && dospath::endsWithSeparator(path)) path.pop_back();
  std::uint8_t a = 0;
  return isOk(dos.fileAttributes(path, a)) && (a & attr::directory) != 0;
}

// True for a file as well as a directory. Trailing separators are dropped first, so "/bbs/hold/"
// finds a file named /bbs/hold; a lone "/" is left alone, as the loop stops at one character.
bool exists(DosServices& dos, std::string path) {
  while (path.size() > 1 && dospath::endsWithSeparator(path)) path.pop_back();
  std::uint8_t a = 0;
  return isOk(dos.fileAttributes(path, a));
}

// Reads the configuration as Run::execute does, over dos (which changes
// nothing), telling report what it finds.
class Check {
 public:
  Check(RunState& state, RunPipeline& pipeline, HubCheck& report)
      : s_(state), pipeline_(pipeline), report_(report) {}

  void execute(const std::string& bbsId);

 private:
  bool readSettings(std::string_view file);
  void stateFile(std::string_view name);
  void paths();
  void badMode();

  RunState& s_;
  RunPipeline& pipeline_;
  HubCheck& report_;
};

// Returns whether the file was read, where Run would throw, so that execute can go on and report
// more than the first fault.
bool Check::readSettings(std::string_view file) {
  const std::string name = std::string(file) + ".CFG";
  SettingsTarget target{s_.settings, s_.conferences, s_.raLoaded ? &s_.raAreas : nullptr,
                        [&](const std::string& t) { report_.note(name + ": " + t); },
                        [this](std::int32_t limit) { s_.dupes.setLimit(limit); }};
  const DosCode rc = readSettingsFile(s_.dos, file, target);
  if (rc == DosCode::FileNotFound) {
    report_.problem(codeText(name + " not found in " + s_.dos.currentDir(), rc));
  } else if (!isOk(rc)) {
    report_.problem(fileErrorText(name, "cannot read the configuration", rc));
  } else {
    report_.ok(name + " read");
  }
  return isOk(rc);
}

// The run's own files: missing is fine (a run makes them), a link is not.
void Check::stateFile(std::string_view name) {
  std::unique_ptr<DosFile> f;
  const DosCode rc = s_.dos.open(name, OpenMode{Access::Read, Share::DenyNone, true}, f);
  if (rc == DosCode::FileNotFound) {
    report_.ok(std::string(name) + " not there yet; a run makes it");
  } else if (!isOk(rc)) {
    report_.problem(fileErrorText(name, "cannot be opened", rc));
  } else {
    report_.ok(std::string(name) + " can be opened");
  }
}

void Check::paths() {
  const TosserSettings& set = s_.settings;
  if (isDirectory(s_.dos, set.qwkPath.empty() ? "." : set.qwkPath)) {
    std::size_t packets = 0;
    FindState found;
    if (isOk(s_.dos.findFirst(set.qwkPath + s_.bbsId + ".Q*", attr::archive, found))) {
      // findFirst already holds the first match, so it is counted before findNext is asked. No
      // match leaves the count at 0, which is reported but is no problem.
      do ++packets;
      while (isOk(s_.dos.findNext(found)));
    }
    report_.ok("QWKPATH " + set.qwkPath + " exists; " + std::to_string(packets) + " packet" +
               (packets == 1 ? "" : "s") + " " + s_.bbsId + ".Q* in it");
  } else {
    report_.problem("QWKPATH " + set.qwkPath + " is not a directory; an import stops");
  }
  if (set.repPath.empty() || isDirectory(s_.dos, set.repPath)) {
    report_.ok("REPPATH " + (set.repPath.empty() ? "(the configuration directory)" : set.repPath) +
               " exists");
  } else {
    report_.problem("REPPATH " + set.repPath + " is not a directory; an export cannot write " +
                    s_.bbsId + ".REP");
  }
  if (set.workPath.empty()) {
    report_.ok("WORKPATH empty: each run works in a directory of its own in TMPDIR, TMP, TEMP "
               "or /tmp");
  } else if (isDirectory(s_.dos, set.workPath)) {
    report_.ok("WORKPATH " + set.workPath + " exists");
  } else if (exists(s_.dos, set.workPath)) {
    report_.problem("WORKPATH " + set.workPath + " is not a directory; a run stops");
  } else {
    report_.note("WORKPATH " + set.workPath + " does not exist; a run creates it");
  }
}

void Check::badMode() {
  const TosserSettings& set = s_.settings;
  switch (set.badMode) {
    case BadMode::Ignore:
      report_.note("BAD=IGNORE: mail of conferences without a base is dropped");
      break;
    case BadMode::Keep:
      report_.ok("BAD=KEEP: mail of conferences without a base goes to KEEPBAD " +
                 (set.badBaseId.empty() ? std::string("(none)") : set.badBaseId));
      break;
    case BadMode::Auto:
      report_.ok("BAD=AUTO: conferences without a base get a JAM area in " + set.autoJamPath +
                 (isDirectory(s_.dos, set.autoJamPath) ? "" : " (not there yet; a run creates it)"));
      break;
  }
  if (set.badMode != BadMode::Auto && set.badBaseId.empty()) {
    report_.note("no KEEPBAD base: mail of a conference without a base of its own is kept back");
  }
}

void Check::execute(const std::string& bbsId) {
  report_.ok("configuration directory " + s_.dos.currentDir());
  if (std::string ra = s_.dos.getEnv("RA"); !ra.empty()) {
    if (ra.back() != '\\' && ra.back() != '/') ra.push_back('\\');
    RaLoadResult r = loadRaAreas(s_.dos, ra, s_.raAreas);
    // A failure is recorded and the check goes on; raLoaded then stays unset and readSettings
    // works without the area table.
    if (isOk(r.code)) {
      s_.raLoaded = true;
      report_.ok("RemoteAccess tables read from " + ra);
    } else {
      report_.problem(fileErrorText(r.file, "cannot read the RemoteAccess file", r.code));
    }
  }
  const bool shared = readSettings("QTOSS");
  s_.bbsId = bbsId;
  const bool hub = readSettings(bbsId);
  const DosCode rc = readConferenceNames(s_.dos, bbsId, s_.conferenceNames,
                                         [&](const std::string& t) {
                                           report_.note(bbsId + ".CNF: " + t);
                                         });
  if (rc == DosCode::FileNotFound) {
    report_.problem(codeText(bbsId + ".CNF not found in " + s_.dos.currentDir(), rc));
  } else if (!isOk(rc)) {
    report_.problem(fileErrorText(bbsId + ".CNF", "cannot read the conference names", rc));
  } else {
    report_.ok(bbsId + ".CNF read: " + std::to_string(s_.conferenceNames.entries().size()) +
               " conference names");
  }
  for (std::string_view name : {logFileName, dupesFileName, runLockFileName}) stateFile(name);
  if (!shared || !hub) return;  // nothing more is known without them
  paths();
  badMode();
  // The pipeline gets the same report, so a problem it finds also counts for the exit code.
  pipeline_.checkRun(s_, report_);
}

// `qtoss --check BBSID`: nothing is written, created or locked, and no log
// line is made; the report goes to out.
int checkHub(const std::string& arg, DosServices& dos, RunPipeline& pipeline, std::ostream& out) {
  const std::string bbsId = upperBbsId(arg);
  ReadOnlyDos readOnly(dos);
  RunState state(readOnly, nullptr);
  HubCheck report(out);
  Check(state, pipeline, report).execute(bbsId);
  if (report.problems() == 0) {
    out << "qtoss --check " << bbsId << ": a run would work\n";
    return 0;
  }
  out << "qtoss --check " << bbsId << ": " << report.problems()
      << (report.problems() == 1 ? " problem" : " problems") << "\n";
  return checkFailedExitCode;
}

}  // namespace

// Help and version are answered before the QTOSS directory is tried, so they work even when that
// directory is bad; the usage line and --check come after it.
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

  // The log, the lock and DUPES.DAT are opened by bare names, so the directory has to be changed
  // before a run or a check starts. A failure throws outside the try block below and so is not
  // logged.
  if (std::string dir = dos.getEnv("QTOSS"); !dir.empty()) {
    if (DosCode rc = dos.setCurrentDir(dir); !isOk(rc)) {
      abortOn(rc, dir, "cannot change to the QTOSS directory");
    }
  }
  if (args.empty()) {
    out << usageLine << "\n";
    return {};
  }
  if (args.front() == "--check") {
    if (args.size() != 2) {
      out << "Usage: qtoss --check BBSID\n";
      RunOutcome misuse;
      misuse.checkFailed(true, "--check needs the hub's BBS ID and nothing else");
      return misuse;
    }
    RunOutcome outcome;
    outcome.checkFailed(checkHub(args[1], dos, pipeline, out) != 0);
    return outcome;
  }

  // Declared outside the try block, so the log and the work directory can still be reached after a
  // stop. The run lock it holds is let go when this function ends.
  RunState state(dos, console);
  Run run(state, pipeline);
  try {
    run.execute(args);
  } catch (RunAborted& stop) {
    // Leave the reason in the log too when it is still writable, then let the
    // stop reach the program.
    if (state.log.isOpen()) {
      // A failing log must not hide the first reason, so a second RunAborted is dropped here.
      try {
        state.log.logLine("Run stopped: " + std::string(stop.what()));
        // Set only once the line has been written, as the text on standard error then points to
        // the log.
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
    if (outcome.exitCode() != 0) {
      err << standardErrorLine(outcome.reason(), outcome.logged()) << "\n";
    }
    return outcome.exitCode();
  } catch (const RunAborted& stop) {
    err << standardErrorLine(stop.what(), stop.logged()) << "\n";
    return stop.exitCode();
  } catch (const std::bad_alloc&) {
    // The catch block in runTosser takes RunAborted alone, so this reason is not in the log and
    // the line must not point there.
    err << standardErrorLine("out of memory", false) << "\n";
    return codeValue(DosCode::NoMemory);
  }
}

}  // namespace qtoss
