// The whole pipeline as the program runs it, through runTosser, over
// MemoryDos, with every archiver started through a FakeSpawner that packs
// and unpacks a small archive format of its own.
#include "tosser/tossing_pipeline.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "msgbase/handle.h"
#include "msgbase/shared_file.h"
#include "platform/memory_dos.h"
#include "testing/fake_spawner.h"
#include "testing/packet_builder.h"
#include "tosser/driver.h"

namespace qtoss {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The fake archive: "PK", then per member its name, a LF, its size, a LF and
// its bytes. The first byte makes it a ZIP packet for the archiver rules.
std::string fakeArchive(const Members& members) {
  std::string out = "PK";
  for (const auto& [name, bytes] : members) {
    out.append(name).append("\n").append(std::to_string(bytes.size())).append("\n").append(bytes);
  }
  return out;
}

Members fakeMembers(const std::string& archive) {
  Members out;
  std::size_t at = 2;
  while (at < archive.size()) {
    const std::size_t nameEnd = archive.find('\n', at);
    const std::size_t sizeEnd = archive.find('\n', nameEnd + 1);
    if (nameEnd == std::string::npos || sizeEnd == std::string::npos) break;
    const std::size_t size = std::stoul(archive.substr(nameEnd + 1, sizeEnd - nameEnd - 1));
    out.emplace_back(archive.substr(at, nameEnd - at), archive.substr(sizeEnd + 1, size));
    at = sizeEnd + 1 + size;
  }
  return out;
}

std::string fileNameOf(const std::string& path) {
  return path.substr(path.find_last_of("\\/") + 1);
}

bool exists(MemoryDos& dos, std::string_view path) {
  std::uint8_t a = 0;
  return isOk(dos.fileAttributes(path, a));
}

class TossingPipelineTest : public ::testing::Test {
 protected:
  static constexpr const char* general = "JC:\\MSGS\\GENERAL";

  void SetUp() override {
    dos.setNow({2026, 12, 24, 21, 40, 0, 0});
    for (const char* d : {"C:\\BBS", "C:\\BIN", "C:\\QWK", "C:\\REP", "C:\\WORK", "C:\\MSGS"}) {
      (void)dos.makeDir(d);
    }
    dos.setEnv("QTOSS", "C:\\BBS");
    dos.setEnv("PATH", "C:\\BIN");
    dos.putFile("C:\\BIN\\PKZIP.EXE", "");
    dos.putFile("C:\\BIN\\PKUNZIP.EXE", "");
    dos.putFile("C:\\BBS\\QTOSS.CFG",
                "NAME=Sysop\r\nQWKPATH=C:\\QWK\\\r\nREPPATH=C:\\REP\\\r\nWORKPATH=C:\\WORK\\\r\n");
    dos.putFile("C:\\BBS\\HUB.CFG",
                "ORIGIN=1,My BBS\r\nHUBORIGIN=1, * Origin: the hub\r\n1=JC:\\MSGS\\GENERAL,1\r\n");
    dos.putFile("C:\\BBS\\HUB.CNF", "1\r\n1 General\r\n");

    // PKUNZIP -e -o archive target; PKZIP -a archive files...
    fake.on("PKUNZIP", [this](const SpawnRequest& r) -> RunResult {
      if (r.args.size() < 4) return 1;
      for (const auto& [name, bytes] : fakeMembers(dos.fileText(r.args[2]))) {
        dos.putFile(r.args[3] + name, bytes);
      }
      return run::ok;
    });
    fake.on("PKZIP", [this](const SpawnRequest& r) -> RunResult {
      if (r.args.size() < 3) return 1;
      Members members = exists(dos, r.args[1]) ? fakeMembers(dos.fileText(r.args[1])) : Members{};
      for (std::size_t i = 2; i < r.args.size(); ++i) {
        members.emplace_back(fileNameOf(r.args[i]), dos.fileText(r.args[i]));
      }
      dos.putFile(r.args[1], fakeArchive(members));
      return run::ok;
    });
  }

  int runQtoss(const std::vector<std::string>& args) {
    TossingPipeline pipeline(dos, fake);
    return runTosser(args, dos, pipeline, nullptr, out);
  }

  std::vector<std::string> programsRun() const {
    std::vector<std::string> names;
    for (const SpawnRequest& r : fake.requests()) names.push_back(testing::programKey(r.program));
    return names;
  }

  MemoryDos dos;
  testing::FakeSpawner fake;
  std::ostringstream out;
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
