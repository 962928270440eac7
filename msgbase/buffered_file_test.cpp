/*
 * Checks BufferedFile against MemoryDos, whose stored file text and access counters show both what
 * reached the file and when. The fixture works through a 4000-byte window, and its read and write
 * helpers seek first, so a test names the position with the data. Written bytes sit in the window
 * until a flush, a close or a window move, so several tests look at the file text only after one
 * of these. The failure test puts FaultyDos between buffer and memory file to make write-backs
 * fail, and the last test compares random traffic with a plain string.
 */
#include "msgbase/buffered_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"

namespace qtoss {
namespace {

constexpr const char* kFile = "C:\\MSG\\1.MSG";

// The letters repeat every 26 bytes, so data taken from a wrong offset shows up: byte 186 is 'E'
// (186 % 26 = 4), and a slip of one 4000-byte window shifts the letters by 22.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

class BufferedFileTest : public ::testing::Test {
 protected:
  // Opens kFile holding content through a 4000-byte window; counts reset.
  void openWith(const std::string& content) {
    dos_.putFile(kFile, content);
    ASSERT_TRUE(file_.openFile(kFile, dosModeReadWriteDenyNone));
    // Opening may touch the file too; resetting here leaves only the accesses of the test's own
    // reads and writes in the counts.
    dos_.resetCounts();
  }
  std::string read(std::int32_t pos, std::size_t count, bool expectOk = true) {
    // '#' does not occur in the test data, so a done count larger than what was really delivered
    // shows up in the returned string.
    std::vector<std::uint8_t> buf(count, '#');
    std::uint16_t done = 0;
    EXPECT_TRUE(file_.seekTo(pos));
    EXPECT_EQ(file_.readBytes(buf, done), expectOk);
    return std::string(buf.begin(), buf.begin() + done);
  }
  void write(std::int32_t pos, std::string_view data) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // and may report follow-on failures.
    ASSERT_TRUE(file_.seekTo(pos));
    ASSERT_TRUE(file_.writeBytes(bytesOf(data)));
  }

