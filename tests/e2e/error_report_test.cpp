// What the built qtoss says when something is wrong: for each cause its exit
// code, its one line on standard error and its line in QTOSS.LOG. A packet
// that cannot be tossed is kept and the hub's good packet tossed all the same.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;
using testing::writeWholeFile;

// The cases' set-up functions reach into the fixture, so its members are public.
class ErrorReport : public ::testing::Test {
 public:
  testing::ScopedTempDir dir;
  testing::ScopedTempDir scratch;

  void SetUp() override {
    fs::create_directories(qwk());
    put("QTOSS.CFG", "NAME=Sysop\r\nQWKPATH=" + qwk().string() + "/\r\n");
    put("HUB.CFG", "1=J" + (dir.path() / "msgs" / "GENERAL").string() + ",1\r\n");
    put("HUB.CNF", "1\r\n1 General\r\n");
  }

  fs::path qwk() const { return dir.path() / "qwk"; }
  void put(const std::string& name, std::string_view text) {
    writeWholeFile(dir.path() / name, text);
  }

  // A ZIP packet of one message, with extra files packed beside MESSAGES.DAT.
  fs::path zipPacket(const std::string& name, const std::vector<fs::path>& extra = {}) {
    testing::PacketMessage m;
    m.conference = 1;
    m.subject = "Tossed from " + name;
    m.lines = {"hello"};
    const fs::path staging = scratch.path() / ("staging-" + name);
    fs::create_directories(staging);
    testing::writePacketFiles(staging, testing::buildMessagesDat({m}), "");
    std::vector<fs::path> files{staging / "MESSAGES.DAT"};
    files.insert(files.end(), extra.begin(), extra.end());
    testing::zipPacket(qwk() / name, files);
    fs::remove_all(staging);
    return qwk() / name;
  }

  testing::BinaryResult qtoss(const std::map<std::string, std::string>& env = {}) {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qtoss").string(), "HUB", "/I"};
    run.workDir = dir.path();
    run.unsetEnv = {"QTOSS", "RA"};
    run.env = {{"TMPDIR", scratch.path().string()}};
    for (const auto& [k, v] : env) run.env[k] = v;
    return testing::runBinary(run);
  }

