// The built qtoss, run in temporary directories: command line, environment,
// configuration files, log, duplicate file and RemoteAccess tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;
using testing::writeWholeFile;

// Runs the built qtoss on a small configuration that is complete and has no packets, so each test
// changes just the file, argument or variable it is about. What the run did is read from its exit
// code, its output and the files it leaves in dir.
class SpineRun : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir;
  testing::ScopedTempDir scratch;  // TMPDIR for the run's own work directory

  // MissingFilesStopWithTheirDosCode calls this a second time to get its files back. That works
  // because create_directory accepts a directory that is already there.
  void SetUp() override {
    fs::create_directory(dir.path() / "c");
    fs::create_directory(dir.path() / "qwk");
    put("QTOSS.CFG", "NAME=Sysop\r\nQWKPATH=" + dir.file("qwk") + "/\r\nDUPECHECK=YES\r\n");
    put("HUB.CFG", "MAXDUPES=100\r\n10=JC:\\MSGS\\TEN,1\r\n");
    put("HUB.CNF", "1\r\n10 General\r\n");
  }
  void put(const std::string& name, std::string_view text) { writeWholeFile(dir.path() / name, text); }
  std::string log() { return readWholeFile(dir.path() / "QTOSS.LOG"); }

  // The arguments are passed on unchanged, so a test can also start qtoss with none.
  testing::BinaryResult qtoss(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env = {}) {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qtoss").string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.workDir = dir.path();
    run.unsetEnv = {"QTOSS", "RA"};
    // DOS paths in these configurations (C:\MSGS\TEN, the RemoteAccess
    // tables' C:\JAM\X) land in the test's own directory, not under /.
    run.env = {{"TMPDIR", scratch.path().string()}, {"QTOSS_DRIVE_C", dir.file("c")}};
    // A test's own variables replace the defaults. QTOSS and RA are also in unsetEnv, so a value
    // given here has to win over the unsetting.
    for (auto& [k, v] : env) run.env[k] = v;
    return testing::runBinary(run);
  }
};

// "MM/DD/YY HH:MM text" lines, CR LF each, and the empty line after a run.
const std::regex runLog(
    R"(\d\d/\d\d/\d\d \d\d:\d\d QTOSS started\r\n(\d\d/\d\d/\d\d \d\d:\d\d [^\r\n]*\r\n)*\r\n)");

