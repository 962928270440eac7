#include "editor/bbs_config.h"

#include <gtest/gtest.h>

#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "tosser/config.h"

namespace qtoss::editor {
namespace {

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view l : lines) text.append(l).append("\r\n");
  return text;
}

class BbsFiles : public ::testing::Test {
 protected:
  BbsFiles() {
    config.global.sysopName = "Sysop";
    config.global.hubSysopName = "Sysop";
  }
  BbsLoad load(std::string_view name, std::string_view cfg) {
    dos.putFile(std::string(name) + ".CFG", cfg);
    return loadBbsConfig(dos, name, config);
  }
  std::string loadAndSave(std::string_view cfg) {
    EXPECT_TRUE(load("HUB", cfg).done);
    EXPECT_TRUE(saveBbsConfig(dos, config).done);
    return dos.fileText("HUB.CFG");
  }

  MemoryDos dos;
  EditorConfig config;
};

// Every line the editor writes, in its order.
const std::string fullFile = crlf({
    "NAME=Joe,Hub Joe",
    "ORIGIN=1,My BBS",
    "ORIGIN=3,Third, with a comma",
    "HUBORIGIN=2,Hub two",
    "BAD=KEEP,/srv/bbs/msgs/",
    "KEEPBAD=J/srv/bbs/msgs/bad",
    "MAXDUPES=5000",
    "ENCRYPT=YES,/srv/enc/,*.QE?",
    "OPTION=UPPERCASE",
    "OPTION=RAR",
    "OPTION=QWKE",
    "IMPORT=NEWS.TXT",
    "IMPORT=RULES.TXT",
    "10=J/srv/bbs/msgs/general,1",
    "2=JC:\\MSGS\\TECH,5",
    "10=J/srv/bbs/msgs/other,2",
});

TEST_F(BbsFiles, AFileInTheWrittenFormSurvivesLoadAndSaveByteForByte) {
  dos.putFile("HUB.CNF", "1\r\n10 General\r\n");
  EXPECT_EQ(loadAndSave(fullFile), fullFile);
  const BbsPart& b = config.bbs;
  EXPECT_EQ(config.global.sysopName, "Joe");
  EXPECT_EQ(config.global.hubSysopName, "Hub Joe");
  EXPECT_EQ(b.originLines[2], "Third, with a comma");
  EXPECT_EQ(b.hubOriginLines[1], "Hub two");
  EXPECT_EQ(b.badMode, BadMode::Keep);
  EXPECT_EQ(b.maxDupes, 5000);
  EXPECT_TRUE(b.decryptEnabled);
  EXPECT_EQ(b.encryptMask, "*.QE?");
  EXPECT_EQ(b.replyArchiver, ArchiverKind::Rar);
  EXPECT_TRUE(b.upperCaseNames);
  EXPECT_TRUE(b.qwke);
  ASSERT_EQ(b.conferences.size(), 3U);
  EXPECT_EQ(b.conferences[1], (ConferenceMapping{"JC:\\MSGS\\TECH", 2, 5}));
  EXPECT_EQ(b.conferenceNames.size(), 1U);
}