  std::vector<std::string> qwkFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(qwk())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> logTexts() const {
    return testing::logTexts(dir.path() / "QTOSS.LOG");
  }
  bool logged(const std::string& text) const {
    const auto lines = logTexts();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

// HUB.QWK is a good packet; HUB.Q01 is not one that can be tossed. The run
// tosses the first, keeps the second with exit code 100, names the cause on
// standard error and in the log.
TEST_F(ErrorReport, APacketThatCannotBeTossedIsKeptWithItsCause) {
  if (testing::findOnPath("zip").empty()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  struct Case {
    const char* name;
    std::function<void(ErrorReport&)> makeQ01;
    std::string why;  // in the log after "Refused HUB.Q01: ", and on stderr
    std::map<std::string, std::string> env = {};
  } cases[] = {
      {"an unsafe member",
       [](ErrorReport& t) {
         fs::create_symlink("/etc/passwd", t.scratch.path() / "LINK");
         // Info-ZIP stores the link itself with -y; the packet builder's zip
         // stores what it is given, so the link is packed by hand.
         testing::BinaryRun run;
         run.args = {testing::findOnPath("zip").string(), "-q", "-j", "-y",
                     (t.qwk() / "HUB.Q01").string(), (t.scratch.path() / "LINK").string()};
         ASSERT_EQ(testing::runBinary(run).exitCode, 0);
       },
       "unsafe member LINK"},
      {"a truncated archive",
       [](ErrorReport& t) {
         const fs::path p = t.zipPacket("HUB.Q01");
         const std::string bytes = readWholeFile(p);
         writeWholeFile(p, bytes.substr(0, bytes.size() / 2));
       },
       "damaged archive"},
      {"an unknown archive type",
       [](ErrorReport& t) { writeWholeFile(t.qwk() / "HUB.Q01", "ARC? no, nothing we know"); },
       "unknown archive type (first byte 0x41)"},
      {"an empty file", [](ErrorReport& t) { writeWholeFile(t.qwk() / "HUB.Q01", ""); },
       "it is empty"},
      {"a directory", [](ErrorReport& t) { fs::create_directory(t.qwk() / "HUB.Q01"); },
       "it is a directory, not a packet file"},
      {"a named pipe",
       [](ErrorReport& t) { ASSERT_EQ(::mkfifo((t.qwk() / "HUB.Q01").c_str(), 0600), 0); },
       "it is not a regular file"},
      {"an unpacker that is not there",
       [](ErrorReport& t) { writeWholeFile(t.qwk() / "HUB.Q01", "\x60\xEA an ARJ header"); },
       "no MESSAGES.DAT after unpacking (ARJ was not found)",
       {{"PATH", "/nonexistent"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(qwk());
    fs::remove_all(dir.path() / "msgs");
    fs::remove(dir.path() / "QTOSS.LOG");
    fs::remove(dir.path() / "DUPES.DAT");
    fs::remove(scratch.path() / "LINK");
    fs::create_directories(qwk());
    zipPacket("HUB.QWK");
    c.makeQ01(*this);
    if (HasFatalFailure()) return;

    const testing::BinaryResult r = qtoss(c.env);
    EXPECT_EQ(r.exitCode, 100) << r.err;
    EXPECT_EQ(r.err, "qtoss: " + c.why + "; packet HUB.Q01 kept; see QTOSS.LOG\n");
    EXPECT_TRUE(logged("Refused HUB.Q01: " + c.why)) << ::testing::PrintToString(logTexts());
    EXPECT_TRUE(logged("Kept HUB.Q01 in the QWK directory: not all of its mail was stored"));
    EXPECT_EQ(qwkFiles(), std::vector<std::string>{"HUB.Q01"});
    EXPECT_TRUE(logged("Imported 1 from General")) << ::testing::PrintToString(logTexts());
  }
}

// A run that stops says so in one line too, naming the file.
TEST_F(ErrorReport, ARunThatStopsNamesTheFile) {
  struct Case {
    const char* name;
    std::function<void(ErrorReport&)> setUp;
    int exitCode;
    std::string reason;
  } cases[] = {
      {"QTOSS.CFG missing", [](ErrorReport& t) { fs::remove(t.dir.path() / "QTOSS.CFG"); }, 2,
       "QTOSS.CFG not found in " + dir.path().string() + " (FileNotFound(2))"},
      {"HUB.CFG missing", [](ErrorReport& t) { fs::remove(t.dir.path() / "HUB.CFG"); }, 2,
       "HUB.CFG not found in " + dir.path().string() + " (FileNotFound(2))"},
      {"DUPES.DAT a symbolic link",
       [](ErrorReport& t) { fs::create_symlink("nowhere", t.dir.path() / "DUPES.DAT"); }, 95,
       "DUPES.DAT: cannot read the duplicate keys: it is a symbolic link, and qtoss does not "
       "follow links to its own files (LinkNotFollowed(95))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::remove(dir.path() / "QTOSS.LOG");
    fs::remove(dir.path() / "DUPES.DAT");
    c.setUp(*this);
    const testing::BinaryResult r = qtoss();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, "qtoss: " + c.reason + "; see QTOSS.LOG\n");
    EXPECT_TRUE(logged("Run stopped: " + c.reason)) << ::testing::PrintToString(logTexts());
  }
}


// Every entry under root: its kind, bytes (or link target) and time.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path rel = fs::relative(e.path(), root);
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " ";
    if (e.is_symlink()) {
      what += "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      what += readWholeFile(e.path());
    }
    out[rel.string()] = what;
  }
  return out;
}

testing::BinaryResult check(ErrorReport& t) {
  testing::BinaryRun run;
  run.args = {testing::binaryPath("qtoss").string(), "--check", "hub"};
  run.workDir = t.dir.path();
  run.unsetEnv = {"QTOSS", "RA"};
  run.env = {{"TMPDIR", t.scratch.path().string()}};
  return testing::runBinary(run);
}

bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// --check reads what a run reads and says what it finds, and leaves every
// file and directory as it was: no log line, no lock, no work directory.
TEST_F(ErrorReport, CheckReportsAndChangesNothing) {
  if (testing::findOnPath("zip").empty()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  const std::string general = "J" + (dir.path() / "msgs" / "GENERAL").string();
  const std::string tech = "J" + (dir.path() / "msgs" / "TECH").string();
  put("HUB.CFG", "1=" + general + ",1\r\n2=" + tech + ",1\r\n");
  put("HUB.CNF", "2\r\n1 General\r\n2 Tech\r\n");
  zipPacket("HUB.QWK");
  ASSERT_EQ(qtoss().exitCode, 0);  // makes GENERAL, QTOSS.LOG, DUPES.DAT, QTOSS.LCK
  zipPacket("HUB.Q01");

  auto before = snapshot(dir.path());
  auto scratchBefore = snapshot(scratch.path());
  testing::BinaryResult r = check(*this);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(hasLine(r.out, "ok      conference 1 (General): " + general + " opens (JAM)"))
      << r.out;
  EXPECT_TRUE(hasLine(r.out, "note    conference 2 (Tech): " + tech +
                                 " does not exist yet; a run creates it"))
      << r.out;
  EXPECT_TRUE(hasLine(r.out, "ok      QWKPATH " + qwk().string() +
                                 "/ exists; 1 packet HUB.Q* in it"))
      << r.out;
  EXPECT_TRUE(hasLine(r.out, "ok      ZIP packets unpack with PKUNZIP built in")) << r.out;
  EXPECT_TRUE(r.out.ends_with("qtoss --check HUB: a run would work\n")) << r.out;
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_EQ(snapshot(scratch.path()), scratchBefore);

  // Broken: no QWKPATH, a damaged base, a linked DUPES.DAT, an unknown
  // base type with no KEEPBAD base, and no packer for the replies.
  fs::rename(qwk(), dir.path() / "qwk-away");
  writeWholeFile(dir.path() / "msgs" / "GENERAL.jhr", "");
  fs::remove(dir.path() / "DUPES.DAT");
  fs::create_symlink("elsewhere", dir.path() / "DUPES.DAT");
  put("HUB.CFG", "1=" + general + ",1\r\n2=" + tech + ",1\r\n3=Q/nowhere,1\r\nOPTION=ARJ\r\n"
                 "ARJ=NOSUCHARJ a,NOSUCHARJ e\r\n4=S/srv/squish/four,1\r\n");
  before = snapshot(dir.path());
  r = check(*this);
  EXPECT_EQ(r.exitCode, 103) << r.out << r.err;
  EXPECT_EQ(r.err, "qtoss: the check found problems (PROBLEM lines above)\n");
  for (const std::string& line : std::vector<std::string>{
           "PROBLEM QWKPATH " + qwk().string() + "/ is not a directory; an import stops",
           "PROBLEM DUPES.DAT: cannot be opened: it is a symbolic link, and qtoss does not follow "
           "links to its own files (LinkNotFollowed(95))",
           "PROBLEM conference 3 (3): Q/nowhere has no base type qtoss knows (E, F, H, J or S), "
           "and there is no KEEPBAD base: its mail would be kept back",
           "PROBLEM ARJ replies: \"NOSUCHARJ a\" not found along PATH; an export cannot pack "
           "HUB.REP",
       }) {
    EXPECT_TRUE(hasLine(r.out, line)) << line << "\n" << r.out;
  }
  // A Squish base opens like any other; this one is not there yet.
  EXPECT_TRUE(hasLine(r.out, "note    conference 4 (4): S/srv/squish/four does not exist yet; a "
                             "run creates it"))
      << r.out;
  EXPECT_NE(r.out.find("PROBLEM conference 1 (General): " + general + " cannot be opened"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(snapshot(dir.path()), before);

  // A check without its BBS ID checks nothing, which is no success.
  testing::BinaryRun bare;
  bare.args = {testing::binaryPath("qtoss").string(), "--check"};
  bare.workDir = dir.path();
  bare.unsetEnv = {"QTOSS", "RA"};
  const testing::BinaryResult usage = testing::runBinary(bare);
  EXPECT_EQ(usage.exitCode, 103) << usage.out << usage.err;
  EXPECT_EQ(usage.out, "Usage: qtoss --check BBSID\n");
  EXPECT_EQ(usage.err, "qtoss: --check needs the hub's BBS ID and nothing else\n");
}

}  // namespace
}  // namespace qtoss
