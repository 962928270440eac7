/*
 * Runs the driver over an in-memory DOS with a pipeline that tosses nothing and only notes which
 * steps were called. The fixture lays out a small configuration in /bbs; a test changes files or
 * environment, may hook into a step to inspect or alter the RunState, and then compares the log,
 * the calls and the files left behind. The tests go through runTosser, except the last, which uses
 * qtossProgram to see exit codes and the line on standard error.
 */
#include "tosser/driver.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/forwarding_dos.h"
#include "platform/memory_dos.h"
#include "tosser/error_text.h"
#include "tosser/run_aborted.h"
#include "tosser/run_lock.h"

namespace qtoss {
namespace {

// Records which steps the driver called and lets a test act inside them.
class RecordingPipeline final : public RunPipeline {
 public:
  std::vector<std::string> calls;
  // What importRun and decryptRun return: true lets the driver delete the hub's packets, so the
  // default keeps them.
  bool tossed = false;
  // Called inside each step, so a run with several steps calls it several times. It may throw
  // RunAborted to stop the run from within a step.
  std::function<void(RunState&)> during;

  bool importRun(RunState& s) override { return step("import", s); }
  bool decryptRun(RunState& s) override { return step("decrypt", s); }
  void exportRun(RunState& s) override { step("export", s); }
  void retossBadMessages(RunState& s) override { step("retoss", s); }
  void importTextFiles(RunState& s) override { step("textfiles", s); }

 private:
  // The name is recorded before the hook runs, so a step shows in calls even when its hook throws.
  // The void steps drop the result.
  bool step(const std::string& name, RunState& s) {
    calls.push_back(name);
    if (during) during(s);
    return tossed;
  }
};

bool exists(DosServices& dos, std::string_view path) {
  std::uint8_t a = 0;
  return isOk(dos.fileAttributes(path, a));
}

// One DUPES.DAT record. Several of them joined serve both as the file a run loads and as the
// contents expected after it.
std::string key(std::uint16_t conf, std::uint32_t crc) {
  Bytes b;
  ByteWriter w(b);
  encode(DupeKey{conf, crc}, w);
  return asText(b);
}

class DriverTest : public ::testing::Test {
 protected:
  MemoryDos dos;
  RecordingPipeline pipeline;
  std::ostringstream out;

  void SetUp() override {
    // Log lines are stamped 05/06/24 07:08, month first. The stamp stays the same even after a run
    // has slept 60 seconds, so tests can compare the log as one string.
    dos.setNow({2024, 5, 6, 7, 8, 0, 0});
    (void)dos.makeDir("/bbs");
    (void)dos.makeDir("/tmp");
    dos.setEnv("QTOSS", "/bbs");
    dos.putFile("/bbs/QTOSS.CFG", "NAME=Sysop\r\nQWKPATH=/bbs/qwk/\r\nWORKPATH=\r\n");
    dos.putFile("/bbs/HUB.CFG", "10=JC:\\MSGS\\TEN,1\r\n");
    dos.putFile("/bbs/HUB.CNF", "1\r\n10 General\r\n");
  }
  int run(const std::vector<std::string>& args) {
    return runTosser(args, dos, pipeline, nullptr, out).exitCode();
  }
  // Returns Ok when nothing was thrown, so a run that goes through fails a test that expects
  // another code. message is filled only on a stop.
  DosCode runStopped(const std::vector<std::string>& args, std::string* message = nullptr) {
    try {
      run(args);
    } catch (const RunAborted& stop) {
      if (message) *message = stop.what();
      return stop.code();
    }
    return DosCode::Ok;
  }
  std::string log() { return dos.fileText("/bbs/QTOSS.LOG"); }
};

TEST_F(DriverTest, NoParameterShowsUsageAndTouchesNothing) {
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(out.str(), "Command format: QTOSS bbsid [/I]\n");
  EXPECT_FALSE(exists(dos, "/bbs/QTOSS.LOG"));
  EXPECT_TRUE(pipeline.calls.empty());
}

TEST_F(DriverTest, HelpAndVersion) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out.str().find("Usage: qtoss BBSID [/I]"), std::string::npos);
  out.str("");
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out.str(), std::string("qtoss ") + QTOSS_VERSION + "\n");
  EXPECT_FALSE(exists(dos, "/bbs/QTOSS.LOG"));
}