// What a save writes differently from a file written by hand.
TEST_F(BbsFiles, HandWrittenFilesComeBackWithTheDocumentedRewrites) {
  struct Case {
    std::string in, out;
  };
  // Without BAD, KEEPBAD and MAXDUPES lines (and no QTOSS.CFG giving them):
  // qtoss's defaults, the automatic JAM path as it was.
  const std::string tail = crlf({"BAD=IGNORE,C:\\MSGS\\", "KEEPBAD=", "MAXDUPES=10000"});
  const Case cases[] = {
      // Equal names need no NAME line; one name sets both.
      {crlf({"NAME=Sysop,Sysop"}), tail},
      {crlf({"NAME=Joe"}), tail},
      // A third field stays as it was, the origin number before it too; no
      // comma means origin 1.
      {crlf({"100=JC:\\MSGS\\GENERAL,2,X", "5=J/m/five,1,", "6=J/m/six,x,y,z", "7=J/m/seven"}),
       tail + crlf({"100=JC:\\MSGS\\GENERAL,2,X", "5=J/m/five,1,", "6=J/m/six,0,y,z",
                    "7=J/m/seven,1"})},
      // Options come back one per line, the last archiver winning.
      {crlf({"OPTION=ARJ,UPPERCASE"}), tail + crlf({"OPTION=UPPERCASE", "OPTION=ARJ"})},
      {crlf({"option=pak,zip,rar", "OPTION=qwke"}), tail + crlf({"OPTION=RAR", "OPTION=QWKE"})},
      // Lower-case keys; BAD's mode word in any case, kept as it was spelled;
      // a hub origin without its number, which the tosser does not take, kept.
      {crlf({"huborigin=2,Hello, world", "bad=auto,/m/", "maxdupes=+20", "HUBORIGIN=No number"}),
       crlf({"HUBORIGIN=2,Hello, world", "BAD=auto,/m/", "KEEPBAD=", "MAXDUPES=20",
             "HUBORIGIN=No number"})},
      {crlf({"BAD=Dump,/m/"}), crlf({"BAD=Dump,/m/", "KEEPBAD=", "MAXDUPES=10000"})},
      // Lines the editor does not edit go to the end as they were.
      {crlf({"; my hub", "DUPECHECK=NO", "1=J/a,1", "", "ORIGIN=9,nine", "X=y"}),
       tail + crlf({"1=J/a,1", "; my hub", "DUPECHECK=NO", "ORIGIN=9,nine", "X=y"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    config = EditorConfig{};
    config.global.sysopName = config.global.hubSysopName = "Sysop";
    EXPECT_EQ(loadAndSave(c.in), c.out);
  }
}

TEST_F(BbsFiles, LoadReadsAsTheTosserReads) {
  config.bbs.badMode = BadMode::Ignore;
  ASSERT_TRUE(load("HUB", crlf({"BAD=auto,C:\\MSGS\\", "100=JC:\\MSGS\\GENERAL,2,X",
                                "ENCRYPT=NO,/enc/,*.*", "ORIGIN=x,not a number"}))
                  .done);
  EXPECT_EQ(config.bbs.badMode, BadMode::Auto);  // the mode word in any case
  EXPECT_EQ(config.bbs.autoJamPath, "C:\\MSGS\\");
  EXPECT_EQ(config.bbs.conferences.at(0), (ConferenceMapping{"JC:\\MSGS\\GENERAL", 100, 2, "X"}));
  EXPECT_FALSE(config.bbs.decryptEnabled);

  // A mode changed in the dialog is written in the editor's word.
  config.bbs.badMode = BadMode::Keep;
  EXPECT_NE(bbsConfigText(config).find("BAD=KEEP,C:\\MSGS\\\r\n"), std::string::npos);
  ASSERT_TRUE(load("HUB", crlf({"BAD=ignore"})).done);
  EXPECT_EQ(config.bbs.badMode, BadMode::Ignore);
  ASSERT_TRUE(load("HUB", crlf({"BAD=x"})).done);
  EXPECT_EQ(config.bbs.badMode, BadMode::Keep);
}

TEST_F(BbsFiles, LoadingASecondHubKeepsNothingOfTheFirstThatItsFileLeavesOut) {
  ASSERT_TRUE(load("A", crlf({"NAME=Joe,Hub Joe", "ORIGIN=1,A's line", "ENCRYPT=YES,/e/,*.*",
                              "OPTION=UPPERCASE,ARJ,QWKE", "IMPORT=ONE", "IMPORT=TWO",
                              "IMPORT=THREE", "; a", "1=J/a,1"}))
                  .done);
  ASSERT_EQ(config.bbs.importFiles.size(), 3U);
  ASSERT_TRUE(load("B", crlf({"IMPORT=FOUR", "IMPORT=FIVE", "2=J/b,1"})).done);
  const BbsPart& b = config.bbs;
  EXPECT_EQ(b.bbsName, "B");
  EXPECT_EQ(b.importFiles, (std::vector<std::string>{"FOUR", "FIVE"}));
  EXPECT_EQ(b.conferences, (std::vector<ConferenceMapping>{{"J/b", 2, 1}}));
  EXPECT_TRUE(b.keptLines.empty());
  EXPECT_EQ(config.global.hubSysopName, config.global.sysopName);
  EXPECT_EQ(b.originLines[0], "");
  EXPECT_FALSE(b.decryptEnabled);
  EXPECT_FALSE(b.upperCaseNames);
  EXPECT_FALSE(b.qwke);
  EXPECT_EQ(b.replyArchiver, ArchiverKind::Zip);
}

// A save always writes BAD, KEEPBAD and MAXDUPES: a hub file without them
// must come back as what qtoss read without them, from QTOSS.CFG or its
// defaults, whatever the hub loaded before had.
TEST_F(BbsFiles, KeysAHubFileLeavesOutComeBackAsTheTosserReadThem) {
  // QTOSS.CFG's lines the editor keeps, as it loaded them.
  const std::vector<std::vector<std::string>> shared = {
      {},
      {"BAD=AUTO,/q/auto/", "KEEPBAD=J/q/bad", "MAXDUPES=77"},
      {"bad=keep", "maxdupes=x", "LOCKWAIT=5"},
  };
  auto tosserReads = [this](std::string_view hub) {
    std::pair<TosserSettings, ConferenceTable> read;
    SettingsTarget target{read.first, read.second, nullptr, {}, {}};
    EXPECT_EQ(readSettingsFile(dos, "QTOSS", target), DosCode::Ok);
    EXPECT_EQ(readSettingsFile(dos, hub, target), DosCode::Ok);
    return read.first;
  };
  const std::string hubFile = crlf({"1=J/a,1"});
  for (const std::vector<std::string>& lines : shared) {
    std::string qtossCfg;
    for (const std::string& l : lines) qtossCfg += l + "\r\n";
    SCOPED_TRACE(qtossCfg);
    dos.putFile("QTOSS.CFG", qtossCfg);
    config.global.keptLines = lines;
    ASSERT_TRUE(load("OTHER", crlf({"BAD=KEEP,/o/", "KEEPBAD=J/o/bad", "MAXDUPES=5"})).done);
    dos.putFile("ORIG.CFG", hubFile);
    ASSERT_TRUE(load("HUB", hubFile).done);
    EXPECT_TRUE(config.bbs.keptLines.empty());
    ASSERT_TRUE(saveBbsConfig(dos, config).done);
    EXPECT_EQ(tosserReads("HUB"), tosserReads("ORIG")) << dos.fileText("HUB.CFG");
  }
}

TEST_F(BbsFiles, MissingFilesAreSaidAndTheNameTakenOver) {
  config.bbs.conferenceNames.add(1, "Kept");
  config.bbs.conferences.push_back({"J/x", 1, 1});
  BbsLoad r = loadBbsConfig(dos, "NOHUB", config);
  EXPECT_TRUE(r.done);
  EXPECT_FALSE(r.cfgFound);
  EXPECT_EQ(r.messages, (std::vector<std::string>{".CNF not found", ".CFG not found"}));
  EXPECT_EQ(config.bbs.bbsName, "NOHUB");
  EXPECT_TRUE(config.bbs.conferences.empty());
  EXPECT_EQ(config.bbs.conferenceNames.conferenceName(1), "Kept");

  dos.putFile("HUB.CNF", "1\r\n3 Three\r\n");
  r = loadBbsConfig(dos, "HUB", config);
  EXPECT_EQ(r.messages, (std::vector<std::string>{".CFG not found"}));
  EXPECT_EQ(config.bbs.conferenceNames.conferenceName(3), "Three");
  EXPECT_EQ(config.bbs.conferenceNames.size(), 1U);
}

TEST_F(BbsFiles, AFileThatCannotBeReadChangesNothing) {
  dos.putFile("HUB.CNF", "1\r\n3 Three\r\n");
  dos.putFile("HUB.CFG", "1=J/a,1\r\n");
  config.bbs.bbsName = "OLD";
  config.bbs.conferences.push_back({"J/x", 1, 1});
  const EditorConfig before = config;
  for (const char* file : {"HUB.CNF", "HUB.CFG"}) {
    SCOPED_TRACE(file);
    FaultyDos faulty(dos);
    faulty.failNextFor(FaultyDos::Op::Read, file, DosCode::AccessDenied, FaultyDos::forever);
    const BbsLoad r = loadBbsConfig(faulty, "HUB", config);
    EXPECT_FALSE(r.done);
    ASSERT_EQ(r.messages.size(), 1U);
    EXPECT_NE(r.messages[0].find(file), std::string::npos) << r.messages[0];
    EXPECT_EQ(config, before);
  }
}

TEST_F(BbsFiles, TablesPastTheirRoomLoadTheFirstAndKeepTheRest) {
  std::string text;
  for (int i = 0; i < 402; ++i) text += std::to_string(i) + "=J/m/c" + std::to_string(i) + ",1\r\n";
  for (int i = 0; i < 26; ++i) text += "IMPORT=F" + std::to_string(i) + "\r\n";
  text += "IMPORT=" + std::string(21, 'n') + "\r\n";
  const BbsLoad r = load("HUB", text);
  EXPECT_EQ(config.bbs.conferences.size(), 400U);
  EXPECT_EQ(config.bbs.importFiles.size(), 25U);
  EXPECT_EQ(r.messages.size(), 3U);  // .CNF, conference rows, import lines; the cut is past 25
  ASSERT_TRUE(saveBbsConfig(dos, config).done);
  const std::string saved = dos.fileText("HUB.CFG");
  // Every conference line is still there, in its order.
  EXPECT_NE(saved.find("399=J/m/c399,1\r\n400=J/m/c400,1\r\n401=J/m/c401,1\r\nIMPORT=F25\r\n"),
            std::string::npos);

  // A long import name is cut to 20, and said.
  const BbsLoad cut = load("HUB", "IMPORT=" + std::string(21, 'n') + "\r\n");
  EXPECT_EQ(config.bbs.importFiles, std::vector<std::string>{std::string(20, 'n')});
  EXPECT_NE(cut.messages.back().find("cut to 20"), std::string::npos);
}

TEST_F(BbsFiles, ANameThatLeavesTheDirectoryIsRefused) {
  dos.putFile("C:\\OUT.CFG", "1=J/a,1\r\n");
  (void)dos.makeDir("C:\\BBS");
  ASSERT_EQ(dos.setCurrentDir("C:\\BBS"), DosCode::Ok);
  config.bbs.conferences.push_back({"J/mine", 1, 1});
  const EditorConfig before = config;
  for (const char* name : {"..\\OUT", "../OUT", "C:OUT", "\\OUT"}) {
    SCOPED_TRACE(name);
    const BbsLoad r = loadBbsConfig(dos, name, config);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(config, before);
    config.bbs.bbsName = name;
    EXPECT_FALSE(saveBbsConfig(dos, config).done);
    config = before;
  }
  EXPECT_EQ(dos.fileText("C:\\OUT.CFG"), "1=J/a,1\r\n");
  EXPECT_EQ(dos.list("C:\\BBS"), std::vector<std::string>{});
}

TEST_F(BbsFiles, EveryKeyTheTosserTakesFromAHubFileIsWritten) {
  for (const ConfigKey& key : configKeys()) {
    if (key.inHubFile == ConfigKey::Written::Never) continue;
    SCOPED_TRACE(key.text);
    EXPECT_TRUE(writesHubKey(key.text));
  }
  EXPECT_FALSE(writesHubKey("QWKPATH"));
}

TEST_F(BbsFiles, ASaveThatFailsLeavesTheOldFileWhole) {
  dos.putFile("HUB.CFG", "1=J/old,1\r\n");
  config.bbs.bbsName = "HUB";
  config.bbs.conferences.push_back({"J/new", 1, 1});
  for (FaultyDos::Op op : {FaultyDos::Op::CreateUnique, FaultyDos::Op::Write, FaultyDos::Op::Sync,
                           FaultyDos::Op::Rename}) {
    FaultyDos faulty(dos);
    faulty.failNext(op, DosCode::DiskFull);
    const BbsOutcome r = saveBbsConfig(faulty, config);
    EXPECT_FALSE(r.done);
    ASSERT_EQ(r.messages.size(), 1U);
    EXPECT_NE(r.messages[0].find("HUB.CFG"), std::string::npos);
    EXPECT_NE(r.messages[0].find("disk full"), std::string::npos);
    EXPECT_EQ(dos.fileText("HUB.CFG"), "1=J/old,1\r\n");
    EXPECT_EQ(dos.list("C:\\"), std::vector<std::string>{"HUB.CFG"});
  }
}

// The tosser reads what the editor wrote into the same settings and tables
// as it reads the file the editor loaded.
TEST_F(BbsFiles, TheTosserReadsTheSavedFileAsItReadTheLoadedOne) {
  auto tosserReads = [this](std::string_view bbsId) {
    std::pair<TosserSettings, ConferenceTable> read;
    SettingsTarget target{read.first, read.second, nullptr, {}, {}};
    EXPECT_EQ(readSettingsFile(dos, bbsId, target), DosCode::Ok);
    return read;
  };
  // Each after every line the editor writes.
  const std::vector<std::string> added = {
      crlf({"origin=4,Lower-case key", "3=J/m/three", "DUPECHECK=NO", "; note"}),
      crlf({"bad=auto,/srv/auto/"}),
      crlf({"BAD=ignore,/srv/auto/"}),
      crlf({"Bad=k"}),
      crlf({"HUBORIGIN=Hello, world", "huborigin=Text"}),
      crlf({"100=J/m/hundred,2,X", "101=J/m/empty,3,", "102=J/m/bad,X,Y", "103=J/m/no"}),
  };
  for (const std::string& more : added) {
    SCOPED_TRACE(more);
    const std::string original = fullFile + more;
    dos.putFile("ORIG.CFG", original);
    dos.putFile("HUB.CFG", original);
    ASSERT_TRUE(loadBbsConfig(dos, "HUB", config).done);
    ASSERT_TRUE(saveBbsConfig(dos, config).done);
    const auto [origSettings, origTable] = tosserReads("ORIG");
    const auto [savedSettings, savedTable] = tosserReads("HUB");
    EXPECT_EQ(savedSettings, origSettings) << dos.fileText("HUB.CFG");
    EXPECT_EQ(savedTable.entries(), origTable.entries()) << dos.fileText("HUB.CFG");
  }
  // The last file's third fields are there to the tosser.
  EXPECT_TRUE(tosserReads("HUB").second.conferenceLeaveUnsent(100));
  EXPECT_EQ(tosserReads("HUB").second.conferenceOrigin(100), 2);
}

}  // namespace
}  // namespace qtoss::editor
