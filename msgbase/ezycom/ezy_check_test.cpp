/*
 * Tests the board check on a small base that EzyBase itself writes into an in-memory DOS. Each
 * test starts from board 2 with three messages; the damage cases overwrite a few bytes and compare
 * the complete list of findings, while the others leave the files alone or remove them.
 */
#include "msgbase/ezycom/ezy_check.h"

#include <gtest/gtest.h>

#include "msgbase/ezycom/ezy_base.h"
#include "msgbase/ezycom/ezy_records.h"
#include "platform/memory_dos.h"

namespace qtoss::ezy {
namespace {

const std::string location = "0002C:\\EZY\\";

class EzyCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.setLockRetryDelay(0);
    ASSERT_EQ(dos_.makeDir("C:\\EZY"), DosCode::Ok);
    EzyBase b(files_);
    b.setBasePath(location);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    // Each text is stored with CR and NUL after it, so the three take 5, 5 and 7 bytes at offsets
    // 0, 5 and 10. The 17 bytes in the expected findings come from this.
    for (const char* t : {"one", "two", "three"}) {
      b.startNewMessage();
      b.setTo("All");
      b.writeText(t);
      ASSERT_EQ(b.writeMessage(), DosCode::Ok);
    }
    (void)b.closeBase();
  }

  // Writes over the bytes at the offset, first growing the file with NULs when it ends too early.
  void patch(const std::string& name, std::size_t at, std::string_view bytes) {
    std::string f = dos_.fileText(name);
    if (f.size() < at + bytes.size()) f.resize(at + bytes.size());
    f.replace(at, bytes.size(), bytes);
    dos_.putFile(name, f);
  }

  // The findings' texts, damage marked with "!".
  std::vector<std::string> findings() {
    std::vector<std::string> out;
    for (const CheckFinding& f : checkBase(files_, location).findings)
      out.push_back((f.damage ? "!" : "") + f.text);
    return out;
  }

  MemoryDos dos_;
  SharedFiles files_{dos_};
  BoardPaths paths_ = boardPaths(location);
};

TEST_F(EzyCheckTest, ACleanBoard) {
  const CheckReport r = checkBase(files_, location);
  // The streamed front() is evaluated only when the expectation fails, that is, when there is a
  // finding to show.
  EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  EXPECT_EQ(r.messages, 3u);
}

TEST_F(EzyCheckTest, FindsEachDamage) {
  struct Case {
    const char* name;
    std::string file;
    std::size_t at;
    std::string bytes;
    std::string finding;
  };
  // Offsets are record start plus field: message 2's text offset is at 186 + 4, message 3's length
  // at 2 * 186 + 8. Bytes 00 01 00 00 read as 256. That string needs its explicit length, since it
  // begins with NUL. The index holds three 8-byte entries, so two bytes put at 24 make 26.
  const Case cases[] = {
      {"part record", paths_.headerFile, 3 * headerSize, "x",
       "!the header file's 559 bytes are not whole records of 186"},
      {"offset past the text", paths_.headerFile, headerSize + 4, std::string("\x00\x01\x00\x00", 4),
       "!message 2: its text offset 256 lies outside the text file (17 bytes)"},
      {"length past the text", paths_.headerFile, 2 * headerSize + 8, std::string("\x10", 1),
       "!message 3: its text of 16 bytes at 10 runs past the end of the text file (17 bytes)"},
      {"count above the records", paths_.counts, 2, std::string("\x04", 1),
       "!MsgCount.Bbs counts 4 messages for board 2, which holds 3"},
      {"count below the messages", paths_.counts, 2, std::string("\x01", 1),
       "MsgCount.Bbs counts 1 messages for board 2, which holds 3 not deleted"},
      {"index entry past the records", paths_.fastIndex, 6, std::string("\x09", 1),
       "!MsgFast.Bbs entry 1 names message 9 of board 2, which has 3"},
      {"index of part records", paths_.fastIndex, 24, "xy",
       "!MsgFast.Bbs's 26 bytes are not whole records of 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = dos_.fileText(c.file);
    patch(c.file, c.at, c.bytes);
    // The whole list is compared, so a patch that set off a second finding would fail the case.
    EXPECT_EQ(findings(), std::vector<std::string>{c.finding});
    // Put back, so that the next case meets one fault and not two.
    dos_.putFile(c.file, before);
  }
}

TEST_F(EzyCheckTest, MissingFiles) {
  ASSERT_EQ(dos_.remove(paths_.counts), DosCode::Ok);
  const std::vector<std::string> f = findings();
  ASSERT_EQ(f.size(), 1u);
  // No "!" in front: a missing count file is a warning, while the missing header file below is
  // damage.
  EXPECT_TRUE(f[0].starts_with(paths_.counts + " cannot be opened")) << f[0];
  ASSERT_EQ(dos_.remove(paths_.headerFile), DosCode::Ok);
  EXPECT_TRUE(checkBase(files_, location).damaged());
  EXPECT_TRUE(checkBase(files_, "0000C:\\EZY\\").damaged());
}

}  // namespace
}  // namespace qtoss::ezy