TEST_F(DriverTest, ExportRunWithNothingToDo) {
  EXPECT_EQ(run({"hub"}), 0);
  EXPECT_EQ(pipeline.calls, std::vector<std::string>{"export"});
  EXPECT_EQ(log(), "05/06/24 07:08 QTOSS started\r\n05/06/24 07:08 Total exported: 0\r\n\r\n");
  EXPECT_EQ(dos.fileText("/bbs/DUPES.DAT"), "");
}

TEST_F(DriverTest, ImportRunLogsItsTotals) {
  pipeline.during = [](RunState& s) {
    EXPECT_EQ(s.bbsId, "HUB");
    EXPECT_TRUE(s.importMode);
    EXPECT_EQ(s.conferences.conferenceBaseId(10), "JC:\\MSGS\\TEN");
    EXPECT_EQ(s.settings.sysopName, "Sysop");
    // 7 and 10 are a conference's count and number: HUB.CNF names 10 General, which gives the line
    // "Imported 7 from General". The first three values come out as imported, dupes and bad.
    s.totals = RunTotals{1234, 5, 6, 0, 7, 10};
  };
  EXPECT_EQ(run({"hub", "/X"}), 0);
  EXPECT_EQ(pipeline.calls, std::vector<std::string>{"import"});
  EXPECT_EQ(log(),
            "05/06/24 07:08 QTOSS started\r\n"
            "05/06/24 07:08 Processing HUB for import\r\n"
            "05/06/24 07:08 Imported 7 from General\r\n"
            "05/06/24 07:08 Total imported: 1234, Dupes: 5, Bad: 6\r\n\r\n");
}

