#include "msgbase/jam/jam_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "msgbase/jam/jam_base.h"
#include "platform/memory_dos.h"

namespace qtoss::jam {
namespace {

const std::string basePath = "C:\\MSGS\\AREA";

class JamCheckTest : public ::testing::Test {
 public:
  void SetUp() override {
    JamBase b(files);
    b.setBasePath(basePath);
    ASSERT_EQ(b.createBase(0, 0), DosCode::Ok);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    for (const char* to : {"All", "", "Joe"}) {
      b.startNewMessage();
      b.setTo(to);
      b.setFrom("Me");
      b.writeLine("text");
      ASSERT_EQ(b.writeMessage(), DosCode::Ok);
    }
    ASSERT_EQ(b.closeBase(), DosCode::Ok);
  }

  std::string file(const char* ext) { return dos.fileText(basePath + ext); }
  void put(const char* ext, const std::string& s) { dos.putFile(basePath + ext, s); }
  void patch32(const char* ext, std::size_t at, std::uint32_t v) {
    std::string f = file(ext);
    for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    put(ext, f);
  }
  std::uint32_t headerOffset(int n) {
    const std::size_t at = 8 * static_cast<std::size_t>(n - 1) + 4;
    return getLe32(asBytes(std::string_view(file(".jdx")).substr(at, 4)));
  }

