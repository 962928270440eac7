/*
 * Each test runs against an in-memory DOS in which SetUp builds a base of three messages. Tests
 * then change bytes of the .sqd and .sqi files directly, which needs every SquishBase closed
 * first, and pass the result to checkBase or repairBase. The check tests look for part of a
 * finding's text. The repair tests rebuild the state a stopped writer leaves, repair it, and go on
 * to store another message to show that the base still works.
 */
#include "msgbase/squish/squish_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "msgbase/squish/squish_base.h"
#include "platform/memory_dos.h"

namespace qtoss::squish {
namespace {

const std::string basePath = "C:\\MSGS\\AREA";

// The helpers work on whole file images: read the file as a string, change it, put it back.
// Offsets passed to them are those noted beside the fields in squish_records.h.
class SquishCheckTest : public ::testing::Test {
 public:
  void SetUp() override {
    files.setLockRetryDelay(0);
    SquishBase b(files);
    b.setBasePath(basePath);
    ASSERT_EQ(b.createBase(0, 0), DosCode::Ok);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can count on three
    // messages.
    for (const char* to : {"All", "Joe", "Ann"}) ASSERT_EQ(store(b, to, "text"), DosCode::Ok);
  }

  static DosCode store(SquishBase& b, const std::string& to, const std::string& text) {
    b.startNewMessage();
    b.setTo(to);
    b.setFrom("Me");
    b.setDate("01-02-24");
    b.setTime("10:00");
    b.writeLine(text);
    return b.writeMessage();
  }

  std::unique_ptr<SquishBase> open() {
    auto b = std::make_unique<SquishBase>(files);
    b->setBasePath(basePath);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return one.
    EXPECT_EQ(b->openBase(), DosCode::Ok);
    return b;
  }

  std::string file(const char* ext) { return dos.fileText(basePath + ext); }
  void put(const char* ext, const std::string& s) { dos.putFile(basePath + ext, s); }
  // Four bytes must be left at the offset; substr throws when it starts past the end.
  static std::uint32_t get32(const std::string& s, std::size_t at) {
    return getLe32(asBytes(std::string_view(s).substr(at, 4)));
  }
  // Writes little-endian and does not grow the file, so at + 3 must lie inside it. The value 400
  // becomes the bytes 90 01 00 00 in hex.
  void patch32(const char* ext, std::size_t at, std::uint32_t v) {
    std::string f = file(ext);
    for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    put(ext, f);
  }
  // Offset in .sqd of message n's frame, counted from 1: n = 2 reads bytes 12 to 15 of the index.
  // The file is read anew on each call, so the answer changes once the index is patched or a
  // message is deleted.
  std::uint32_t frame(int n) {
    return get32(file(".sqi"), static_cast<std::size_t>(n - 1) * indexEntrySize);
  }
  void deleteMessage(int n) {
    auto b = open();
    b->seekFirst(n);
    b->readHeader();
    b->deleteMessage();
    // A failure here returns from this helper only; the calling test goes on.
    ASSERT_EQ(b->lastError(), DosCode::Ok);
  }

  // Leaves the warnings out, so that a text found in the result can only come from a damage
  // finding.
  static std::string damages(const CheckReport& r) {
    std::string all;
    for (const auto& f : r.findings) {
      if (f.damage) all += f.text + "\n";
    }
    return all;
  }

