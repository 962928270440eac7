// Posting the hub's text files over MemoryDos into a JAM base.
#include "tosser/text_import.h"

#include <gtest/gtest.h>

#include "testing/packet_builder.h"
#include "tosser/import_test_fixture.h"
#include "tosser/pipeline_test_site.h"

namespace qtoss {
namespace {

constexpr const char* sysopBase = "JC:\\MSGS\\SYSOP";

// Sets the sysop and the FILEIMPORT base beforehand, so a test only has to put files into the work
// directory and list their names.
class TextImportTest : public testing::ImportFixture {
 protected:
  TextImportTest() {
    run.settings.sysopName = "Joe Sysop";
    run.settings.importBaseId = sysopBase;
  }
  void put(const std::string& name, const std::string& text) {
    mem.putFile(std::string(workDir) + name, text);
  }
};

TEST_F(TextImportTest, EachFileBecomesAPrivateMessageToTheSysop) {
  put("NEWS.TXT", "Net news\r\n\r\nsecond para\r\n");
  put("rules.txt", "Be nice\n");  // found in any case, named as configured
  // This file exists, so its absence from the base shows that the name was refused, not that the
  // file was missing.
  mem.putFile("C:\\EVIL.TXT", "outside the work directory");
  run.settings.importFiles = {"NEWS.TXT", "MISSING.TXT", "RULES.TXT", "..\\EVIL.TXT",
                              "C:\\EVIL.TXT"};
  importTextFiles(run);

  const auto got = stored(sysopBase);
  // Of the five names two are posted: one file is missing, and two names lead out of the work
  // directory.
  ASSERT_EQ(got.size(), 2u);
  const std::vector<std::string> subjects{"NEWS.TXT", "RULES.TXT"};
  const std::vector<std::vector<std::string>> lines{{"Net news", "", "second para"},
                                                    {"Be nice"}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(subjects[i]);
    EXPECT_EQ(got[i].subject, subjects[i]);
    EXPECT_EQ(got[i].to, "Joe Sysop");
    EXPECT_EQ(got[i].from, "QTOSS");
    EXPECT_TRUE(got[i].isPrivate);
    EXPECT_TRUE(got[i].local);
    EXPECT_TRUE(got[i].sent);
    EXPECT_EQ(got[i].date, "12-22-26");
    // Only hours and minutes are kept, the first five characters of the time text.
    EXPECT_EQ(got[i].time, "13:05");
    EXPECT_EQ(got[i].lines, lines[i]);
  }
  EXPECT_TRUE(logHas("Skipped IMPORT=..\\EVIL.TXT: only a file of the work directory is read"));
  EXPECT_TRUE(logHas("Skipped IMPORT=C:\\EVIL.TXT: only a file of the work directory is read"));
  // A missing file is passed over without any log line, as an IMPORT line may name a file that the
  // hub did not send this time.
  for (const auto& l : logLines()) EXPECT_EQ(l.find("MISSING"), std::string::npos) << l;
}

TEST_F(TextImportTest, KeepsTheFirst150LinesOf150Characters) {
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\r\n";
  text.replace(0, 6, std::string(180, 'w'));  // the first line is too long as well
  put("BIG.TXT", text);
  run.settings.importFiles = {"BIG.TXT"};
  importTextFiles(run);
  const auto got = stored(sysopBase);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].lines.size(), 150u);
  EXPECT_EQ(got[0].lines.front(), std::string(150, 'w'));
  // The last line kept is number 150, so the end of the file is what was dropped; one log line
  // covers both cuts.
  EXPECT_EQ(got[0].lines.back(), "line 150");
  EXPECT_TRUE(logHas("IMPORT file BIG.TXT: posted its first 150 lines of at most 150 characters"));
}

// Without a FILEIMPORT base the bad base takes it; when the message cannot
// be stored, the packets it came with stay for the next run.
TEST_F(TextImportTest, ABaseThatRefusesTheMessageKeepsThePackets) {
  run.settings.importBaseId.clear();
  run.settings.badBaseId = "JC:\\MSGS\\BAD";
  run.tossedPackets = std::vector<PacketStamp>{{"HUB.QWK", 10, 20}};
  put("NEWS.TXT", "news\r\n");
  run.settings.importFiles = {"NEWS.TXT"};
  // Makes every write to the base's BAD.JDT fail until the faults are cleared, so the base can be
  // opened but the message cannot be stored.
  faulty.failNextFor(FaultyDos::Op::Write, "BAD.JDT", DosCode::AccessDenied, FaultyDos::forever);
  importTextFiles(run);
  faulty.clear();
  EXPECT_TRUE(stored("JC:\\MSGS\\BAD").empty());
  // The list is still set but empty, which means that no packet is deleted at the end of the run.
  EXPECT_TRUE(run.tossedPackets->empty());
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
  EXPECT_EQ(run.outcome.reason(), "IMPORT file NEWS.TXT could not be posted; packet HUB.QWK kept");

  // With the fault gone the same file is posted. The count of 1 also shows that the failed try
  // left no message behind.
  importTextFiles(run);
  EXPECT_EQ(stored("JC:\\MSGS\\BAD").size(), 1u);
}

// The files come inside the hub's packet: an import posts them, an export
// (whose work directory holds no packet) posts nothing.
TEST(TextImportRun, TheFilesOfTheHubsPacket) {
  testing::PipelineSite site;
  // GONE.TXT is named in the configuration but is not in the packet; the import below must still
  // end with 0.
  site.dos.putFile("C:\\BBS\\HUB.CFG", site.dos.fileText("C:\\BBS\\HUB.CFG") +
                                             "FILEIMPORT=JC:\\MSGS\\SYSOP\r\n"
                                             "IMPORT=NEWS.TXT\r\nIMPORT=GONE.TXT\r\n");
  const testing::PacketMessage m = testing::packetMessage(1, "Hello", {"hi"});
  site.dos.putFile("C:\\QWK\\HUB.QWK",
                   testing::fakeArchive({{"MESSAGES.DAT", testing::buildMessagesDat({m})},
                                         {"NEWS.TXT", "Hub news\r\n"}}));
  EXPECT_EQ(site.run({"HUB"}), 0);
  SharedFiles files(site.dos);
  // Opens the base anew for each count and makes it if it is missing, so 0 means no messages and
  // -1 that it could not be opened.
  auto count = [&files] {
    MsgBaseHandle h(files);
    if (!h.openOrCreate("JC:\\MSGS\\SYSOP")) return -1;
    return static_cast<int>(h->countMessages());
  };
  // The run without /I was an export: the packet was lying in its directory, yet nothing was
  // posted from it.
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(site.run({"HUB", "/I"}), 0) << site.log();
  EXPECT_EQ(count(), 1);
  EXPECT_NE(site.log().find("Posted IMPORT file NEWS.TXT to JC:\\MSGS\\SYSOP"), std::string::npos)
      << site.log();
  // Everything in the packet was stored, so the import deleted it.
  EXPECT_FALSE(site.dos.exists("C:\\QWK\\HUB.QWK"));
}

}  // namespace
}  // namespace qtoss