TEST_F(DriverTest, StepsFollowTheSettings) {
  // The cases cover three choices: ENCRYPT replaces import with decrypt, BAD=KEEP adds the retoss
  // in either direction while AUTO does not, and IMPORT adds the text files last.
  struct Case {
    std::string hubCfg;
    std::vector<std::string> args;
    std::vector<std::string> calls;
  } cases[] = {
      {"ENCRYPT=YES,/bbs/enc/,*.QWE\r\n", {"HUB", "/I"}, {"decrypt"}},
      {"BAD=KEEP,\r\nIMPORT=NEWS.TXT\r\n", {"HUB", "/I"}, {"import", "retoss", "textfiles"}},
      {"BAD=KEEP,\r\n", {"HUB"}, {"export", "retoss"}},
      {"BAD=AUTO,/m/\r\nIMPORT=A.TXT\r\n", {"HUB"}, {"export", "textfiles"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hubCfg);
    dos.putFile("/bbs/HUB.CFG", c.hubCfg);
    pipeline.calls.clear();
    EXPECT_EQ(run(c.args), 0);
    EXPECT_EQ(pipeline.calls, c.calls);
  }
}

TEST_F(DriverTest, LongBbsIdIsUpperCasedAndCut) {
  dos.putFile("/bbs/ABCDEFGH.CFG", "");
  dos.putFile("/bbs/ABCDEFGH.CNF", "0\r\n");
  EXPECT_EQ(run({"abcdefghij", "/I"}), 0);
  EXPECT_NE(log().find("Processing ABCDEFGH for import"), std::string::npos);
}

TEST_F(DriverTest, MissingFilesStopWithTheirCode) {
  // The order of the cases matters, as removed files are not put back. A run reads QTOSS.CFG,
  // HUB.CFG and HUB.CNF in that order, so by going backwards each case removes the file that is
  // then missed first.
  struct Case {
    std::string remove;
    std::string_view named;
  } cases[] = {{"/bbs/HUB.CNF", "HUB.CNF"}, {"/bbs/HUB.CFG", "HUB.CFG"}, {"/bbs/QTOSS.CFG", "QTOSS.CFG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remove);
    (void)dos.remove(c.remove);
    std::string message;
    EXPECT_EQ(runStopped({"hub"}, &message), DosCode::FileNotFound);
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_NE(log().find("Run stopped: "), std::string::npos);
    EXPECT_TRUE(pipeline.calls.empty());
  }
  dos.setEnv("QTOSS", "/nowhere");
  EXPECT_NE(runStopped({"hub"}), DosCode::Ok);
}

TEST_F(DriverTest, PacketsAreDeletedOnlyWhenTossed) {
  (void)dos.makeDir("/bbs/qwk");
  dos.putFile("/bbs/qwk/HUB.QWK", "packet");
  dos.putFile("/bbs/qwk/HUB.Q01", "packet");
  dos.putFile("/bbs/qwk/OTHER.QWK", "packet");
  // tossed is still false here, so the packets must survive; the second run turns it on. The
  // recording pipeline gives no list of tossed packets, so the driver deletes by HUB.Q*, which
  // spares OTHER.QWK.
  EXPECT_EQ(run({"HUB", "/I"}), 0);
  EXPECT_TRUE(exists(dos, "/bbs/qwk/HUB.QWK"));
  pipeline.tossed = true;
  EXPECT_EQ(run({"HUB", "/I"}), 0);
  EXPECT_FALSE(exists(dos, "/bbs/qwk/HUB.QWK"));
  EXPECT_FALSE(exists(dos, "/bbs/qwk/HUB.Q01"));
  EXPECT_TRUE(exists(dos, "/bbs/qwk/OTHER.QWK"));
}

TEST_F(DriverTest, DupeRingIsLoadedUnderTheGlobalLimitAndSaved) {
  std::string five;
  // Keys 1 to 5 under MAXDUPES=3 leave 3, 4 and 5 in the ring. The hub's limit of 2 is set
  // afterwards and does not shrink it at once; after 99 is added the saved file holds the newest
  // two, 5 and 99.
  for (std::uint32_t crc = 1; crc <= 5; ++crc) five += key(1, crc);
  dos.putFile("/bbs/DUPES.DAT", five);
  dos.putFile("/bbs/QTOSS.CFG", "MAXDUPES=3\r\n");
  dos.putFile("/bbs/HUB.CFG", "MAXDUPES=2\r\n");
  pipeline.during = [](RunState& s) {
    EXPECT_EQ(s.dupes.size(), 3u);  // the hub's limit was not in force while loading
    EXPECT_TRUE(s.dupes.containsDupe(3));
    EXPECT_FALSE(s.dupes.containsDupe(2));
    EXPECT_EQ(s.dupes.limit(), 2);
    s.dupes.addDupeKey(9, 99);
  };
  EXPECT_EQ(run({"HUB", "/I"}), 0);
  EXPECT_EQ(dos.fileText("/bbs/DUPES.DAT"), key(1, 5) + key(9, 99));
}

TEST_F(DriverTest, DupeCheckOffNeitherReadsNorWritesTheRing) {
  dos.putFile("/bbs/DUPES.DAT", key(1, 7));
  dos.putFile("/bbs/QTOSS.CFG", "DUPECHECK=NO\r\n");
  pipeline.during = [](RunState& s) {
    EXPECT_EQ(s.dupes.size(), 0u);
    // Added to a ring that is switched off: the run must not write this key, so the file keeps its
    // one record.
    s.dupes.addDupeKey(2, 8);
  };
  EXPECT_EQ(run({"HUB", "/I"}), 0);
  EXPECT_EQ(dos.fileText("/bbs/DUPES.DAT"), key(1, 7));
  // Only the global file decides whether the ring is loaded.
  dos.putFile("/bbs/QTOSS.CFG", "DUPECHECK=YES\r\n");
  // The hub's NO is read after the ring was loaded, so the key is there during the run, but it
  // keeps saveDupeRing from writing.
  dos.putFile("/bbs/HUB.CFG", "DUPECHECK=NO\r\n");
  pipeline.during = [](RunState& s) { EXPECT_EQ(s.dupes.size(), 1u); };
  EXPECT_EQ(run({"HUB", "/I"}), 0);
  EXPECT_EQ(dos.fileText("/bbs/DUPES.DAT"), key(1, 7));
}

TEST_F(DriverTest, OwnWorkDirectoryWhenNoneIsConfigured) {
  dos.setEnv("TMPDIR", "/tmp");
  dos.putFile("/bbs/keep.txt", "sysop's file");
  std::string work;
  pipeline.during = [&](RunState& s) {
    work = s.settings.workPath;
    dos.putFile(work + "MESSAGES.DAT", "unpacked");
  };
  EXPECT_EQ(run({"HUB", "/I"}), 0);
  ASSERT_FALSE(work.empty());
  EXPECT_EQ(work.rfind("/tmp/qtoss-", 0), 0u) << work;
  EXPECT_FALSE(exists(dos, work + "MESSAGES.DAT"));
  EXPECT_FALSE(exists(dos, work.substr(0, work.size() - 1)));
  EXPECT_EQ(dos.fileText("/bbs/keep.txt"), "sysop's file");
  EXPECT_TRUE(exists(dos, "/bbs/QTOSS.CFG"));
}

// WORKPATH may name any directory, even one the system keeps its own files
// in: the run works in a directory of its own inside it and removes only that.
TEST_F(DriverTest, AnyWorkPathKeepsWhatIsInIt) {
  dos.putFile("/bbs/qwk/OTHER.QWK", "another hub's packet");
  dos.putFile("/bbs/rep/HUB.REP", "replies");
  // The paths differ in the closing separator, in case and in a "." part; the last does not exist
  // yet and has to be created.
  for (std::string_view workPath :
       {"/bbs/", "/bbs", "/BBS/QWK/", "/bbs/rep/./", "/bbs/work/hub/"}) {
    SCOPED_TRACE(workPath);
    dos.putFile("/bbs/HUB.CFG", "REPPATH=/bbs/rep/\r\nWORKPATH=" + std::string(workPath) + "\r\n");
    std::string work;
    pipeline.during = [&](RunState& s) {
      work = s.settings.workPath;
      dos.putFile(work + "MESSAGES.DAT", "unpacked");
    };
    EXPECT_EQ(run({"HUB", "/I"}), 0);
    EXPECT_NE(work.find("qtoss-"), std::string::npos) << work;
    EXPECT_FALSE(exists(dos, work.substr(0, work.size() - 1)));
    EXPECT_EQ(dos.fileText("/bbs/qwk/OTHER.QWK"), "another hub's packet");
    EXPECT_EQ(dos.fileText("/bbs/rep/HUB.REP"), "replies");
    EXPECT_TRUE(exists(dos, "/bbs/HUB.CNF"));
  }
  // A WORKPATH the run had to create stays; only the directory made inside it is removed.
  EXPECT_TRUE(dos.isDirectory("/bbs/work/hub"));
  EXPECT_TRUE(dos.list("/bbs/work/hub").empty());
}

TEST_F(DriverTest, WorkDirectoryGoesAlsoWhenTheRunStopsAndLeftoversAreLogged) {
  std::string work;
  pipeline.during = [&](RunState& s) {
    work = s.settings.workPath;
    dos.putFile(work + "MESSAGES.DAT", "unpacked");
    // A stop from within a step skips removeWorkDirectory in execute, so this covers the removal
    // in runTosser's catch block.
    throw RunAborted(DosCode::FileNotFound, "HUB.QWK: cannot read MESSAGES.DAT");
  };
  EXPECT_EQ(runStopped({"HUB", "/I"}), DosCode::FileNotFound);
  EXPECT_FALSE(exists(dos, work.substr(0, work.size() - 1)));

  pipeline.during = [&](RunState& s) {
    work = s.settings.workPath;
    (void)dos.makeDir(work + "MEMBERS");
  };
  // The subdirectory MEMBERS is not removed, so the work directory stays with it. That is logged
  // and still gives exit code 0.
  EXPECT_EQ(run({"HUB", "/I"}), 0);
  EXPECT_TRUE(dos.isDirectory(work + "MEMBERS"));
  EXPECT_NE(
      log().find(" Left the work directory " + work + " in place: it still holds MEMBERS\r\n"),
      std::string::npos)
      << log();
}

TEST_F(DriverTest, WorkPathThatCannotBeMadeStopsBeforeAnythingIsTouched) {
  dos.putFile("/bbs/HOLD", "a file");
  // WORKPATH names a plain file, so no directory can be made inside it. Both settings files are
  // read by then, but no pipeline step has run.
  dos.putFile("/bbs/HUB.CFG", "WORKPATH=/bbs/HOLD/\r\n");
  std::string message;
  EXPECT_EQ(runStopped({"HUB", "/I"}, &message), DosCode::PathNotFound);
  EXPECT_NE(message.find("WORKPATH /bbs/HOLD/"), std::string::npos) << message;
  EXPECT_NE(log().find("Run stopped: WORKPATH /bbs/HOLD/"), std::string::npos) << log();
  EXPECT_TRUE(pipeline.calls.empty());
  EXPECT_EQ(dos.fileText("/bbs/HOLD"), "a file");
}

// While another run holds QTOSS.LCK a run waits LOCKWAIT seconds (by the
// run's clock), then stops with 102, having read and written nothing else.
TEST_F(DriverTest, SecondRunWaitsForTheRunLockThenGivesUp) {
  dos.putFile("/bbs/DUPES.DAT", key(1, 7));
  RunLock other(dos);
  ASSERT_EQ(other.acquire("/bbs/QTOSS.LCK", 0), DosCode::Ok);
  struct Case {
    const char* name;
    std::string shared, hub;
    // The time the run must sleep: LOCKWAIT in seconds times 1000, where the hub's file overrides
    // QTOSS.CFG, so 1 and then 5 gives 5000. Without a LOCKWAIT line it is 60000.
    std::uint64_t waitMs;
    std::string_view after;
  } cases[] = {
      {"default", "", "", 60000, "60 seconds"},
      {"QTOSS.CFG", "LOCKWAIT=1\r\n", "", 1000, "1 second"},
      {"the hub's file is read last", "LOCKWAIT=1\r\n", "LOCKWAIT=5\r\n", 5000, "5 seconds"},
      {"no wait", "LOCKWAIT=0\r\n", "", 0, "0 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dos.putFile("/bbs/QTOSS.CFG", "NAME=Sysop\r\n" + c.shared);
    dos.putFile("/bbs/HUB.CFG", c.hub + "10=JC:\\MSGS\\TEN,1\r\n");
    (void)dos.remove("/bbs/QTOSS.LOG");
    const std::uint64_t slept = dos.sleptMs();
    const std::string text =
        "Another qtoss run holds QTOSS.LCK; gave up after " + std::string(c.after);
    try {
      run({"HUB", "/I"});
      ADD_FAILURE() << "the run did not stop";
    } catch (const RunAborted& stop) {
      EXPECT_EQ(stop.code(), DosCode::LockViolation);
      EXPECT_EQ(stop.exitCode(), runLockedExitCode);
      EXPECT_EQ(stop.what(), text);
    }
    EXPECT_EQ(dos.sleptMs() - slept, c.waitMs);
    EXPECT_TRUE(pipeline.calls.empty());
    EXPECT_EQ(log(),
              "05/06/24 07:08 QTOSS started\r\n05/06/24 07:08 Run stopped: " + text + "\r\n");
    EXPECT_EQ(dos.fileText("/bbs/DUPES.DAT"), key(1, 7));
    EXPECT_TRUE(dos.list("/tmp").empty());  // no work directory either
  }
}

// Lets go of another run's lock once the run under test has waited a while.
class FirstRunEndsDos : public ForwardingDos {
 public:
  FirstRunEndsDos(DosServices& inner, RunLock& first) : ForwardingDos(inner), first_(first) {}
  void sleepMs(std::uint32_t ms) override {
    ForwardingDos::sleepMs(ms);
    // The sleep goes to the inner DOS first, so its count is right when the lock is let go. With
    // 2000 reached, the next try of the waiting run succeeds.
    if ((waited_ += ms) >= 2000) first_.release();
  }

 private:
  RunLock& first_;
  std::uint64_t waited_ = 0;
};

TEST_F(DriverTest, RunLockIsTakenWhenTheFirstRunEndsAndHeldToTheEnd) {
  RunLock first(dos);
  ASSERT_EQ(first.acquire("/bbs/QTOSS.LCK", 0), DosCode::Ok);
  FirstRunEndsDos waiting(dos, first);
  DosCode duringRun = DosCode::Ok;
  pipeline.during = [&](RunState&) {
    // Tried while the pipeline step is running; LockViolation shows that the run still holds its
    // lock then.
    RunLock third(dos);
    duringRun = third.acquire("/bbs/QTOSS.LCK", 0);
  };
  EXPECT_EQ(runTosser({"HUB", "/I"}, waiting, pipeline, nullptr, out).exitCode(), 0);
  EXPECT_EQ(dos.sleptMs(), 2000u);
  EXPECT_EQ(pipeline.calls, std::vector<std::string>{"import"});
  EXPECT_EQ(duringRun, DosCode::LockViolation);
  EXPECT_EQ(log().rfind("05/06/24 07:08 QTOSS started\r\n", 0), 0u) << log();
  // Let go at the end; the file stays for the next run.
  RunLock next(dos);
  EXPECT_EQ(next.acquire("/bbs/QTOSS.LCK", 0), DosCode::Ok);
}

TEST_F(DriverTest, RemoteAccessAreasResolveNumericReferences) {
  Bytes config(6331, 0);
  putLe16(config, 0x0200);
  config[995] = 4;
  std::copy_n("/hb/", 4, config.begin() + 996);
  Bytes area(224, 0);
  area[4] = 3;
  dos.putFile("/ra/CONFIG.RA", asText(config));
  // Two area records, so reference 2 resolves to a base while reference 3, past the end, gives an
  // empty one.
  dos.putFile("/ra/MESSAGES.RA", asText(area) + asText(area));
  dos.setEnv("RA", "/ra");
  dos.putFile("/bbs/HUB.CFG", "10=2,1\r\n11=3,1\r\n");
  pipeline.during = [](RunState& s) {
    EXPECT_EQ(s.raDirectory, "/ra\\");
    EXPECT_EQ(s.conferences.conferenceBaseId(10), "H002/hb/");
    EXPECT_EQ(s.conferences.conferenceBaseId(11), "");
  };
  EXPECT_EQ(run({"HUB"}), 0);
  (void)dos.remove("/ra/MESSAGES.RA");
  std::string message;
  EXPECT_EQ(runStopped({"HUB"}, &message), DosCode::FileNotFound);
  EXPECT_NE(message.find("MESSAGES.RA"), std::string::npos);
}

TEST_F(DriverTest, SkippedConfigurationLinesAreLogged) {
  // The first two lines are rejected with a log entry, the unknown word is passed over in silence,
  // and none of them stops the run.
  dos.putFile("/bbs/HUB.CFG", "70000=JC:\\X,1\r\nORIGIN=9,text\r\ngarbage\r\n");
  EXPECT_EQ(run({"HUB"}), 0);
  EXPECT_NE(log().find("HUB.CFG: Skipped conference line 70000"), std::string::npos) << log();
  EXPECT_NE(log().find("HUB.CFG: Skipped ORIGIN line"), std::string::npos);
  EXPECT_EQ(log().find("garbage"), std::string::npos);
}


// Every run that ends with a code other than 0 says why in one line on
// standard error, pointing at the log when the log has the details.
TEST_F(DriverTest, EveryNonZeroExitCodeComesWithOneLineOnStandardError) {
  struct Case {
    const char* name;
    // setUp changes files or environment before the run, during changes the outcome or throws
    // inside it; line is the expected text on err, empty for a run that ends with 0.
    std::function<void()> setUp;
    std::function<void(RunState&)> during;
    int exitCode;
    std::string line;
  } cases[] = {
      {"a normal run", [] {}, nullptr, 0, ""},
      {"QTOSS.CFG missing", [this] { (void)dos.remove("/bbs/QTOSS.CFG"); }, nullptr, 2,
       "qtoss: QTOSS.CFG not found in C:\\bbs (FileNotFound(2)); see QTOSS.LOG"},
      {"HUB.CNF missing", [this] { (void)dos.remove("/bbs/HUB.CNF"); }, nullptr, 2,
       "qtoss: HUB.CNF not found in C:\\bbs (FileNotFound(2)); see QTOSS.LOG"},
      {"no QTOSS directory: nothing logged", [this] { dos.setEnv("QTOSS", "/nowhere"); },
       nullptr, 3, "qtoss: /nowhere: cannot change to the QTOSS directory (PathNotFound(3))"},
      {"messages not stored", [] {},
       [](RunState& s) {
         // Two reports for one packet become "2 messages", and the packet is named once.
         s.outcome.messageNotStored("HUB.QWK");
         s.outcome.messageNotStored("HUB.QWK");
       },
       100, "qtoss: 2 messages could not be stored; packet HUB.QWK kept; see QTOSS.LOG"},
      {"two packets kept", [] {},
       [](RunState& s) {
         s.outcome.messageNotStored("HUB.QWK");
         s.outcome.packetKept("HUB.QWK", "MESSAGES.DAT is damaged");
         s.outcome.packetKept("HUB.Q01", "unsafe member ../EVIL");
       },
       100,
       "qtoss: 1 message could not be stored, MESSAGES.DAT is damaged; packet HUB.QWK kept; "
       "unsafe member ../EVIL; packet HUB.Q01 kept; see QTOSS.LOG"},
      {"a full disk comes first", [] {},
       [](RunState& s) {
         s.outcome.messageNotStored("HUB.QWK");
         // Reported second, yet it comes first in the line, and its code 39 replaces the 100 of
         // the message not stored.
         s.outcome.diskFull("J/bbs/msgs/GENERAL");
       },
       39,
       "qtoss: disk full writing J/bbs/msgs/GENERAL; 1 message could not be stored; packet "
       "HUB.QWK kept; see QTOSS.LOG"},
      {"no reply packet", [] {},
       [](RunState& s) { s.outcome.packFailed("Compressing HUB.REP failed (archiver result 14)"); },
       101, "qtoss: Compressing HUB.REP failed (archiver result 14); see QTOSS.LOG"},
      {"a stop on a full disk", [] {},
       [](RunState&) {
         // Thrown instead of noted in the outcome, so it takes the catch branch of qtossProgram
         // and its text has the form fileErrorText gives.
         throw RunAborted(DosCode::DiskFull, fileErrorText("DUPES.DAT", "cannot append a key",
                                                           DosCode::DiskFull));
       },
       39, "qtoss: DUPES.DAT: cannot append a key: disk full (DiskFull(39)); see QTOSS.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the files and the QTOSS variable that the case before may have changed. The log is
    // not reset and grows over the cases.
    SetUp();
    c.setUp();
    pipeline.during = c.during;
    std::ostringstream err;
    EXPECT_EQ(qtossProgram({"HUB", "/I"}, dos, pipeline, nullptr, out, err), c.exitCode);
    EXPECT_EQ(err.str(), c.line.empty() ? "" : c.line + "\n");
    // A stop's reason is the log's last line.
    if (c.line.ends_with("(" + std::to_string(c.exitCode) + "); see QTOSS.LOG")) {
      const std::string reason = c.line.substr(7, c.line.size() - 7 - 15);
      EXPECT_TRUE(log().ends_with(" Run stopped: " + reason + "\r\n")) << log();
    }
  }
}

}  // namespace
}  // namespace qtoss
