#include "editor/global_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "tosser/config.h"

namespace qtoss::editor {
namespace {

struct LineCase {
  std::string line;
  std::function<bool(const EditorConfig&)> holds;
};

TEST(GlobalConfigTest, EachLineByTheEditorsRules) {
  auto g = [](const EditorConfig& c) -> const GlobalPart& { return c.global; };
  const std::vector<LineCase> cases = {
      {"NAME=Joe Sysop", [&](auto& c) { return g(c).sysopName == "Joe Sysop" &&
                                               g(c).hubSysopName == "Joe Sysop"; }},
      {"NAME=Joe,Hub Joe", [&](auto& c) { return g(c).sysopName == "Joe" &&
                                                 g(c).hubSysopName == "Hub Joe"; }},
      {"QWK=/srv/qwk/", [&](auto& c) { return g(c).qwkPath == "/srv/qwk/"; }},
      {"qwkpath=/lower/", [&](auto& c) { return g(c).qwkPath == "Q0"; }},
      {"REPPATH=/rep/", [&](auto& c) { return g(c).repPath == "/rep/"; }},
      {"Rep=/rep2/", [&](auto& c) { return g(c).repPath == "/rep2/"; }},
      {"WORKPATH=/work/", [&](auto& c) { return g(c).workPath == "/work/"; }},
      {"FILEIMPORT=JC:\\MSGS\\IN", [&](auto& c) { return g(c).importBaseId == "JC:\\MSGS\\IN"; }},
      {"SOMETHING=3,JC:\\X", [&](auto& c) { return g(c).importBaseId == "JC:\\X"; }},
      {"DUPECHECK=OFF", [&](auto& c) { return !g(c).dupeCheck; }},
      {"DUPECHECK=ON", [&](auto& c) { return g(c).dupeCheck; }},
      {"DUPECHECK=YES", [&](auto& c) { return g(c).dupeCheck; }},
      {"DUPECHECK=yes", [&](auto& c) { return !g(c).dupeCheck; }},
      {"DUPECHECK=ONCE", [&](auto& c) { return !g(c).dupeCheck; }},
      {"CNV=IN,NO", [&](auto& c) { return !g(c).convertIncoming && g(c).convertOutgoing; }},
      {"CNV=OUT,NO", [&](auto& c) { return g(c).convertIncoming && !g(c).convertOutgoing; }},
      {"ZIP=zip -q,unzip -o", [&](auto& c) { return g(c).archivers.zip.pack == "zip -q" &&
                                                    g(c).archivers.zip.unpack == "unzip -o"; }},
      {"ZIP=PKZIP", [&](auto& c) { return g(c).archivers.zip.pack.empty() &&
                                          g(c).archivers.zip.unpack == "PKZIP"; }},
      {"PAK=a,b", [&](auto& c) { return g(c).archivers.pak == ArchiverCommand{"a", "b"}; }},
      {"ARJ=c,d", [&](auto& c) { return g(c).archivers.arj == ArchiverCommand{"c", "d"}; }},
      {"RAR=e,f", [&](auto& c) { return g(c).archivers.rar == ArchiverCommand{"e", "f"}; }},
      {"NAME=" + std::string(80, 'x'),
       [&](auto& c) { return g(c).sysopName == std::string(maxSysopText, 'x'); }},
  };
  for (const LineCase& t : cases) {
    SCOPED_TRACE(t.line);
    EditorConfig c = startupConfig();
    c.global.qwkPath = "Q0";
    parseGlobalConfig(t.line + "\r\n", c);
    EXPECT_TRUE(t.holds(c));
  }
}

TEST(GlobalConfigTest, ANewConfigurationIsTwelveLinesOfDefaults) {
  EditorConfig c = startupConfig();
  applyNoGlobalFileDefaults(c);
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
  parseGlobalConfig("NAME=Joe\r\nLOCKWAIT=30\r\n; a comment\r\nnAME=lower\r\n", c);
  EXPECT_EQ(c.global.hubSysopName, "Joe");
  std::string text = globalConfigText(c);
  EXPECT_EQ(text.find("NAME=Joe,"), std::string::npos);
  EXPECT_NE(text.find("\r\nLOCKWAIT=30\r\n; a comment\r\n"), std::string::npos);
  // A lower-case spelling of an edited key would override the editor's line.
  EXPECT_EQ(text.find("nAME"), std::string::npos);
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
  ASSERT_EQ(saveGlobalConfig(dos, c), DosCode::Ok);

  TosserSettings settings;
  ConferenceTable table;
  SettingsTarget target{settings, table, nullptr, {}, {}, nullptr};
  ASSERT_EQ(readSettingsFile(dos, "QTOSS", target), DosCode::Ok);
  EXPECT_EQ(settings.sysopName, "Joe Sysop");
  EXPECT_EQ(settings.qwkPath, c.global.qwkPath);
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
  EXPECT_NE(text.find("\r\nZIP=zip -q," + command + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n" + other + "\r\n"), std::string::npos);
}

TEST(GlobalConfigTest, AFailedSaveKeepsTheOldFile) {
  MemoryDos memory;
  memory.putFile("QTOSS.CFG", "NAME=Old\r\n");
  FaultyDos dos(memory);
  dos.failNext(FaultyDos::Op::Rename, DosCode::AccessDenied);
  EditorConfig c = startupConfig();
  c.global.sysopName = "New";
  EXPECT_EQ(saveGlobalConfig(dos, c), DosCode::AccessDenied);
  EXPECT_EQ(memory.fileText("QTOSS.CFG"), "NAME=Old\r\n");
}

TEST(GlobalConfigTest, LoadingAMissingFileChangesNothing) {
  MemoryDos dos;
  EditorConfig c = startupConfig();
  c.global.sysopName = "Kept";
  EXPECT_EQ(loadGlobalConfig(dos, c), DosCode::FileNotFound);
  EXPECT_EQ(c.global.sysopName, "Kept");
}

}  // namespace
}  // namespace qtoss::editor
