/*
 * Checks the encoder against literal bytes, the decoder against damaged input, and ResumeRecord's
 * calls against an in-memory file system. Where a change must have reached the file, the tests
 * load it into a second ResumeRecord or look at its bytes, not at the first object's list. The
 * last test works on real files, because it needs symbolic links.
 */
#include "tosser/resume_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;

// Copies by iterators, so the zero bytes inside a record are kept.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(ResumeFile, LayoutByteForByte) {
  // 3000 is 0xBB8, hence B8 0B. The 7-letter name makes 18 + 7 = 25 bytes, filled with 7 zeros to
  // 32. The literals hold zero bytes, so their lengths are given.
  const Bytes b = encodeResumeFile({{{"HUB.QWK", 0x01020304, 0x5A6B7C8D}, {3000, 0xDEADBEEF}}});
  const std::string want = std::string("QRSM\x01\x00\x00\x00", 8) +
                           std::string("\xB8\x0B\x00\x00\xEF\xBE\xAD\xDE", 8) +
                           std::string("\x04\x03\x02\x01\x8D\x7C\x6B\x5A", 8) +
                           std::string("\x07\x00HUB.QWK", 9) + std::string(7, '\0');
  EXPECT_EQ(text(b), want);
}

TEST(ResumeFile, EveryPointStartsAtAMultipleOfEight) {
  std::vector<ResumeEntry> entries;
  // Lengths 1 to 6 give entries of 24 bytes, 7 to 14 of 32 and 15 to 17 of 40, so every amount of
  // fill from 0 to 7 occurs.
  for (std::uint32_t n = 1; n <= 17; ++n) {
    entries.push_back({{std::string(n, 'Q'), n * 100, n * 7}, {n, ~n}});
  }
  const Bytes b = encodeResumeFile(entries);
  EXPECT_EQ(b.size() % 8, 0u);
  std::size_t at = 8;
  for (const ResumeEntry& e : entries) {
    EXPECT_EQ(getLe32(std::span(b).subspan(at, 4)), e.point.done);
    EXPECT_EQ(getLe32(std::span(b).subspan(at + 4, 4)), e.point.lastKey);
    // The size is worked out again here, not taken from the encoder; over the 17 entries at ends
    // at 8 + 144 + 256 + 120 = 528.
    at += (18 + e.packet.name.size() + 7) / 8 * 8;
  }
  EXPECT_EQ(at, b.size());
  std::vector<ResumeEntry> back;
  ASSERT_TRUE(decodeResumeFile(b, back));
  ASSERT_EQ(back.size(), entries.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].packet.name, entries[i].packet.name);
    EXPECT_TRUE(back[i].packet.samePacket(entries[i].packet));
    EXPECT_EQ(back[i].point, entries[i].point);
  }
}

TEST(ResumeFile, BytesThatAreNoRecordAreRefused) {
  // good is 40 bytes: 8 of header and one entry of 32. The fixed part is cut before the packet
  // time, the name after 2 of 7 letters. The empty-name case is exactly 8 + 24 bytes, a full
  // entry, so only the check for length 0 can refuse it.
  const std::string good = text(encodeResumeFile({{{"HUB.QWK", 10, 20}, {1, 2}}}));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"signature", "QRSX" + good.substr(4)},
      {"version", good.substr(0, 4) + std::string("\x02\x00\x00\x00", 4) + good.substr(8)},
      {"header cut", good.substr(0, 6)},
      {"fixed part cut", good.substr(0, 8 + 12)},
      {"name cut", good.substr(0, 8 + 20)},
      {"fill cut", good.substr(0, good.size() - 1)},
      {"empty name", good.substr(0, 8 + 16) + std::string(8, '\0')},
  };
  for (const auto& c : cases) {
    std::vector<ResumeEntry> entries;
    EXPECT_FALSE(decodeResumeFile(bytesOf(c.bytes), entries)) << c.name;
  }
}

class ResumeRecordTest : public ::testing::Test {
 protected:
  static constexpr const char* path = "HUB.RSM";
  MemoryDos mem;
  const PacketStamp qwk{"HUB.QWK", 1000, 0x5A000000};
  const PacketStamp q01{"HUB.Q01", 2000, 0x5A000010};
};

TEST_F(ResumeRecordTest, AdvanceRewritesOnePointInPlace) {
  ResumeRecord record(mem, path);
  ASSERT_EQ(record.load(), DosCode::Ok);
  ASSERT_EQ(record.begin(qwk, {}), DosCode::Ok);
  ASSERT_EQ(record.begin(q01, {}), DosCode::Ok);
  const std::string before = mem.fileText(path);
  // Counted after both begin() calls, whose rewrites also write.
  const std::uint32_t writes = mem.writeCount();
  ASSERT_EQ(record.advance({7, 0x1234}), DosCode::Ok);
  EXPECT_EQ(mem.writeCount() - writes, 1u);
  // HUB.Q01's entry follows the 8-byte head and HUB.QWK's 32 bytes.
  std::string want = before;
  want.replace(40, 8, std::string("\x07\x00\x00\x00\x34\x12\x00\x00", 8));
  // Comparing the whole file shows that no byte outside those 8 changed.
  EXPECT_EQ(mem.fileText(path), want);

  ResumeRecord again(mem, path);
  ASSERT_EQ(again.load(), DosCode::Ok);
  EXPECT_EQ(again.find(q01), (ResumePoint{7, 0x1234}));
  EXPECT_EQ(again.find(qwk), (ResumePoint{}));
  EXPECT_EQ(again.find({"hub.q01", q01.size, q01.dosTime}), (ResumePoint{7, 0x1234}));
  EXPECT_EQ(again.find({"HUB.Q01", q01.size + 1, q01.dosTime}), (ResumePoint{}));
  EXPECT_EQ(again.find({"HUB.Q01", q01.size, q01.dosTime + 1}), (ResumePoint{}));
}

