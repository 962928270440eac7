// The JAM bases a qtoss import writes, read back through jamnntpd (an NNTP
// server with a JAM library of its own): every tossed message is served with
// its header and whole text, a 300-character line included. The server
// listens on every interface, so starting it moves the test into a private
// network namespace with only the loopback device up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/jamnntpd.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::writeWholeFile;

class ImportNntp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::jamnntpdInstalled()) GTEST_SKIP() << "jamnntpd is not installed";
  }

  testing::ScopedTempDir dir;
  testing::ScopedTempDir scratch;
  testing::JamnntpdServer server{dir.path() / "nntp"};
  testing::NntpClient& nntp = server.client();
};

TEST_F(ImportNntp, TossedMessagesAreServedWhole) {
  const fs::path qwk = dir.path() / "qwk";
  const std::string base = (dir.path() / "msgs" / "GENERAL").string();
  fs::create_directories(qwk);
  writeWholeFile(dir.path() / "QTOSS.CFG", "NAME=Sysop\r\nQWKPATH=" + qwk.string() + "/\r\n");
  writeWholeFile(dir.path() / "HUB.CFG", "1=J" + base + ",1\r\n");
  writeWholeFile(dir.path() / "HUB.CNF", "1\r\n1 General\r\n");

  const std::string longLine = std::string(150, 'a') + std::string(150, 'b');
  std::vector<testing::PacketMessage> msgs(2);
  msgs[0].from = "Ann Archer";
  msgs[0].to = "Bob Baker";
  msgs[0].subject = "First from the hub";
  msgs[0].lines = {"Hello Bob,", "", longLine, "Bye"};
  msgs[0].netTag = true;
  msgs[1].from = "Carl Cooper";
  msgs[1].subject = "Second";
  msgs[1].lines = {"Just one line."};
  msgs[1].netTag = true;
  const fs::path staging = scratch.path() / "staging";
  fs::create_directories(staging);
  testing::writePacketFiles(staging, testing::buildMessagesDat(msgs), "");
  testing::zipPacket(qwk / "HUB.QWK", {staging / "MESSAGES.DAT"});

  testing::BinaryRun run;
  run.args = {testing::binaryPath("qtoss").string(), "HUB", "/I"};
  run.workDir = dir.path();
  run.unsetEnv = {"QTOSS", "RA"};
  run.env = {{"TMPDIR", scratch.path().string()}};
  const testing::BinaryResult r = testing::runBinary(run);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  ASSERT_EQ(server.start({{"HUB.GENERAL", base}}), "");
  const std::string group = nntp.group("HUB.GENERAL");
  ASSERT_EQ(group.substr(0, 6), "211 2 ") << group;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    SCOPED_TRACE(i + 1);
    testing::NntpArticle a;
    const std::string reply = nntp.article(static_cast<int>(i + 1), &a);
    ASSERT_EQ(reply.substr(0, 3), "220") << reply;
    EXPECT_EQ(a.headers["Subject"], msgs[i].subject);
    EXPECT_TRUE(a.headers["From"].starts_with(msgs[i].from)) << a.headers["From"];
    EXPECT_EQ(a.body, msgs[i].lines);
  }
}

}  // namespace
}  // namespace qtoss
