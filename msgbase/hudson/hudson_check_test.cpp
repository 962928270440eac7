/*
 * Builds a small Hudson base in memory through HudsonBase itself, then spoils its files and looks
 * at what checkBase reports and repairBase puts right. Each test starts from the same three
 * messages, so offsets into the raw files can be worked out by hand. Damage is done by putting
 * changed contents back into the memory file system, and findings are matched by a piece of their
 * text. The repair test ends by reading the base again with HudsonBase and checking it once more.
 */
#include "msgbase/hudson/hudson_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "msgbase/hudson/hudson_base.h"
#include "platform/memory_dos.h"

namespace qtoss::hudson {
namespace {

const std::string location = "003C:\\HUDSON\\";
const std::string dir = "C:\\HUDSON\\";

class HudsonCheckTest : public ::testing::Test {
 protected:
  // Stores messages 1 to 3 on board 3. Their texts are short, so each takes one block: message 1
  // has block 0, message 3 has block 2.
  void SetUp() override {
    files_.setLockRetryDelay(0);
    HudsonBase b(files_);
    b.setBasePath(location);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    b.setMailType(MailType::Echo);
    for (int i = 0; i < 3; ++i) {
      b.startNewMessage();
      b.setTo("User " + std::to_string(i));
      b.writeLine("text " + std::to_string(i));
      ASSERT_EQ(b.writeMessage(), DosCode::Ok);
    }
  }

  // Overwrites in place: as many bytes go out as come in, so the file keeps its length and only
  // the chosen field is wrong.
  void patch(const char* name, std::size_t at, std::string_view bytes) {
    std::string f = dos_.fileText(dir + name);
    f.replace(at, bytes.size(), bytes);
    dos_.putFile(dir + name, f);
  }

  std::string findings(const CheckReport& r) {
    std::string all;
    for (const CheckFinding& f : r.findings) all += (f.damage ? "damage: " : "warning: ") + f.text + "\n";
    return all;
  }

  // Must be declared before files_, which is built on it and has to be destroyed first.
  MemoryDos dos_;
  SharedFiles files_{dos_};
};

TEST_F(HudsonCheckTest, ACleanBaseHasNoFindings) {
  const CheckReport r = checkBase(files_, location);
  EXPECT_TRUE(r.findings.empty()) << findings(r);
  EXPECT_EQ(r.messages, 3u);
}

TEST_F(HudsonCheckTest, EachDamageIsReported) {
  struct Case {
    const char* what;
    const char* name;
    std::size_t at;
    std::string bytes;
    const char* finding;
  };
  // Offsets are record number times record size plus field offset: 187 + 8 is the first block of
  // the second header, 6 + 2 * 2 the count of board 3. Byte strings holding a zero need their
  // length given, or they would end at it.
  const Case cases[] = {
      {"active count above the records", msgInfoName, 4, std::string("\x09\x00", 2), "active count is 9"},
      {"board count above the records", msgInfoName, 6 + 2 * 2, std::string("\x05\x00", 2), "board 3: the active count is 5"},
      {"highest number below a message's", msgInfoName, 2, std::string("\x01\x00", 2), "highest number is 1"},
      {"index number disagrees", idxName, 3, std::string("\x09\x00", 2), "index entry says #9"},
      {"receiver index disagrees", toIdxName, 36, "\x06Nobody", "receiver index says \"Nobody\""},
      {"text past the text file", hdrName, 187 + 8, std::string("\x40\x00", 2), "runs past the end"},
      {"texts overlap", hdrName, 2 * 187 + 8, std::string("\x01\x00", 2), "share block 1"},
      {"no text blocks", hdrName, 10, std::string("\x00\x00", 2), "0 text blocks"},
      {"board outside the base", hdrName, 26, std::string("\xFA", 1), "board 250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept and put back at the end of the round, so that damage from one case cannot produce the
    // finding of the next.
    const std::string whole = dos_.fileText(dir + c.name);
    patch(c.name, c.at, c.bytes);
    const CheckReport r = checkBase(files_, location);
    EXPECT_TRUE(r.damaged()) << findings(r);
    EXPECT_NE(findings(r).find(c.finding), std::string::npos) << findings(r);
    dos_.putFile(dir + c.name, whole);
  }
}

TEST_F(HudsonCheckTest, LengthsThatDisagreeAreDamage) {
  const std::string info = dos_.fileText(dir + msgInfoName);
  dos_.putFile(dir + msgInfoName, info.substr(0, 405));
  EXPECT_NE(findings(checkBase(files_, location)).find("405 bytes long"), std::string::npos);
  dos_.putFile(dir + msgInfoName, info);
  const std::string idx = dos_.fileText(dir + idxName);
  // Six bytes are two whole entries of 3, against three headers.
  dos_.putFile(dir + idxName, idx.substr(0, 6));
  EXPECT_NE(findings(checkBase(files_, location)).find("2 index entries"), std::string::npos);
  (void)dos_.remove(dir + txtName);
  EXPECT_TRUE(checkBase(files_, location).damaged());
}

// A writer stopped after the header of its message, before the index entries
// and the counters.
TEST_F(HudsonCheckTest, RepairCompletesWhatAStoppedWriterLeft) {
  const std::string idx = dos_.fileText(dir + idxName);
  const std::string toIdx = dos_.fileText(dir + toIdxName);
  const std::string info = dos_.fileText(dir + msgInfoName);
  // Leaves 7 bytes: two whole entries and one stray byte.
  dos_.putFile(dir + idxName, idx.substr(0, 2 * idxEntrySize + 1));  // and one cut short
  dos_.putFile(dir + toIdxName, toIdx.substr(0, 2 * toIdxEntrySize));
  std::string stale = info;
  stale[2] = 2;  // highest
  stale[4] = 2;  // total
  stale[6 + 4] = 2;
  dos_.putFile(dir + msgInfoName, stale);
  ASSERT_TRUE(checkBase(files_, location).damaged());

  const RepairReport r = repairBase(files_, location);
  EXPECT_EQ(r.error, DosCode::Ok);
  EXPECT_EQ(r.repairs.size(), 3u);
  // The added entry carries 65535, the number of a deleted message, and board 3.
  EXPECT_EQ(dos_.fileText(dir + idxName), idx.substr(0, 6) + std::string("\xFF\xFF\x03", 3));
  EXPECT_EQ(dos_.fileText(dir + toIdxName).substr(2 * toIdxEntrySize, 12), "\x0B* Deleted *");
  // The totals stay at 2, since the third message is now marked deleted.
  std::string counted = stale;
  counted[2] = 3;  // the third message's number is not given out again
  EXPECT_EQ(dos_.fileText(dir + msgInfoName), counted);
  HudsonBase b(files_);
  b.setBasePath(location);
  ASSERT_EQ(b.openBase(), DosCode::Ok);
  std::vector<std::int32_t> seen;
  for (b.seekFirst(1); b.seekFound(); b.seekNext()) seen.push_back(b.getMsgPosition());
  EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 1}));
  const CheckReport after = checkBase(files_, location);
  EXPECT_TRUE(after.findings.empty()) << findings(after);
  // A second run finds nothing left to do.
  EXPECT_TRUE(repairBase(files_, location).repairs.empty());
}

}  // namespace
}  // namespace qtoss::hudson