  // Declared before files, which is built on it, and so destroyed after it.
  MemoryDos dos;
  SharedFiles files{dos};
};

TEST_F(SquishCheckTest, CleanBaseHasNoFindings) {
  deleteMessage(2);  // a free chain to check as well
  // The location is given with an upper-case extension here and without one elsewhere; both must
  // reach the same base.
  const CheckReport r = checkBase(files, basePath + ".SQD");
  EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  EXPECT_EQ(r.messages, 2u);
}

TEST_F(SquishCheckTest, WarningsAreNoDamage) {
  ASSERT_EQ(dos.remove(basePath + ".sql"), DosCode::Ok);
  put(".sqd", file(".sqd") + "left over");
  // Twelve bytes make exactly one whole index entry past the count of three.
  put(".sqi", file(".sqi") + std::string(12, '\x01'));
  const CheckReport r = checkBase(files, basePath);
  EXPECT_FALSE(r.damaged()) << damages(r);
  // The texts below are matched by position, so the order of the findings is part of what is
  // tested: .sql, then .sqd, then .sqi.
  ASSERT_EQ(r.findings.size(), 3u);
  EXPECT_NE(r.findings[0].text.find(".sql cannot be opened"), std::string::npos);
  EXPECT_NE(r.findings[1].text.find("9 bytes past endOfData"), std::string::npos);
  EXPECT_NE(r.findings[2].text.find("1 index entries past the count"), std::string::npos);
}

TEST_F(SquishCheckTest, DamageIsNamed) {
  // In .sqd, frame + 4 is the next link, + 8 the previous link and + 12 the frame length. The
  // overlap case uses the distance between two frames as the length; as the 28-byte header is not
  // counted in it, frame 1 then ends 28 bytes inside frame 2.
  const struct {
    const char* name;
    std::function<void(SquishCheckTest&)> harm;
    const char* expect;  // part of a damage line
  } cases[] = {
      {"header length", [](SquishCheckTest& t) { t.patch32(".sqd", 0, 400); }, "outside 132..356"},
      {"end of data past the file",
       [](SquishCheckTest& t) { t.patch32(".sqd", 120, 0x100000); }, "outside the data file"},
      {"link back broken",
       [](SquishCheckTest& t) { t.patch32(".sqd", t.frame(2) + 8, t.frame(3)); }, "links back to"},
      {"loop in the message chain",
       [](SquishCheckTest& t) { t.patch32(".sqd", t.frame(3) + 4, t.frame(1)); }, "a loop"},
      {"frame past the end",
       [](SquishCheckTest& t) { t.patch32(".sqd", t.frame(3) + 12, 0x7FFFFF); }, "past endOfData"},
      {"frame id", [](SquishCheckTest& t) { t.patch32(".sqd", t.frame(2), 0); }, "no frame id"},
      {"overlapping frames",
       [](SquishCheckTest& t) { t.patch32(".sqd", t.frame(1) + 12, t.frame(2) - t.frame(1)); },
       "overlap"},
      {"last frame pointer", [](SquishCheckTest& t) { t.patch32(".sqd", 108, t.frame(2)); },
       "as its last frame"},
      {"index entry on a free frame",
       [](SquishCheckTest& t) {
         // Taken before the deletion, after which index entry 2 belongs to what was message 3.
         const std::uint32_t second = t.frame(2);
         t.deleteMessage(2);
         t.patch32(".sqi", 0, second);
       },
       "names the free frame"},
      {"index out of chain order",
       [](SquishCheckTest& t) {
         // Both offsets are read first, since patching entry 1 changes what frame(1) returns.
         const std::uint32_t first = t.frame(1), second = t.frame(2);
         t.patch32(".sqi", 0, second);
         t.patch32(".sqi", 12, first);
       },
       "the message chain has"},
      {"ids not rising", [](SquishCheckTest& t) { t.patch32(".sqi", 16, 1); }, "do not rise"},
      {"ids at nextUmsgId", [](SquishCheckTest& t) { t.patch32(".sqd", 20, 3); },
       "not below nextUmsgId"},
      {"name hash", [](SquishCheckTest& t) { t.patch32(".sqi", 8, 12345); }, "name hash"},
      {"index shorter than the count",
       [](SquishCheckTest& t) { t.put(".sqi", t.file(".sqi").substr(0, 24)); }, ".sqi holds 2"},
      {"count above the chain", [](SquishCheckTest& t) { t.patch32(".sqd", 4, 2); },
       "the message chain holds 3 frames"},
  };
  // The undamaged files, put back before each case so that the damages do not add up.
  const std::string sqd = file(".sqd"), sqi = file(".sqi");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(".sqd", sqd);
    put(".sqi", sqi);
    c.harm(*this);
    const CheckReport r = checkBase(files, basePath);
    EXPECT_TRUE(r.damaged());
    EXPECT_NE(damages(r).find(c.expect), std::string::npos) << damages(r);
    // A damaged base opens or not, but reading it ends, and writing into it
    // either works or is refused without touching what is there.
    SquishBase b(files);
    b.setBasePath(basePath);
    if (b.openBase() != DosCode::Ok) continue;
    int seen = 0;
    // Three messages are stored, so ten steps can only mean that the walk does not end.
    for (b.seekFirst(1); b.seekFound() && seen < 10; b.seekNext(), ++seen) {
      b.readHeader();
      b.startText();
      for (int i = 0; i < 100000 && !b.endOfText(); ++i) (void)b.readChar();
    }
    EXPECT_LT(seen, 10);
    // Taken after opening and reading, so the comparison covers the refused store alone.
    const std::string before = file(".sqd");
    if (store(b, "New", "new") != DosCode::Ok) {
      EXPECT_EQ(file(".sqd"), before);
    }
  }
}

// A writer stopped after linking a new frame from the last one, before the
// base header counted it.
TEST_F(SquishCheckTest, RepairTakesBackAMessageStoredHalfWay) {
  const std::string sqd = file(".sqd");
  {
    // The inner scope closes the base before its files are patched.
    auto b = open();
    ASSERT_EQ(store(*b, "Lost", "never counted"), DosCode::Ok);
  }
  std::string half = file(".sqd");
  // The old header counts three messages, while frame 3 already links to a fourth and the index
  // names it.
  half.replace(0, 256, sqd.substr(0, 256));  // the base header from before
  put(".sqd", half);
  EXPECT_TRUE(checkBase(files, basePath).damaged());

  const RepairReport r = repairBase(files, basePath);
  ASSERT_EQ(r.error, DosCode::Ok);
  EXPECT_FALSE(r.repairs.empty());
  CheckReport after = checkBase(files, basePath);
  EXPECT_FALSE(after.damaged()) << damages(after);
  EXPECT_EQ(after.messages, 3u);
  EXPECT_EQ(file(".sqi").size(), 3 * indexEntrySize);
  auto b = open();
  ASSERT_EQ(store(*b, "Next", "next"), DosCode::Ok);
  // The restored header also brought back the old nextUmsgId, so number 4 is given out a second
  // time.
  EXPECT_EQ(b->getMsgNum(), 4);
  after = checkBase(files, basePath);
  EXPECT_FALSE(after.damaged()) << damages(after);
  // A repaired base gives a second repair nothing to do.
  EXPECT_TRUE(repairBase(files, basePath).repairs.empty());
}

// A deletion stopped after the index and count, before the chains.
TEST_F(SquishCheckTest, RepairFinishesADeletionStoppedHalfWay) {
  // Must be read before the index entry is cut out below.
  const std::uint32_t second = frame(2);
  std::string sqi = file(".sqi");
  // Drops bytes 12 to 23, the second entry, while the message chain keeps all three frames.
  sqi.erase(indexEntrySize, indexEntrySize);
  put(".sqi", sqi);
  patch32(".sqd", 4, 2);  // msgCount
  patch32(".sqd", 8, 2);  // highMsg
  EXPECT_TRUE(checkBase(files, basePath).damaged());

  const RepairReport r = repairBase(files, basePath);
  ASSERT_EQ(r.error, DosCode::Ok);
  ASSERT_EQ(r.repairs.size(), 1u);
  EXPECT_NE(r.repairs[0].find("free chain"), std::string::npos);
  const CheckReport after = checkBase(files, basePath);
  EXPECT_FALSE(after.damaged()) << damages(after);
  EXPECT_EQ(after.messages, 2u);
  auto b = open();
  // An empty text needs no more room than the deleted "text", so the freed frame can hold it.
  ASSERT_EQ(store(*b, "x", ""), DosCode::Ok);
  EXPECT_EQ(b->index().back().frameOffset, second);  // the freed frame is used again
  EXPECT_FALSE(checkBase(files, basePath).damaged());
}

// The wrong back link is damage, but none that a stopped writer leaves, so both files must stay
// the same byte for byte.
TEST_F(SquishCheckTest, RepairLeavesOtherDamageAlone) {
  patch32(".sqd", frame(2) + 8, frame(3));
  const std::string sqd = file(".sqd"), sqi = file(".sqi");
  const RepairReport r = repairBase(files, basePath);
  EXPECT_TRUE(r.repairs.empty());
  EXPECT_EQ(file(".sqd"), sqd);
  EXPECT_EQ(file(".sqi"), sqi);
}

}  // namespace
}  // namespace qtoss::squish
