// Packets on the host: built by the test packet builder, packed and unpacked
// by Info-ZIP, read and written through the real DOS services.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix_dos.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "tosser/qwk/control_dat.h"
#include "tosser/qwk/qwk_message_file.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::PacketMessage;

// Runs a program without a shell string: args[0] is the program's path and each further element is
// one argument. The caller has to check exitCode itself.
testing::BinaryResult run(std::vector<std::string> args) {
  testing::BinaryRun r;
  r.args = std::move(args);
  return testing::runBinary(r);
}

// Works on a real temporary directory through PosixDos, with Info-ZIP on the other side. Both
// unzip and zip have to be on the path; otherwise SetUp skips the test, and its body does not run.
class QwkPacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unzip_ = testing::findOnPath("unzip");
    if (unzip_.empty() || testing::findOnPath("zip").empty()) GTEST_SKIP() << "Info-ZIP missing";
  }
  // Unpacks packet into dir with Info-ZIP unzip.
  void unpack(const fs::path& packet, const fs::path& dir) {
    fs::create_directories(dir);
    const auto r = run({unzip_.string(), "-o", "-q", packet.string(), "-d", dir.string()});
    // A failed ASSERT leaves only this helper, not the test that called it. The caller goes on and
    // fails at its next step, when the unpacked file is not there.
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  testing::ScopedTempDir tmp_;
  fs::path unzip_;
  PosixDos dos_;
};

TEST_F(QwkPacketTest, ZippedPacketUnpacksAndReads) {
  std::vector<PacketMessage> msgs(3);
  // 300 characters are more than the 255 of maxLine, so this line comes back as a Piece of 255 and
  // a Complete of 45 and has to be joined again.
  msgs[0].lines = {"First message", std::string(300, 'w')};
  msgs[1].conference = 12;
  msgs[1].to = "Sysop";
  msgs[1].lines = {"Second"};
  // Above 32767, so a conference read as a signed 16-bit number would not come back as 40000.
  msgs[2].conference = 40000;
  msgs[2].rawText = std::string("No line end at the end");
  const fs::path src = tmp_.path() / "src";
  testing::writePacketFiles(src, testing::buildMessagesDat(msgs),
                            testing::buildControlDat("MYHUB", {{0, "Main"}, {12, "General"}}));
  // A packet name with shell characters reaches zip as one argument.
  const fs::path packet = tmp_.path() / "MYHUB.Q01;echo x";
  testing::zipPacket(packet, {src / "MESSAGES.DAT", src / "CONTROL.DAT"});
  ASSERT_TRUE(fs::exists(packet));

  const auto listing = run({unzip_.string(), "-Z1", packet.string()});
  // -Z1 prints bare member names, one per line in archive order, so this also shows that the
  // members were stored without their directory.
  EXPECT_EQ(listing.out, "MESSAGES.DAT\nCONTROL.DAT\n");

  const fs::path work = tmp_.path() / "work";
  unpack(packet, work);
  QwkMessageFile r(dos_);
  ASSERT_EQ(r.openPacket(work.string()), DosCode::Ok);
  r.startMessages();
  ASSERT_EQ(r.readQwkHeader(), DosCode::Ok);
  std::vector<std::vector<std::string>> texts;
  std::vector<std::uint16_t> conferences;
  while (!r.atEnd()) {
    conferences.push_back(r.header().conference);
    ASSERT_EQ(r.startQwkText(), DosCode::Ok);
    std::vector<std::string> lines;
    // True while the last text was a Piece, so that the next text belongs to the same line. It is
    // declared per message: a line never runs on into the next one.
    bool open = false;
    while (!r.endOfMessage()) {
      QwkLine l;
      ASSERT_EQ(r.readQwkLine(l), DosCode::Ok);
      if (l.end == QwkLineEnd::Padding) continue;
      if (open) {
        lines.back() += l.text;
      } else {
        lines.push_back(l.text);
      }
      open = l.end == QwkLineEnd::Piece;
    }
    texts.push_back(lines);
    r.nextMessage();
    ASSERT_EQ(r.readQwkHeader(), DosCode::Ok);
  }
  ASSERT_EQ(r.closePacket(), DosCode::Ok);
  // msgs[0] sets no conference; the 1 is the test builder's default.
  EXPECT_EQ(conferences, (std::vector<std::uint16_t>{1, 12, 40000}));
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], msgs[0].lines);
  EXPECT_EQ(texts[1], msgs[1].lines);
  // The text has no 0xE3, so it arrives as a Remainder with the blank fill of its block already
  // cut off.
  EXPECT_EQ(texts[2], std::vector<std::string>{"No line end at the end"});

  ControlDat control;
  ASSERT_EQ(readControlDat(dos_, (work / "CONTROL.DAT").string(), control), DosCode::Ok);
  ASSERT_EQ(control.conferences.size(), 2u);
  EXPECT_EQ(control.conferences[1].name, "General");
}

TEST_F(QwkPacketTest, ReplyWrittenOnTheHostPacksAndComesBackWithItsKey) {
  const fs::path work = tmp_.path() / "work";
  fs::create_directories(work);
  QwkMessageFile w(dos_);
  // The ID goes in as lower case, while the file name and the start of block 1 are both expected
  // in upper case below.
  ASSERT_EQ(w.createRep(work.string(), "myhub"), DosCode::Ok);
  ASSERT_EQ(w.beginMessage(), DosCode::Ok);
  w.setHeaderConference(7);
  w.setHeaderTo("All");
  w.setHeaderFrom("Local User");
  w.setNetTag(true);
  // Ten lines of 7 bytes and thirty of 8, line ends included, make 310 bytes, which is three text
  // blocks. The key leaves out the last two, so here it covers block 1 alone.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(w.writeRepLine("line " + std::to_string(i)), DosCode::Ok);
  ASSERT_EQ(w.finishMessage(), DosCode::Ok);
  // replyKeyCrc describes the last finished message, so it is read after finishMessage.
  const std::uint32_t key = w.replyKeyCrc();
  ASSERT_EQ(w.closeRep(), DosCode::Ok);
  ASSERT_TRUE(fs::exists(work / "MYHUB.MSG"));

  const fs::path rep = tmp_.path() / "MYHUB.REP";
  testing::zipPacket(rep, {work / "MYHUB.MSG"});
  const fs::path out = tmp_.path() / "out";
  unpack(rep, out);
  const std::string msg = testing::readWholeFile(out / "MYHUB.MSG");
  ASSERT_EQ(msg.size() % 128, 0u);
  EXPECT_EQ(msg.substr(0, 5), "MYHUB");

  // The hub sends it back in a QWK packet: the reader finds the same key.
  const fs::path back = tmp_.path() / "back";
  testing::writePacketFiles(back, testing::messagesDatFromReply(msg), "");
  QwkMessageFile r(dos_);
  ASSERT_EQ(r.openPacket(back.string()), DosCode::Ok);
  r.startMessages();
  ASSERT_EQ(r.readQwkHeader(), DosCode::Ok);
  ASSERT_FALSE(r.atEnd());
  EXPECT_EQ(r.header().conference, 7);
  ASSERT_EQ(r.startQwkText(), DosCode::Ok);
  QwkLine l;
  while (!r.endOfMessage()) ASSERT_EQ(r.readQwkLine(l), DosCode::Ok);
  // The reader adds blocks to its key as it moves through the text, so the comparison has to wait
  // until the loop above has reached the end.
  EXPECT_EQ(r.keyCrc(), key);
  ASSERT_EQ(r.closePacket(), DosCode::Ok);
}

}  // namespace
}  // namespace qtoss