TEST_F(SpineRun, NoParameterPrintsTheUsageLine) {
  testing::BinaryResult r = qtoss({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Command format: QTOSS bbsid [/I]\n");
  // Without a BBS id no run begins, so no log is made either.
  EXPECT_FALSE(fs::exists(dir.path() / "QTOSS.LOG"));
}

TEST_F(SpineRun, HelpAndVersionDoNotRunAnything) {
  testing::BinaryResult help = qtoss({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("qtoss BBSID [/I]"), std::string::npos);
  testing::BinaryResult version = qtoss({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind with position 0 matches at the very start only, so the output has to begin with the
  // program name.
  EXPECT_EQ(version.out.rfind("qtoss ", 0), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "QTOSS.LOG"));
}

TEST_F(SpineRun, ARunWithNothingToDo) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"hub"}, {"hub", "/I"}}) {
    // The pattern below has to match the whole log, so the log may hold one run and no more.
    fs::remove(dir.path() / "QTOSS.LOG");
    testing::BinaryResult r = qtoss(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");  // not a terminal: nothing drawn
    std::string text = log();
    EXPECT_TRUE(std::regex_match(text, runLog)) << text;
    // One argument is the export, two are the import; each ends its log with a total of its own.
    if (args.size() == 1) {
      EXPECT_NE(text.find(" Total exported: 0\r\n\r\n"), std::string::npos) << text;
    } else {
      // The id was given as hub and appears in upper case.
      EXPECT_NE(text.find(" Processing HUB for import\r\n"), std::string::npos) << text;
      EXPECT_NE(text.find(" Total imported: 0, Dupes: 0, Bad: 0\r\n\r\n"), std::string::npos);
    }
    // With DUPECHECK=YES even a run without mail, export included, leaves a duplicate file.
    EXPECT_TRUE(fs::exists(dir.path() / "DUPES.DAT"));
  }
  // The run's own work directory is gone again; nothing of the sysop's is.
  EXPECT_TRUE(fs::is_empty(scratch.path()));
  EXPECT_TRUE(fs::exists(dir.path() / "HUB.CNF"));
}

TEST_F(SpineRun, QtossVariableMovesEveryFile) {
  testing::ScopedTempDir elsewhere;
  for (const char* name : {"QTOSS.CFG", "HUB.CFG", "HUB.CNF"}) {
    // Moved rather than copied, so a run that still looked in its working directory would find no
    // configuration.
    fs::rename(dir.path() / name, elsewhere.path() / name);
  }
  testing::BinaryResult r = qtoss({"HUB", "/I"}, {{"QTOSS", elsewhere.path().string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(elsewhere.path() / "QTOSS.LOG"));
  EXPECT_TRUE(fs::exists(elsewhere.path() / "DUPES.DAT"));
  EXPECT_FALSE(fs::exists(dir.path() / "QTOSS.LOG"));
  EXPECT_FALSE(fs::exists(dir.path() / "DUPES.DAT"));

  r = qtoss({"HUB"}, {{"QTOSS", dir.file("no-such-dir")}});
  EXPECT_EQ(r.exitCode, 3);  // path not found
  EXPECT_NE(r.err.find("no-such-dir"), std::string::npos) << r.err;
}

TEST_F(SpineRun, LongBbsIdIsCutToEight) {
  // The files carry the eight-letter name, so the run can only succeed if the id is cut and put in
  // upper case before they are opened. An empty .CFG and a .CNF with no conferences are enough to
  // run.
  put("ABCDEFGH.CFG", "");
  put("ABCDEFGH.CNF", "0\r\n");
  testing::BinaryResult r = qtoss({"abcdefghij", "/I"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(log().find("Processing ABCDEFGH for import"), std::string::npos);
}

TEST_F(SpineRun, DupeCheckOffLeavesDupesDatAlone) {
  // A directory where DUPES.DAT should be: any attempt to read or replace it fails.
  fs::create_directory(dir.path() / "DUPES.DAT");
  // Shows first that the directory really stops a run with the check on. Without this the success
  // below would prove nothing.
  testing::BinaryResult on = qtoss({"HUB", "/I"});
  EXPECT_NE(on.exitCode, 0);
  EXPECT_NE(on.err.find("DUPES.DAT"), std::string::npos) << on.err;

  // This replaces the whole file, so the run also has to manage without NAME and QWKPATH.
  put("QTOSS.CFG", "DUPECHECK=no\r\n");  // lower case: off
  testing::BinaryResult off = qtoss({"HUB", "/I"});
  EXPECT_EQ(off.exitCode, 0) << off.err;
  EXPECT_TRUE(fs::is_directory(dir.path() / "DUPES.DAT"));

  fs::remove(dir.path() / "DUPES.DAT");
  // The length is given because the data holds a zero byte, where a plain string literal would
  // end.
  put("DUPES.DAT", std::string("\x01\x00\x04\x03\x02\x01", 6));
  EXPECT_EQ(qtoss({"HUB"}).exitCode, 0);
  EXPECT_EQ(readWholeFile(dir.path() / "DUPES.DAT"), std::string("\x01\x00\x04\x03\x02\x01", 6));
}

TEST_F(SpineRun, DupesDatSurvivesARunUnchanged) {
  std::string keys;
  // Twelve records of six bytes, two fixed bytes, a letter from a to l and xyz, make 72 bytes.
  // They stay well under MAXDUPES=100, so none has to make room.
  for (char c = 'a'; c < 'a' + 12; ++c) keys += std::string("\x07\x00", 2) + c + "xyz";
  put("DUPES.DAT", keys);
  ASSERT_EQ(qtoss({"HUB", "/I"}).exitCode, 0);
  EXPECT_EQ(readWholeFile(dir.path() / "DUPES.DAT"), keys);
}

TEST_F(SpineRun, MissingFilesStopWithTheirDosCode) {
  struct Case {
    std::string remove;
    // The order matters: removed files are not put back between the cases, yet each error has to
    // name the file removed last. This works because QTOSS.CFG is missed before HUB.CFG, and
    // HUB.CFG before HUB.CNF. In another order an earlier gap would be reported again.
    int code;
  } cases[] = {{"HUB.CNF", 2}, {"HUB.CFG", 2}, {"QTOSS.CFG", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remove);
    fs::remove(dir.path() / c.remove);
    testing::BinaryResult r = qtoss({"HUB", "/I"});
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_NE(r.err.find(c.remove), std::string::npos) << r.err;
    // The error is a single line, with no second message after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
  // An unwritable log: QTOSS.LOG is a directory.
  SetUp();
  // The runs above may have left a log file, and create_directory fails where a file of that name
  // exists.
  fs::remove(dir.path() / "QTOSS.LOG");
  fs::create_directory(dir.path() / "QTOSS.LOG");
  testing::BinaryResult r = qtoss({"HUB"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("QTOSS.LOG"), std::string::npos) << r.err;
}

// The run works in a directory of its own inside WORKPATH, so even the
// configuration directory is a safe WORKPATH; a missing one is created.
TEST_F(SpineRun, WorkPathOnTheConfigurationDirectoryLeavesItsFiles) {
  put("HUB.CFG", "WORKPATH=" + dir.path().string() + "/\r\n");
  put("precious.txt", "mail");
  std::vector<std::string> before;
  // The names are noted before the run, so the comparison below finds files that were lost as well
  // as files left behind.
  for (const auto& e : fs::directory_iterator(dir.path())) before.push_back(e.path().filename());
  testing::BinaryResult r = qtoss({"HUB", "/I"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readWholeFile(dir.path() / "precious.txt"), "mail");
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(dir.path())) after.push_back(e.path().filename());
  // These three files are all that the run may add to the directory.
  before.push_back("QTOSS.LOG");
  before.push_back("DUPES.DAT");
  before.push_back("QTOSS.LCK");  // the run lock stays for the next run
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);

  // Neither new nor work exists yet, so both levels have to be made.
  put("HUB.CFG", "WORKPATH=" + dir.file("new/work") + "\r\n");
  r = qtoss({"HUB", "/I"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(dir.path() / "new" / "work"));
  // The run's own directory inside WORKPATH is removed again, while WORKPATH itself stays.
  EXPECT_TRUE(fs::is_empty(dir.path() / "new" / "work"));
}

// RemoteAccess directories built from the record layouts. A numeric base
// reference that leads to no base is logged, so the log shows which areas
// the tables hold.
class SpineRemoteAccess : public SpineRun {
 protected:
  testing::ScopedTempDir ra;

  // Low byte first: 0x0250 becomes the bytes 50 02. Values have to fit in 16 bits.
  static std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  }
  // A CONFIG.RA of zeros apart from the version and the message path.
  static std::string config(unsigned version) {
    std::string c(6331, '\0');
    c.replace(0, 2, le16(version));
    std::string path = "C:\\RA\\MSG\\";
    // Strings in these records have a length byte followed by the characters: here 10 at offset
    // 995 and the path from 996.
    c[995] = static_cast<char>(path.size());
    c.replace(996, path.size(), path);
    return c;
  }
  // A MESSAGES.RA record of zeros apart from the number, name, JAM flag and JAM path. An empty
  // name makes a slot that leads to no base.
  static std::string area(unsigned number, std::string_view name, bool jam) {
    std::string rec(224, '\0');
    rec.replace(0, 2, le16(number));
    rec[4] = static_cast<char>(name.size());
    rec.replace(5, name.size(), name);
    rec[47] = jam ? '\x80' : '\0';
    // The path is filled in whether or not jam is set, so the flag at offset 47 alone decides the
    // kind of base.
    std::string path = "C:\\JAM\\X";
    rec[145] = static_cast<char>(path.size());
    rec.replace(146, path.size(), path);
    return rec;
  }
  void putRa(const std::string& name, const std::string& bytes) {
    writeWholeFile(ra.path() / name, bytes);
  }
  testing::BinaryResult run() { return qtoss({"HUB"}, {{"RA", ra.path().string()}}); }
};

TEST_F(SpineRemoteAccess, Version0200MapsByRecordPosition) {
  putRa("CONFIG.RA", config(0x0200));
  // All three records carry the number 0, so a reference can only be resolved by position: 1 is
  // One, 2 the empty slot, 3 Three, and 4 lies past the end.
  putRa("MESSAGES.RA", area(0, "One", false) + area(0, "", false) + area(0, "Three", true));
  put("HUB.CFG", "10=1,1\r\n11=2,1\r\n12=3,1\r\n13=4,1\r\n");
  testing::BinaryResult r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string text = log();
  EXPECT_EQ(text.find("10=1,1"), std::string::npos) << text;
  EXPECT_NE(text.find("11=2,1: RemoteAccess area 2 has no base"), std::string::npos) << text;
  EXPECT_EQ(text.find("12=3,1"), std::string::npos);
  EXPECT_NE(text.find("13=4,1: RemoteAccess area 4 has no base"), std::string::npos);
}

TEST_F(SpineRemoteAccess, Version0250MapsThroughTheIndexByAreaNumber) {
  putRa("CONFIG.RA", config(0x0250));
  putRa("MESSAGES.RA", area(40, "Forty", false) + area(41, "Jam", true));
  // Reference 1 would find Forty if it were taken as a position. No area has the number 1, so it
  // has to be reported.
  put("HUB.CFG", "10=40,1\r\n11=41,1\r\n12=1,1\r\n");
  testing::BinaryResult missing = run();
  // Version 0250 cannot be read without its index, so the run stops with the file-not-found code
  // instead of falling back on positions.
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("MESSAGES.RDX"), std::string::npos) << missing.err;

  putRa("MESSAGES.RDX", le16(2) + le16(0) + le16(1));
  testing::BinaryResult r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string text = log();
  EXPECT_EQ(text.find("10=40,1:"), std::string::npos) << text;
  EXPECT_EQ(text.find("11=41,1:"), std::string::npos) << text;
  EXPECT_NE(text.find("12=1,1: RemoteAccess area 1 has no base"), std::string::npos) << text;
}

TEST_F(SpineRemoteAccess, MissingConfigRaStopsTheRun) {
  // The ra directory is empty and HUB.CFG has no numeric reference, so setting RA is by itself
  // enough to make CONFIG.RA required.
  testing::BinaryResult r = run();
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("CONFIG.RA"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qtoss
