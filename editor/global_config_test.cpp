/*
 * Checks the editor's reading and writing of QTOSS.CFG against the tosser's own reader. The same
 * text goes through parseGlobalConfig and through readSettingsFile, and the resulting settings
 * must agree; text made by globalConfigText is fed back to both readers in the same way. The files
 * live in a MemoryDos, so no test touches the disk, and a FaultyDos around it supplies the failing
 * save.
 */
#include "editor/global_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "tosser/config.h"

namespace qtoss::editor {
namespace {

// One line of the file without its line end, which the loop adds, and a predicate on the
// GlobalPart that comes from parsing it.
struct LineCase {
  std::string line;
  std::function<bool(const GlobalPart&)> holds;
};

// What the tosser reads from a QTOSS.CFG of text.
TosserSettings tosserReads(std::string_view text) {
  // Each call builds its own file system and fresh settings, so a key missing from text shows the
  // tosser's default and nothing carries over from an earlier case.
  MemoryDos dos;
  dos.putFile("QTOSS.CFG", std::string(text));
  TosserSettings settings;
  ConferenceTable table;
  SettingsTarget target{settings, table, nullptr, {}, {}, nullptr};
  // The reader takes the name without its extension. EXPECT is needed here because a fatal ASSERT
  // cannot be used in a function that returns a value.
  EXPECT_EQ(readSettingsFile(dos, "QTOSS", target), DosCode::Ok);
  return settings;
}

// The settings the editor writes, as the tosser has them.
void expectSameAsTosser(const GlobalPart& g, const TosserSettings& t) {
  // hubSysopName is not compared: globalConfigText writes only sysopName under NAME, so the hub's
  // name is not among the settings that reach QTOSS.CFG.
  EXPECT_EQ(g.sysopName, t.sysopName);
  EXPECT_EQ(g.qwkPath, t.qwkPath);
  EXPECT_EQ(g.repPath, t.repPath);
  EXPECT_EQ(g.workPath, t.workPath);
  EXPECT_EQ(g.importBaseId, t.importBaseId);
  EXPECT_EQ(g.dupeCheck, t.dupeCheck);
  EXPECT_EQ(g.convertIncoming, t.convertIncoming);
  EXPECT_EQ(g.convertOutgoing, t.convertOutgoing);
  EXPECT_EQ(g.archivers, t.archivers);
}

// Each line is read as the tosser reads it: keys in any case, chosen by the
// tosser's key table, and the yes/no words in any case.
TEST(GlobalConfigTest, EachLineAsTheTosserReadsIt) {
  // The predicates also rest on the tosser's defaults. Both conversions are off there, so
  // "CNV=IN,YES" must leave convertOutgoing false although startupConfig had set it to true. A
  // keptLines size of 1 shows that the line was not taken as one of the editor's keys.
  const std::vector<LineCase> cases = {
      {"NAME=Joe Sysop", [](auto& g) { return g.sysopName == "Joe Sysop" &&
                                              g.hubSysopName == "Joe Sysop"; }},
      {"NAME=Joe,Hub Joe", [](auto& g) { return g.sysopName == "Joe" &&
                                                g.hubSysopName == "Hub Joe"; }},
      {"QWK=/srv/qwk/", [](auto& g) { return g.qwkPath == "/srv/qwk/"; }},
      {"qwkpath=/lower/", [](auto& g) { return g.qwkPath == "/lower/"; }},
      {"REPPATH=/rep/", [](auto& g) { return g.repPath == "/rep/"; }},
      {"rep=/rep2/", [](auto& g) { return g.repPath == "/rep2/"; }},
      {"Rxy=/none/", [](auto& g) { return g.repPath.empty() && g.keptLines.size() == 1; }},
      {"workpath=/work/", [](auto& g) { return g.workPath == "/work/"; }},
      {"FILEIMPORT=JC:\\MSGS\\IN", [](auto& g) { return g.importBaseId == "JC:\\MSGS\\IN"; }},
      {"fileimport=J/in", [](auto& g) { return g.importBaseId == "J/in"; }},
      {"SOMETHING=3,JC:\\X", [](auto& g) { return g.importBaseId == "JC:\\X"; }},
      {"DUPECHECK=OFF", [](auto& g) { return !g.dupeCheck; }},
      {"DUPECHECK=ON", [](auto& g) { return g.dupeCheck; }},
      {"DUPECHECK=YES", [](auto& g) { return g.dupeCheck; }},
      {"DUPECHECK=yes", [](auto& g) { return g.dupeCheck; }},
      {"DUPECHECK=on", [](auto& g) { return g.dupeCheck; }},
      {"dupecheck=Off", [](auto& g) { return !g.dupeCheck; }},
      {"DUPECHECK=ONCE", [](auto& g) { return !g.dupeCheck; }},
      {"DUPECHECK=", [](auto& g) { return !g.dupeCheck; }},
      {"CNV=IN,YES", [](auto& g) { return g.convertIncoming && !g.convertOutgoing; }},
      {"cnv=in,yes", [](auto& g) { return g.convertIncoming && !g.convertOutgoing; }},
      {"CNV=out,y", [](auto& g) { return !g.convertIncoming && g.convertOutgoing; }},
      {"CNV=IN,maybe", [](auto& g) { return !g.convertIncoming; }},
      {"CNV=SIDEWAYS,YES",
       [](auto& g) { return !g.convertIncoming && !g.convertOutgoing && g.keptLines.size() == 1; }},
      {"ZIP=zip -q,unzip -o", [](auto& g) { return g.archivers.zip.pack == "zip -q" &&
                                                   g.archivers.zip.unpack == "unzip -o"; }},
      {"zip=PKZIP", [](auto& g) { return g.archivers.zip.pack.empty() &&
                                         g.archivers.zip.unpack == "PKZIP"; }},
      {"PAK=a,b", [](auto& g) { return g.archivers.pak == ArchiverCommand{"a", "b"}; }},
      {"arj=c,d", [](auto& g) { return g.archivers.arj == ArchiverCommand{"c", "d"}; }},
      {"Rar=e,f", [](auto& g) { return g.archivers.rar == ArchiverCommand{"e", "f"}; }},
      // Without "=" a line sets nothing: it is kept.
      {"QWKPATH /nowhere/", [](auto& g) { return g.qwkPath.empty() && g.keptLines.size() == 1; }},
      {"LOCKWAIT=30", [](auto& g) { return g.keptLines == std::vector<std::string>{"LOCKWAIT=30"}; }},
  };
  for (const LineCase& t : cases) {
    // Names the line in every failure message of this pass, as the predicates themselves print
    // nothing useful.
    SCOPED_TRACE(t.line);
    const std::string text = t.line + "\r\n";
    EditorConfig c = startupConfig();
    c.global.qwkPath = "Q0";  // a value the file does not give is the tosser's
    parseGlobalConfig(text, c);
    EXPECT_TRUE(t.holds(c.global));
    // The predicate states the expected value by hand; this second check ties all the compared
    // fields to the tosser, including those the line does not mention.
    expectSameAsTosser(c.global, tosserReads(text));
  }
  // The SysOp name is cut to what the editor keeps.
  EditorConfig c = startupConfig();
  // 80 characters go in and 72, maxSysopText, stay.
  parseGlobalConfig("NAME=" + std::string(80, 'x') + "\r\n", c);
  EXPECT_EQ(c.global.sysopName, std::string(maxSysopText, 'x'));
}

// A file loaded and saved without an edit means to the tosser what it meant.
TEST(GlobalConfigTest, LoadAndSaveChangeNothingTheTosserReads) {
  // The samples mix spellings, repeated keys and lines the editor only keeps. In the fourth,
  // REPPATH=/a/ is overridden by rep=/b/, so the save holds the single line REPPATH=/b/ and must
  // still mean the same. The last has a conference line, which goes to keptLines, and a Ctrl-Z
  // that ends the text.
  const std::vector<std::string> files = {
      "NAME=Joe\r\nDUPECHECK=yes\r\nqwkpath=/srv/qwk/\r\n",
      "dupecheck=on\r\ncnv=in,yes\r\nCnv=Out,No\r\n",
      "DUPECHECK=no\r\nCNV=IN,maybe\r\nCNV=OUT,YES\r\nCNV=IN,Y\r\n",
      "REPPATH=/a/\r\nrep=/b/\r\nRAR=rar a,unrar x\r\nrxx=ignored\r\n",
      "; only a comment, every setting left to its default\r\n",
      "fileimport=J/import\r\nZIP=,unzip\r\nLOCKWAIT=5\r\n1=J/conf,2,X\r\n\x1A",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EditorConfig c = startupConfig();
    applyNoGlobalFileDefaults(c);  // what a start without the file had
    parseGlobalConfig(file, c);
    const std::string saved = globalConfigText(c);
    // Whole TosserSettings are compared here, not just the fields expectSameAsTosser looks at.
    EXPECT_EQ(tosserReads(saved), tosserReads(file)) << saved;
  }
}

// Eleven keys give twelve lines, because CNV is written once for IN and once for OUT. The exact
// text also pins the order, which comes from the tosser's key table.
TEST(GlobalConfigTest, ANewConfigurationIsTwelveLinesOfDefaults) {
  EditorConfig c = startupConfig();
  applyNoGlobalFileDefaults(c);
  // FILEIMPORT and the archiver commands come from the initialisers of GlobalPart, as
  // applyNoGlobalFileDefaults does not set them.
  EXPECT_EQ(globalConfigText(c),
            "NAME=SYSOP\r\n"
            "QWKPATH=C:\\QWK\\\r\n"
            "REPPATH=C:\\REP\\\r\n"
            "WORKPATH=C:\\!HOLD\\\r\n"
            "FILEIMPORT=1\r\n"
            "DUPECHECK=YES\r\n"
            "CNV=IN,YES\r\n"
            "CNV=OUT,YES\r\n"
            "ZIP=PKZIP -a,PKUNZIP -e -o\r\n"
            "PAK=PKPAK -a,PKUNPAK -e -r\r\n"
            "ARJ=ARJ a -e -y,ARJ e -y\r\n"
            "RAR=RAR a -s -ep1,RAR e -c- -y\r\n");
}

TEST(GlobalConfigTest, TheHubSysopIsNotWrittenAndOtherKeysAreKept) {
  EditorConfig c = startupConfig();
  // Both NAME lines are recognised as the editor's key, so the second overwrites the first and
  // neither lands in keptLines.
  parseGlobalConfig("NAME=Joe\r\nLOCKWAIT=30\r\n; a comment\r\nnAME=Lower\r\n", c);
  EXPECT_EQ(c.global.sysopName, "Lower");  // the tosser takes the last NAME, in any case
  EXPECT_EQ(c.global.hubSysopName, "Lower");
  std::string text = globalConfigText(c);
  // A hub name would follow a comma, as in the NAME=Joe,Hub Joe form that the parser accepts.
  EXPECT_EQ(text.find("NAME=Lower,"), std::string::npos);
  // The CR LF in front shows that the kept lines start on a line of their own; they also stay
  // together in file order.
  EXPECT_NE(text.find("\r\nLOCKWAIT=30\r\n; a comment\r\n"), std::string::npos);
  // The key the editor edits is written once, in the editor's spelling.
  EXPECT_EQ(text.find("nAME"), std::string::npos);
  EXPECT_EQ(text.find("NAME=Joe"), std::string::npos);
}

// What the editor writes, the tosser reads into the same settings.
TEST(GlobalConfigTest, TheTosserReadsWhatTheEditorWrites) {
  MemoryDos dos;
  EditorConfig c = startupConfig();
  applyNoGlobalFileDefaults(c);
  c.global.sysopName = "Joe Sysop";
  c.global.hubSysopName = "Joe Sysop";  // NAME without a comma gives both
  c.global.qwkPath = "/srv/bbs/qwk with blanks/";
  c.global.importBaseId = "JC:\\MSGS\\IMPORT";
  c.global.dupeCheck = false;
  c.global.convertIncoming = false;
  c.global.archivers.rar = {"rar a", "unrar e -y"};
  // ASSERT ends the test here, since everything below reads the file this save creates.
  ASSERT_EQ(saveGlobalConfig(dos, c), DosCode::Ok);

  TosserSettings settings;
  ConferenceTable table;
  SettingsTarget target{settings, table, nullptr, {}, {}, nullptr};
  ASSERT_EQ(readSettingsFile(dos, "QTOSS", target), DosCode::Ok);
  EXPECT_EQ(settings.sysopName, "Joe Sysop");
  EXPECT_EQ(settings.qwkPath, c.global.qwkPath);
  // These two paths were set by applyNoGlobalFileDefaults and reach the tosser only because the
  // save writes them out.
  EXPECT_EQ(settings.repPath, "C:\\REP\\");
  EXPECT_EQ(settings.workPath, "C:\\!HOLD\\");
  EXPECT_FALSE(settings.dupeCheck);
  EXPECT_FALSE(settings.convertIncoming);
  EXPECT_TRUE(settings.convertOutgoing);
  EXPECT_EQ(settings.archivers.rar, (ArchiverCommand{"rar a", "unrar e -y"}));
  EXPECT_EQ(settings.archivers.zip, c.global.archivers.zip);

  // And the editor reads its own file back unchanged.
  EditorConfig again = startupConfig();
  ASSERT_EQ(loadGlobalConfig(dos, again), DosCode::Ok);
  // This compares keptLines too, so it also shows that the parser recognises every line the editor
  // writes for itself; an unrecognised one would come back as a kept line.
  EXPECT_EQ(again.global, c.global);
}

// The tosser reads lines whole: a long command, and a long line the editor
// does not edit, come back from load and save as they were.
TEST(GlobalConfigTest, LongLinesAreKeptWhole) {
  const std::string command = "/opt/" + std::string(300, 'u') + "/unzip -o";
  const std::string other = "; " + std::string(400, 'c');
  EditorConfig c = startupConfig();
  parseGlobalConfig("ZIP=zip -q," + command + "\r\n" + other + "\r\n", c);
  EXPECT_EQ(c.global.archivers.zip.unpack, command);
  const std::string text = globalConfigText(c);
  // Searching with the line ends on both sides proves that the line was neither cut nor split.
  EXPECT_NE(text.find("\r\nZIP=zip -q," + command + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n" + other + "\r\n"), std::string::npos);
}

TEST(GlobalConfigTest, AFailedSaveKeepsTheOldFile) {
  MemoryDos memory;
  memory.putFile("QTOSS.CFG", "NAME=Old\r\n");
  FaultyDos dos(memory);
  // The save must hand back this very code, and the old text must still be under the real name
  // when the rename fails.
  dos.failNext(FaultyDos::Op::Rename, DosCode::AccessDenied);
  EditorConfig c = startupConfig();
  c.global.sysopName = "New";
  EXPECT_EQ(saveGlobalConfig(dos, c), DosCode::AccessDenied);
  // Read from the wrapped MemoryDos directly, past the fault layer.
  EXPECT_EQ(memory.fileText("QTOSS.CFG"), "NAME=Old\r\n");
}

TEST(GlobalConfigTest, LoadingAMissingFileChangesNothing) {
  MemoryDos dos;
  EditorConfig c = startupConfig();
  // Parsing resets every global field, so this name survives only if the load returns on the
  // failed open before it parses.
  c.global.sysopName = "Kept";
  EXPECT_EQ(loadGlobalConfig(dos, c), DosCode::FileNotFound);
  EXPECT_EQ(c.global.sysopName, "Kept");
}

}  // namespace
}  // namespace qtoss::editor
