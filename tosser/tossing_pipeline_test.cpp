// The whole pipeline as the program runs it, through runTosser, over
// MemoryDos, with every archiver started through a FakeSpawner that packs
// and unpacks a small archive format of its own.
#include "tosser/tossing_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/handle.h"
#include "msgbase/shared_file.h"
#include "platform/memory_dos.h"
#include "testing/packet_builder.h"
#include "tosser/pipeline_test_site.h"

namespace qtoss {
namespace {

using testing::fakeArchive;
using testing::fakeMembers;
using testing::fileNameOf;
using testing::Members;

bool exists(MemoryDos& dos, std::string_view path) {
  std::uint8_t a = 0;
  return isOk(dos.fileAttributes(path, a));
}

class TossingPipelineTest : public ::testing::Test {
 protected:
  static constexpr const char* general = testing::PipelineSite::general;

  int runQtoss(const std::vector<std::string>& args) { return site.run(args); }
  std::vector<std::string> programsRun() const { return site.programsRun(); }

  testing::PipelineSite site;
  MemoryDos& dos = site.dos;
  testing::FakeSpawner& fake = site.fake;
};

TEST_F(TossingPipelineTest, ImportRunTossesThePacketThroughTheSpawner) {
  testing::PacketMessage m;
  m.conference = 1;
  m.subject = "Hello";
  m.lines = {"First line", "Second line"};
  dos.putFile("C:\\QWK\\HUB.QWK", fakeArchive({{"MESSAGES.DAT", testing::buildMessagesDat({m})}}));

  EXPECT_EQ(runQtoss({"HUB", "/I"}), 0);
  EXPECT_EQ(programsRun(), std::vector<std::string>{"PKUNZIP"});
  EXPECT_EQ(fileNameOf(fake.requests().at(0).args.at(2)), "HUB.QWK");

  SharedFiles files(dos);
  MsgBaseHandle h(files);
  ASSERT_TRUE(h.openOrCreate(general));
  MsgBase& b = h.base();
  b.seekFirst(1);
  ASSERT_TRUE(b.seekFound());
  b.readHeader();
  EXPECT_EQ(b.getSubject(), "Hello");
  EXPECT_TRUE(b.isSent());
  b.startText();
  std::string text;
  while (!b.endOfText()) text.push_back(b.readChar());
  EXPECT_EQ(text, std::string("First line\rSecond line\r---\r") + std::string(taglineText) +
                      " * Origin: the hub\r");
  b.seekNext();
  EXPECT_FALSE(b.seekFound());
  h.close();

  EXPECT_FALSE(exists(dos, "C:\\QWK\\HUB.QWK"));  // tossed, so deleted
  const std::string log = dos.fileText("C:\\BBS\\QTOSS.LOG");
  EXPECT_NE(log.find("Total imported: 1, Dupes: 0, Bad: 0"), std::string::npos) << log;
}

// The mail program may put a new packet of the same name in place while the
// run tosses the old one: the file deleted at the end must be the one tossed.
TEST_F(TossingPipelineTest, APacketReplacedDuringTheRunIsNotDeleted) {
  testing::PacketMessage first;
  first.conference = 1;
  first.subject = "First";
  first.lines = {"one"};
  testing::PacketMessage second = first;
  second.subject = "Second";
  second.lines = {"two", "and more"};
  const std::string newer =
      fakeArchive({{"MESSAGES.DAT", testing::buildMessagesDat({first, second})}});
  dos.putFile("C:\\QWK\\HUB.QWK", fakeArchive({{"MESSAGES.DAT", testing::buildMessagesDat({first})}}));
  fake.on("PKUNZIP", [this, &newer](const SpawnRequest& r) -> RunResult {
    for (const auto& [name, bytes] : fakeMembers(dos.fileText(r.args.at(2)))) {
      dos.putFile(r.args.at(3) + name, bytes);
    }
    dos.putFile(r.args.at(2), newer);  // arrives once this one is unpacked
    return run::ok;
  });

  EXPECT_EQ(runQtoss({"HUB", "/I"}), 0);
  EXPECT_EQ(dos.fileText("C:\\QWK\\HUB.QWK"), newer);
  const std::string log = dos.fileText("C:\\BBS\\QTOSS.LOG");
  EXPECT_NE(log.find("HUB.QWK changed after it was tossed"), std::string::npos) << log;
}

TEST_F(TossingPipelineTest, ExportRunPacksTheReplyThroughTheSpawner) {
  {
    SharedFiles files(dos);
    MsgBaseHandle h(files);
    ASSERT_TRUE(h.openOrCreate(general));
    MsgBase& b = h.base();
    ASSERT_TRUE(b.lockBase());
    b.startNewMessage();
    b.setTo("Hub Sysop");
    b.setFrom("Sysop");
    b.setSubject("Reply");
    b.setDate("12-24-26");
    b.setTime("21:30");
    b.setLocal(true);
    b.writeLine("Hello hub");
    ASSERT_EQ(b.writeMessage(), DosCode::Ok);
    b.unlockBase();
  }

  EXPECT_EQ(runQtoss({"HUB"}), 0);
  // Packed, then unpacked again to check the packet before marking.
  EXPECT_EQ(programsRun(), (std::vector<std::string>{"PKZIP", "PKUNZIP"}));

  const Members rep = fakeMembers(dos.fileText("C:\\REP\\HUB.REP"));
  ASSERT_EQ(rep.size(), 1u);
  EXPECT_EQ(rep[0].first, "HUB.MSG");
  const std::string& msg = rep[0].second;
  ASSERT_EQ(msg.size() % 128, 0u);
  ASSERT_GE(msg.size(), 3u * 128);  // the packet block, a header, the text
  EXPECT_EQ(msg.substr(0, 3), "HUB");
  EXPECT_NE(msg.find("Reply"), std::string::npos);
  const std::string text =
      std::string("Hello hub\xE3---\xE3") + std::string(taglineText) + "My BBS\xE3";
  EXPECT_EQ(msg.substr(256, text.size()), text);

  SharedFiles files(dos);
  MsgBaseHandle h(files);
  ASSERT_TRUE(h.openOrCreate(general));
  h->seekFirst(1);
  ASSERT_TRUE(h->seekFound());
  h->readHeader();
  EXPECT_TRUE(h->isSent());
  const std::string log = dos.fileText("C:\\BBS\\QTOSS.LOG");
  EXPECT_NE(log.find("Total exported: 1"), std::string::npos) << log;
}

}  // namespace
}  // namespace qtoss