  MemoryDos dos;
  SharedFiles files{dos};
};

TEST_F(JamCheckTest, CleanBaseHasNoFindings) {
  CheckReport r = checkBase(files, basePath);
  EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  EXPECT_EQ(r.messages, 3u);
}

TEST_F(JamCheckTest, DamageIsNamed) {
  const struct {
    const char* name;
    std::function<void(JamCheckTest&)> harm;
    const char* expect;  // part of the damage line
  } cases[] = {
      {"truncated jhr", [](JamCheckTest& t) { t.put(".jhr", t.file(".jhr").substr(0, 600)); },
       "shorter than its base header"},
      {"no signature", [](JamCheckTest& t) { t.patch32(".jhr", 0, 0); }, "no JAM signature"},
      {"entry past end", [](JamCheckTest& t) { t.patch32(".jdx", 12, 0x100000); },
       "message 2: header offset 1048576 outside .jhr"},
      {"subfield length beyond header",
       [](JamCheckTest& t) { t.patch32(".jhr", t.headerOffset(3) + 8, 5000); },
       "message 3: subfield length 5000 runs past the end of .jhr"},
      {"subfield data beyond area",
       [](JamCheckTest& t) { t.patch32(".jhr", t.headerOffset(1) + 76 + 4, 200); },
       "message 1: subfield at 0 has length 200"},
      {"text beyond jdt", [](JamCheckTest& t) { t.patch32(".jhr", t.headerOffset(2) + 64, 9999); },
       "message 2: text (offset 5, length 9999) runs past the end of .jdt"},
      {"receiver checksum", [](JamCheckTest& t) { t.patch32(".jdx", 16, 0x1234); },
       "message 3: index receiver checksum"},
      {"half entry", [](JamCheckTest& t) { t.put(".jdx", t.file(".jdx") + "abc"); },
       ".jdx size 27 is not a multiple of 8"},
      {"missing jdt", [](JamCheckTest& t) { (void)t.dos.remove(basePath + ".jdt"); },
       ".jdt cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) (void)dos.remove(basePath + ext);
    SetUp();  // a fresh base each time
    c.harm(*this);
    CheckReport r = checkBase(files, basePath);
    EXPECT_TRUE(r.damaged());
    bool named = false;
    for (const auto& f : r.findings) named |= f.damage && f.text.find(c.expect) != std::string::npos;
    EXPECT_TRUE(named) << (r.findings.empty() ? "" : r.findings.front().text);
  }
}

TEST_F(JamCheckTest, DeletedMessagesAreNotCounted) {
  // As a delete leaves it: the entry emptied, the header marked; the active
  // count left as it was is what the check finds.
  const std::uint32_t first = headerOffset(1);
  patch32(".jdx", 4, 0xFFFFFFFF);
  patch32(".jdx", 0, 0xFFFFFFFF);
  patch32(".jhr", first + msgHeaderAttributeAt, attr::deleted);
  CheckReport r = checkBase(files, basePath);
  EXPECT_EQ(r.messages, 2u);
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_TRUE(r.findings[0].damage);
  EXPECT_EQ(r.findings[0].text, "base header counts 3 active messages, the index holds 2");
}

// What a writer killed between its steps leaves: a header appended without
// its index entry, a count that missed the last messages.
class JamRepairTest : public JamCheckTest {
 public:
  void plantKillDebris() {
    const std::string jhr = file(".jhr");
    orphanAt = static_cast<std::uint32_t>(jhr.size());
    put(".jhr", jhr + jhr.substr(headerOffset(3)));  // message 3's header again, unindexed
    patch32(".jhr", 12, 1);
  }
  std::uint32_t get32(const char* ext, std::size_t at) {
    return getLe32(asBytes(std::string_view(file(ext)).substr(at, 4)));
  }
  std::uint32_t orphanAt = 0;
};

TEST_F(JamRepairTest, CheckFindsAStaleCountAndAnOrphanAndRepairSetsThemRight) {
  plantKillDebris();
  const std::string jdx = file(".jdx"), jdt = file(".jdt");
  const std::size_t jhrSize = file(".jhr").size();
  const std::uint32_t modCounter = get32(".jhr", 8);
  CheckReport r = checkBase(files, basePath);
  std::vector<std::string> damage;
  for (const auto& f : r.findings) {
    if (f.damage) damage.push_back(f.text);
  }
  EXPECT_EQ(damage, (std::vector<std::string>{
                        "header at offset " + std::to_string(orphanAt) + " (message 3) has no index entry",
                        "base header counts 1 active messages, the index holds 3"}));

  RepairReport fixed = repairBase(files, basePath);
  EXPECT_EQ(fixed.error, DosCode::Ok);
  EXPECT_EQ(fixed.repairs,
            (std::vector<std::string>{"header at offset " + std::to_string(orphanAt) +
                                          " (message 3) marked deleted: no index entry reaches it",
                                      "active messages set from 1 to 3"}));
  r = checkBase(files, basePath);
  EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  EXPECT_EQ(r.messages, 3u);
  // Nothing removed or moved: only the counters and the orphan's attribute.
  EXPECT_EQ(file(".jdx"), jdx);
  EXPECT_EQ(file(".jdt"), jdt);
  EXPECT_EQ(file(".jhr").size(), jhrSize);
  EXPECT_EQ(get32(".jhr", 8), modCounter + 1);
  EXPECT_EQ(get32(".jhr", 12), 3u);

  // A base that is right is left as it is.
  const std::string jhr = file(".jhr");
  fixed = repairBase(files, basePath);
  EXPECT_TRUE(fixed.repairs.empty());
  EXPECT_EQ(file(".jhr"), jhr);
}

// A writer killed inside a run of headers leaves the last one cut short at
// the end of .jhr, a fixed part or less of it; headers appended after it
// could not be walked to, so the repair takes it off. One cut within its
// subfields, or one an index entry reaches, is not taken.
TEST_F(JamRepairTest, AHeaderCutShortAtTheEndIsRemovedUnlessIndexed) {
  const std::string whole = file(".jhr");
  const std::string third = whole.substr(headerOffset(3));
  for (std::size_t kept : {std::size_t{20}, msgHeaderSize + 4}) {
    SCOPED_TRACE(kept);
    put(".jhr", whole + third.substr(0, kept));
    ASSERT_FALSE(checkBase(files, basePath).findings.empty());
    const RepairReport fixed = repairBase(files, basePath);
    EXPECT_EQ(fixed.error, DosCode::Ok);
    EXPECT_EQ(fixed.repairs,
              (std::vector<std::string>{std::to_string(kept) + " bytes of a header cut short at offset " +
                                        std::to_string(whole.size()) + " removed from the end of .jhr"}));
    // All as it was but the change counter, which the repair moves on.
    EXPECT_EQ(file(".jhr").substr(12), whole.substr(12));
    EXPECT_TRUE(checkBase(files, basePath).findings.empty());
  }
  // The last indexed header cut short is damage the repair leaves alone.
  const std::string cut = file(".jhr").substr(0, whole.size() - 2);
  put(".jhr", cut);
  const RepairReport left = repairBase(files, basePath);
  EXPECT_EQ(file(".jhr").size(), cut.size());
  for (const std::string& line : left.repairs) EXPECT_EQ(line.find("removed"), std::string::npos) << line;
}

TEST_F(JamRepairTest, RepairWaitsForTheBaseLockAndWritesNothingWithoutIt) {
  plantKillDebris();
  const std::string jhr = file(".jhr");
  files.setLockRetryDelay(0);
  std::unique_ptr<DosFile> writer;
  ASSERT_EQ(dos.open(basePath + ".jhr", OpenMode{}, writer), DosCode::Ok);
  ASSERT_EQ(writer->lockRegion(0, 1), DosCode::Ok);
  RepairReport fixed = repairBase(files, basePath);
  EXPECT_EQ(fixed.error, DosCode::LockViolation);
  EXPECT_TRUE(fixed.repairs.empty());
  EXPECT_EQ(file(".jhr"), jhr);
  EXPECT_GE(dos.sleepCount(), 150u);
}

}  // namespace
}  // namespace qtoss::jam