  // The order matters: files_ is built on dos_ and file_ keeps a reference to files_. Members are
  // destroyed in reverse, so file_ can still reach both while it closes.
  MemoryDos dos_;
  SharedFiles files_{dos_};
  BufferedFile file_{files_, 4000};
};

TEST_F(BufferedFileTest, ReadInsideTheWindowTouchesNoFile) {
  const std::string content = pattern(500);
  openWith(content);
  EXPECT_EQ(read(0, 190), content.substr(0, 190));
  EXPECT_EQ(dos_.readCount(), 1u);  // the whole file came in with one read
  dos_.resetCounts();
  EXPECT_EQ(read(186, 2), content.substr(186, 2));
  EXPECT_EQ(read(499, 1), content.substr(499, 1));
  EXPECT_EQ(dos_.accessCount(), 0u);
  // The last read was one byte at 499, so the position stands just after it, at the end of the
  // file.
  EXPECT_EQ(file_.currentPos(), 500);
}

TEST_F(BufferedFileTest, SmallWriteChangesExactlyThoseBytes) {
  std::string content = pattern(500);
  openWith(content);
  write(186, "\x01\x02");
  EXPECT_EQ(dos_.writeCount(), 0u);  // kept in the window until it is closed
  ASSERT_TRUE(file_.closeFile());
  content[186] = '\x01';
  content[187] = '\x02';
  EXPECT_EQ(dos_.fileText(kFile), content);
  EXPECT_FALSE(file_.isOpen());
  EXPECT_EQ(dos_.openHandles(), 0u);
}

TEST_F(BufferedFileTest, MissingFileIsCreatedEmpty) {
  // No putFile has run here, so the directory is made by hand; openFile creates a missing file but
  // not its directory, as the NODIR case below shows.
  ASSERT_EQ(dos_.makeDir("C:\\MSG"), DosCode::Ok);
  ASSERT_TRUE(file_.openFile(kFile, dosModeReadWriteDenyNone));
  EXPECT_TRUE(dos_.exists(kFile));
  EXPECT_EQ(file_.sizeOfFile(), 0);
  // Reading an empty file succeeds with zero bytes; the end of the file is not an error.
  EXPECT_EQ(read(0, 10), "");
  ASSERT_TRUE(file_.closeFile());
  EXPECT_EQ(dos_.fileText(kFile), "");
  // Where it cannot be made, opening fails and nothing is open.
  EXPECT_FALSE(file_.openFile("C:\\NODIR\\2.MSG", dosModeReadWriteDenyNone));
  EXPECT_FALSE(file_.isOpen());
}

TEST_F(BufferedFileTest, ReadPastTheEndGivesFewerBytes) {
  const std::string content = pattern(500);
  openWith(content);
  // Only 50 of the 100 bytes exist. The reads below start exactly at the end and then beyond both
  // the file and its first window; seek and read still succeed, with nothing delivered.
  EXPECT_EQ(read(450, 100), content.substr(450));
  EXPECT_EQ(read(500, 10), "");
  EXPECT_EQ(read(4500, 10), "");
}

TEST_F(BufferedFileTest, AppendKeepsWhatWasThere) {
  // Appending without any read first must not write an unread window back.
  const std::string content = pattern(500);
  openWith(content);
  const std::string extra = std::string(100, 'z');
  write(file_.sizeOfFile(), extra);
  ASSERT_TRUE(file_.closeFile());
  EXPECT_EQ(dos_.fileText(kFile), content + extra);

  // The same after the window was read.
  openWith(content);
  EXPECT_EQ(read(0, 10), content.substr(0, 10));
  write(file_.sizeOfFile(), extra);
  EXPECT_EQ(read(500, 100), extra);  // the new bytes read back before the flush
  ASSERT_TRUE(file_.closeFile());
  EXPECT_EQ(dos_.fileText(kFile), content + extra);
}

TEST_F(BufferedFileTest, WholeWindowOverwriteReadsNothing) {
  std::string content = pattern(10000);
  openWith(content);
  const std::string fresh(8000, 'q');
  // 8000 bytes are two whole windows only if the first starts at the seek position: 1000 to 4999,
  // then 5000 to 8999. Windows fixed at multiples of 4000 would be partly covered at both ends and
  // would need reads.
  write(1000, fresh);
  EXPECT_EQ(dos_.readCount(), 0u);
  ASSERT_TRUE(file_.closeFile());
  content.replace(1000, 8000, fresh);
  EXPECT_EQ(dos_.fileText(kFile), content);
}

TEST_F(BufferedFileTest, WritesAcrossWindowsAndPastTheEnd) {
  std::string content = pattern(6000);
  openWith(content);
  const std::string a(5000, 'a');
  write(3000, a);  // from inside the file to 2000 bytes beyond it
  // The write ended at 3000 + 5000 = 8000, so only 10 of the 20 bytes asked for exist.
  EXPECT_EQ(read(7990, 20), a.substr(0, 10));
  ASSERT_TRUE(file_.closeFile());
  content.replace(3000, 3000, a.substr(0, 3000));
  content += a.substr(3000);
  EXPECT_EQ(dos_.fileText(kFile), content);
}

TEST_F(BufferedFileTest, FlushMakesBytesVisible) {
  openWith(pattern(100));
  write(0, "XY");
  EXPECT_EQ(dos_.fileText(kFile).substr(0, 2), "AB");
  ASSERT_TRUE(file_.flushBuffer());
  EXPECT_EQ(dos_.fileText(kFile).substr(0, 2), "XY");
}

TEST_F(BufferedFileTest, ClosedObjectRefusesWork) {
  std::vector<std::uint8_t> buf(4);
  // Starts nonzero to prove that a refused read sets the count to 0 instead of leaving it alone.
  std::uint16_t done = 7;
  EXPECT_FALSE(file_.readBytes(buf, done));
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(file_.writeBytes(buf));
  EXPECT_FALSE(file_.seekTo(0));
  EXPECT_FALSE(file_.flushBuffer());
  EXPECT_FALSE(file_.fillBuffer());
  EXPECT_FALSE(file_.closeFile());
}

TEST_F(BufferedFileTest, ReopeningAnotherFileWritesTheFirstBack) {
  openWith(pattern(50));
  dos_.putFile("C:\\MSG\\2.MSG", "second");
  write(0, "1");
  // Opened without closing the first file: openFile has to write the pending byte back and release
  // the old handle, which the handle count of 1 confirms.
  ASSERT_TRUE(file_.openFile("C:\\MSG\\2.MSG", dosModeReadWriteDenyNone));
  EXPECT_EQ(dos_.fileText(kFile)[0], '1');
  EXPECT_EQ(read(0, 20), "second");
  EXPECT_EQ(dos_.openHandles(), 1u);
}

// A window that cannot be written back stays as it was, so nothing is lost
// and a later attempt still writes it.
TEST(BufferedFileFailureTest, FailedWriteBackKeepsTheWindow) {
  // The test reads the file text from mem directly, so checking the contents does not pass through
  // the injected faults.
  MemoryDos mem;
  FaultyDos faulty(mem);
  SharedFiles files(faulty);
  BufferedFile file(files, 16);
  std::string content = pattern(64);
  mem.putFile(kFile, content);
  ASSERT_TRUE(file.openFile(kFile, dosModeReadWriteDenyNone));
  ASSERT_TRUE(file.seekTo(4));
  ASSERT_TRUE(file.writeBytes(bytesOf("12")));

  faulty.failNext(FaultyDos::Op::Write, DosCode::DiskFull);
  EXPECT_FALSE(file.seekTo(40));  // moving the window needs the write-back
  EXPECT_EQ(files.lastFileError(), DosCode::DiskFull);
  // Still 4 + 2 from the write: a failed seek leaves the position unchanged as well as the window.
  EXPECT_EQ(file.currentPos(), 6);
  faulty.failNext(FaultyDos::Op::Write, DosCode::DiskFull);
  EXPECT_FALSE(file.fillBuffer());
  faulty.failNext(FaultyDos::Op::Write, DosCode::DiskFull);
  EXPECT_FALSE(file.closeFile());
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(mem.fileText(kFile), content);

  // No fault is armed now, so the same unwritten window goes out and the close succeeds.
  ASSERT_TRUE(file.closeFile());
  content.replace(4, 2, "12");
  EXPECT_EQ(mem.fileText(kFile), content);
}

// Random reads and writes through a small window against a plain string.
TEST(BufferedFileModelTest, MatchesAPlainCopy) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    MemoryDos dos;
    SharedFiles files(dos);
    BufferedFile file(files, 16);
    // Lengths run from 43 to 100 bytes, so even the shortest file needs three 16-byte windows.
    std::string model = pattern(40 + seed * 3);
    dos.putFile("C:\\M.DAT", model);
    ASSERT_TRUE(file.openFile("C:\\M.DAT", dosModeReadWriteDenyNone));
    std::mt19937 rng(seed);
    for (int step = 0; step < 300; ++step) {
      // The position can equal the size, which tests appending, but never exceeds it, so no gap
      // arises and substr below cannot throw.
      const auto pos = static_cast<std::int32_t>(rng() % (model.size() + 1));
      // 0 to 39 bytes: empty transfers as well as ones longer than two windows.
      const std::size_t count = rng() % 40;
      ASSERT_TRUE(file.seekTo(pos));
      if (rng() % 2 == 0) {
        std::vector<std::uint8_t> buf(count);
        std::uint16_t done = 0;
        ASSERT_TRUE(file.readBytes(buf, done));
        // substr stops at the end of the model, which is just the short read expected of the file.
        const std::string expected = model.substr(static_cast<std::size_t>(pos), count);
        ASSERT_EQ(std::string(buf.begin(), buf.begin() + done), expected) << "step " << step;
        ASSERT_EQ(file.currentPos(), pos + done);
      } else {
        std::string data(count, '\0');
        for (char& c : data) c = static_cast<char>('a' + rng() % 26);
        ASSERT_TRUE(file.writeBytes(bytesOf(data))) << "step " << step;
        ASSERT_EQ(file.currentPos(), pos + static_cast<std::int32_t>(count));
        const auto at = static_cast<std::size_t>(pos);
        if (at + count > model.size()) model.resize(at + count);
        model.replace(at, count, data);
      }
    }
    // Closing comes first because the last writes may still be only in the window.
    ASSERT_TRUE(file.closeFile());
    EXPECT_EQ(dos.fileText("C:\\M.DAT"), model);
  }
}

}  // namespace
}  // namespace qtoss