TEST_F(ResumeRecordTest, BeginReplacesTheEntryOfAnotherPacketOfThatName) {
  ResumeRecord record(mem, path);
  ASSERT_EQ(record.load(), DosCode::Ok);
  ASSERT_EQ(record.begin(qwk, {}), DosCode::Ok);
  ASSERT_EQ(record.advance({30, 1}), DosCode::Ok);
  ASSERT_EQ(record.begin(q01, {}), DosCode::Ok);
  ASSERT_EQ(record.advance({4, 2}), DosCode::Ok);

  // The same packet at its own point is taken as written.
  const std::uint32_t writes = mem.writeCount();
  // advance() left {30, 1} in the list as well, so begin() finds the entry as written and only
  // opens the file.
  ASSERT_EQ(record.begin(qwk, {30, 1}), DosCode::Ok);
  EXPECT_EQ(mem.writeCount(), writes);

  // The old entry of that name goes and this one is appended, so q01 moves from offset 40 to 8.
  // That q01 still reads {4, 2} below shows that advance() used the new offset.
  const PacketStamp newer{"hub.qwk", 1200, qwk.dosTime + 2};
  ASSERT_EQ(record.begin(newer, {}), DosCode::Ok);
  ASSERT_EQ(record.advance({9, 3}), DosCode::Ok);
  ResumeRecord again(mem, path);
  ASSERT_EQ(again.load(), DosCode::Ok);
  ASSERT_EQ(again.entries().size(), 2u);
  EXPECT_EQ(again.find(qwk), (ResumePoint{}));
  EXPECT_EQ(again.find(newer), (ResumePoint{9, 3}));
  EXPECT_EQ(again.find(q01), (ResumePoint{4, 2}));
  EXPECT_EQ(mem.list("C:\\").size(), 1u) << "a temporary file was left";
}

TEST_F(ResumeRecordTest, RetainDropsEntriesAndTheFileWithTheLastOne) {
  ResumeRecord record(mem, path);
  ASSERT_EQ(record.load(), DosCode::Ok);
  ASSERT_EQ(record.begin(qwk, {}), DosCode::Ok);
  ASSERT_EQ(record.begin(q01, {}), DosCode::Ok);
  ASSERT_EQ(record.advance({5, 6}), DosCode::Ok);
  // q01 is still open here; retain() closes it before the rewrite, and its point comes along from
  // the list.
  ASSERT_EQ(record.retain([&](const PacketStamp& p) { return p.samePacket(q01); }), DosCode::Ok);
  ResumeRecord again(mem, path);
  ASSERT_EQ(again.load(), DosCode::Ok);
  ASSERT_EQ(again.entries().size(), 1u);
  EXPECT_EQ(again.find(q01), (ResumePoint{5, 6}));
  ASSERT_EQ(again.retain([](const PacketStamp&) { return false; }), DosCode::Ok);
  EXPECT_FALSE(mem.exists(path));
}

TEST_F(ResumeRecordTest, AFileThatIsNoRecordIsTakenAsEmptyAndReplaced) {
  mem.putFile(path, "this is not a resume record");
  ResumeRecord record(mem, path);
  // Ok, because the read itself worked; damaged() is what tells this from a missing file.
  ASSERT_EQ(record.load(), DosCode::Ok);
  EXPECT_TRUE(record.damaged());
  EXPECT_TRUE(record.entries().empty());
  ASSERT_EQ(record.begin(qwk, {}), DosCode::Ok);
  ASSERT_EQ(record.advance({2, 3}), DosCode::Ok);
  std::vector<ResumeEntry> entries;
  // Decoded directly, since load() would return Ok for a bad file too.
  ASSERT_TRUE(decodeResumeFile(bytesOf(mem.fileText(path)), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].point, (ResumePoint{2, 3}));
}

TEST(ResumeRecordLinks, ALinkInThePlaceOfTheRecordIsNotFollowed) {
  testing::ScopedTempDir dir;
  testing::writeWholeFile(dir.path() / "target", "precious");
  fs::create_symlink(dir.path() / "target", dir.path() / "HUB.RSM");
  // A dangling link must give the same code and not pass for a missing file, which load() reports
  // as Ok.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "OTHER.RSM");
  PosixDos dos;
  for (const char* name : {"HUB.RSM", "OTHER.RSM"}) {
    ResumeRecord record(dos, dir.file(name));
    EXPECT_EQ(record.load(), DosCode::LinkNotFollowed) << name;
  }
  EXPECT_EQ(testing::readWholeFile(dir.path() / "target"), "precious");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

}  // namespace
}  // namespace qtoss
