// Ezycom boards through the built programs: local messages posted with qbase
// exported into HUB.REP (opened with Info-ZIP's unzip) and marked Sent, from
// a tree whose file names are in another case than qtoss makes them; an
// Ezycom board as the bad-message base of a new tree; and the import's
// refusal of a conference mapped to a board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgbase/ezycom/ezy_base.h"
#include "platform/posix_dos.h"
#include "testing/qtoss_site.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::BinaryResult;
using testing::runQbase;
using testing::subjectsOf;
using testing::BinaryRun;


int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class EzycomEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::findOnPath("zip").empty() || testing::findOnPath("unzip").empty())
      GTEST_SKIP() << "Info-ZIP zip and unzip are needed";
  }


  BinaryResult checkHub() const {
    BinaryRun run = site_.qtossRun(false);
    run.args = {testing::binaryPath("qtoss").string(), "--check", "HUB"};
    return testing::runBinary(run);
  }

  void appendHubLine(const std::string& line) {
    const fs::path cfg = site_.configDir() / "HUB.CFG";
    testing::writeWholeFile(cfg, testing::readWholeFile(cfg) + line + "\r\n");
  }

  testing::ScopedTempDir dir_;
  testing::QtossSite site_{dir_.path(), 3};
};

TEST_F(EzycomEndToEnd, LocalMessagesAreExportedAndMarkedSent) {
  site_.setBaseType('E');
  site_.writeConfig();
  ASSERT_TRUE(site_.postLocal(1, "Reply one", "Local text\n"));
  ASSERT_TRUE(site_.postLocal(3, "Reply three", "More local text\n"));
  ASSERT_TRUE(site_.postLocal(3, "Deleted", "Not to be sent\n"));
  ASSERT_TRUE(site_.postLocal(3, "Long reply", std::string(20000, 'x') + "\n"));
  {
    // A deleted message keeps its record, and the export passes over it.
    PosixDos dos;
    SharedFiles files(dos);
    ezy::EzyBase board(files);
    board.setBasePath(site_.baseId(3).substr(1));
    ASSERT_EQ(board.openBase(), DosCode::Ok);
    board.seekFirst(2);
    board.readHeader();
    ASSERT_EQ(board.getSubject(), "Deleted");
    board.deleteMessage();
    ASSERT_EQ(board.lastError(), DosCode::Ok);
  }

  // The tree as a DOS machine would have left it: names in other cases.
  const fs::path root = site_.baseDir();
  fs::rename(root / "AREA1", root / "area1");
  fs::rename(root / "area1" / "MsgH001.BBS", root / "area1" / "msgh001.bbs");
  fs::rename(root / "area1" / "MsgT003.BBS", root / "area1" / "MSGT003.BBS");
  fs::rename(root / "MsgCount.Bbs", root / "MSGCOUNT.BBS");
  const std::string counts = testing::readWholeFile(root / "MSGCOUNT.BBS");
  ASSERT_EQ(counts.size(), 2048u);
  EXPECT_EQ(counts[0], 1);  // board 1: one message
  EXPECT_EQ(counts[4], 3);  // board 3: deleting leaves the count

  BinaryResult r = site_.qtoss(false);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  const std::vector<testing::ReplyEntry> replies = site_.replies();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].conference, 1);
  EXPECT_EQ(replies[0].subject, "Reply one");
  EXPECT_EQ(replies[1].conference, 3);
  EXPECT_EQ(replies[1].subject, "Reply three");
  EXPECT_EQ(replies[2].subject, "Long reply");
  const std::string log = site_.log();
  EXPECT_EQ(count(log, "Msg #3 of " + site_.baseId(3) + ": text cut to 16000 characters"), 1)
      << site_.logTail();
  for (int c : {1, 3}) {
    for (const auto& m : site_.messages(c)) EXPECT_EQ(m.sent, m.subject != "Deleted") << m.subject;
    const BinaryResult check = site_.checkBase(c);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
  // Found in their cases, none made beside them.
  EXPECT_FALSE(fs::exists(root / "AREA1"));
  EXPECT_FALSE(fs::exists(root / "MsgCount.Bbs"));

  r = site_.qtoss(false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(site_.replies().size(), 3u);  // nothing sent twice
}

// KEEPBAD names a board of a tree whose root is there and whose area
// directory is not: the directory is made, the unmapped conference's mail
// goes there without a Bad Base Type line, and a conference mapped to a
// board is refused with one line and goes there too.
TEST_F(EzycomEndToEnd, AnEzycomBoardAsTheBadMessageBase) {
  const fs::path ezy = site_.baseDir() / "ezy";
  const std::string bad = "E0001" + ezy.string() + "/";
  const std::string mapped = "E0002" + ezy.string() + "/";
  site_.writeConfig("BAD=KEEP\r\nKEEPBAD=" + bad + "\r\n");
  fs::create_directories(ezy);
  appendHubLine("8=" + mapped + ",1");
  site_.dropPacket("HUB.QWK", {testing::packetMessage(1, "Mapped", {"fine"}),
                               testing::packetMessage(7, "Unmapped", {"goes to bad"}),
                               testing::packetMessage(8, "To a board", {"refused"}),
                               testing::packetMessage(8, "To a board too", {"refused again"})});
  const BinaryResult r = site_.qtoss(true);
  ASSERT_EQ(r.exitCode, 0) << r.err << site_.logTail();
  EXPECT_TRUE(site_.qwkFiles().empty());
  EXPECT_EQ(subjectsOf(site_.messages(1)), std::vector<std::string>{"Mapped"});
  EXPECT_TRUE(fs::exists(ezy / "AREA1" / "MsgH001.BBS"));
  EXPECT_FALSE(fs::exists(ezy / "AREA1" / "MsgH002.BBS"));
  const std::string log = site_.log();
  EXPECT_EQ(count(log, "Bad Base Type: " + bad), 0) << site_.logTail();
  EXPECT_EQ(count(log, "Bad Base Type: " + mapped), 1) << log;

  const BinaryResult listed = runQbase({"list", bad, "--json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(count(listed.out, "\"subject\""), 3) << listed.out;
  for (const char* s : {"Unmapped", "To a board", "To a board too"})
    EXPECT_NE(listed.out.find(std::string("\"subject\":\"") + s + "\""), std::string::npos) << s;
  const BinaryResult shown = runQbase({"show", bad, "1"});
  EXPECT_NE(shown.out.find("AREA:@QHUB 7"), std::string::npos) << shown.out;
  const BinaryResult check = runQbase({"check", bad});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const BinaryResult hubCheck = checkHub();
  EXPECT_EQ(hubCheck.exitCode, 0) << hubCheck.out;
  EXPECT_NE(hubCheck.out.find("ok      KEEPBAD: " + bad + " opens (Ezycom)\n"), std::string::npos)
      << hubCheck.out;
  EXPECT_NE(hubCheck.out.find("note    conference 8 (8): " + mapped +
                              " is of a type (Ezycom) that cannot take imported mail; its mail "
                              "goes to KEEPBAD\n"),
            std::string::npos)
      << hubCheck.out;

  // Conference 7 gets a base: its message moves there once, and the deleted
  // record it leaves in the board is not moved again by the next run.
  appendHubLine("7=J" + (site_.baseDir() / "seven").string() + ",1");
  for (int run = 0; run < 2; ++run) {
    const BinaryResult e = site_.qtoss(false);
    ASSERT_EQ(e.exitCode, 0) << e.err << site_.logTail();
  }
  EXPECT_EQ(count(site_.log(), "Retossed bad message to 7"), 1) << site_.logTail();
  const BinaryResult seven = runQbase({"list", "J" + (site_.baseDir() / "seven").string(), "--json"});
  EXPECT_EQ(count(seven.out, "\"subject\":\"Unmapped\""), 1) << seven.out;
}

// With no bad base, a conference mapped to a board keeps its packet; and
// a board number out of range stores nothing and makes nothing.
TEST_F(EzycomEndToEnd, ConferencesMappedToBoardsKeepThePacketWithoutABadBase) {
  const fs::path ezy = site_.baseDir() / "ezy";
  site_.writeConfig();
  fs::create_directories(ezy);
  const std::string mapped = "E0002" + ezy.string() + "/";
  appendHubLine("8=" + mapped + ",1");
  site_.dropPacket("HUB.QWK", {testing::packetMessage(8, "To a board", {"refused"})});
  BinaryResult r = site_.qtoss(true);
  EXPECT_EQ(r.exitCode, 100) << r.err << site_.logTail();
  EXPECT_EQ(site_.qwkFiles(), std::vector<std::string>{"HUB.QWK"});
  EXPECT_EQ(count(site_.log(), "Bad Base Type: " + mapped), 2) << site_.logTail();  // and "Not stored"
  EXPECT_TRUE(fs::is_empty(ezy));

  const std::string zero = "E0000" + ezy.string() + "/";
  testing::writeWholeFile(site_.configDir() / "QTOSS.CFG",
                          testing::readWholeFile(site_.configDir() / "QTOSS.CFG") +
                              "BAD=KEEP\r\nKEEPBAD=" + zero + "\r\n");
  r = site_.qtoss(true);
  EXPECT_EQ(r.exitCode, 100) << r.err << site_.logTail();
  EXPECT_NE(site_.log().find("Cannot open " + zero + " (BadBoardNumber(96))"), std::string::npos)
      << site_.logTail();
  const BinaryResult hubCheck = checkHub();
  EXPECT_EQ(hubCheck.exitCode, 103) << hubCheck.out;
  EXPECT_NE(hubCheck.out.find("PROBLEM KEEPBAD: " + zero + " cannot be opened (BadBoardNumber(96))"),
            std::string::npos)
      << hubCheck.out;
  EXPECT_EQ(site_.qwkFiles(), std::vector<std::string>{"HUB.QWK"});
  EXPECT_TRUE(fs::is_empty(ezy));
}

}  // namespace
}  // namespace qtoss
