/*
 * Checks the shared file layer at three depths. An in-memory DOS covers contents, sizes, names and
 * directories; the same DOS behind a fault injector proves how many attempts each operation makes
 * and which codes come back; and the real host covers directory handling and region locks against
 * a second process. Sleeps in the in-memory DOS are counted, so long lock waits can be asserted by
 * number and total time. Many tests end by checking open handles, directory listings or call
 * counts, because leftovers and extra attempts would not show in the returned code.
 */
#include "msgbase/shared_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/dates.h"
#include "platform/faulty_dos.h"
#include "platform/forwarding_dos.h"
#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
std::string textOf(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

class SharedFilesTest : public ::testing::Test {
 protected:
  MemoryDos dos_;
  // Declared after dos_, since it keeps a reference to it and members are built in the order they
  // are declared.
  SharedFiles files_{dos_};
};

TEST_F(SharedFilesTest, FileExistsAndSize) {
  dos_.putFile("C:\\A\\DATA.BIN", "hello");
  dos_.putFile("C:\\A\\EMPTY.BIN", "");
  dos_.putFile("C:\\A\\LOCKED.BIN", "xyz");
  dos_.setAttributes("C:\\A\\LOCKED.BIN", attr::readOnly | attr::hidden);

  EXPECT_TRUE(files_.fileExists("C:\\A\\DATA.BIN"));
  // Names are matched without regard to case.
  EXPECT_TRUE(files_.fileExists("c:\\a\\data.bin"));
  EXPECT_TRUE(files_.fileExists("C:\\A\\LOCKED.BIN"));  // read-only and hidden count
  EXPECT_TRUE(files_.fileExists("C:\\A\\EMPTY.BIN"));
  EXPECT_FALSE(files_.fileExists("C:\\A\\NONE.BIN"));
  EXPECT_FALSE(files_.fileExists("C:\\A"));              // a directory is not a file
  EXPECT_FALSE(files_.fileExists("C:\\NODIR\\DATA.BIN"));

  EXPECT_EQ(files_.fileSizeOf("C:\\A\\DATA.BIN"), 5);
  // Size 0 and the -1 for a missing file must stay distinct, or an empty base would look absent.
  EXPECT_EQ(files_.fileSizeOf("C:\\A\\EMPTY.BIN"), 0);
  EXPECT_EQ(files_.fileSizeOf("C:\\A\\LOCKED.BIN"), 3);
  EXPECT_EQ(files_.fileSizeOf("C:\\A\\NONE.BIN"), -1);

  EXPECT_TRUE(files_.dirExists("C:\\A"));
  // The end separator is stripped before the attributes are asked for, while in "C:\" below it is
  // kept because a colon stands before it.
  EXPECT_TRUE(files_.dirExists("C:\\A\\"));
  EXPECT_TRUE(files_.dirExists("C:\\"));
  EXPECT_FALSE(files_.dirExists("C:\\A\\DATA.BIN"));
  EXPECT_FALSE(files_.dirExists("C:\\B"));
}

TEST_F(SharedFilesTest, ReadFileAtMissingFileOpensNothing) {
  dos_.resetCounts();
  std::vector<std::uint8_t> buf(4, 'x');
  EXPECT_EQ(files_.readFileAt("C:\\NONE.DAT", buf, 0), shared::fileToReadMissing);
  // The search alone settles the answer, so neither an open nor a read may be counted, and the
  // buffer keeps its filler.
  EXPECT_EQ(dos_.openCount(), 0u);
  EXPECT_EQ(dos_.readCount(), 0u);
  EXPECT_EQ(textOf(buf), "xxxx");
}

TEST_F(SharedFilesTest, ReadFileAtLeavesBytesPastTheEnd) {
  dos_.putFile("C:\\F.DAT", "abcdef");
  struct Case {
    std::uint32_t pos;
    std::size_t count;
    std::string expected;
  };
  // The filler 'x' shows which bytes were never written. Reading 6 at position 3 finds only "def",
  // so three fillers remain; at position 6, the end, and at 100, far past it, nothing is read and
  // the result is still Ok.
  const Case cases[] = {
      {0, 6, "abcdef"}, {2, 3, "cde"}, {3, 6, "defxxx"}, {6, 2, "xx"}, {100, 3, "xxx"}, {0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pos " + std::to_string(c.pos) + " count " + std::to_string(c.count));
    std::vector<std::uint8_t> buf(c.count, 'x');
    EXPECT_EQ(files_.readFileAt("C:\\F.DAT", buf, c.pos), DosCode::Ok);
    EXPECT_EQ(textOf(buf), c.expected);
  }
  std::vector<std::uint8_t> whole(3, 0);
  EXPECT_EQ(files_.readFile("c:\\f.dat", whole), DosCode::Ok);
  EXPECT_EQ(textOf(whole), "abc");
  // Seven reads have opened the file by now; a handle left behind by any of them would show here.
  EXPECT_EQ(dos_.openHandles(), 0u);
}

TEST_F(SharedFilesTest, WriteFileAt) {
  // Missing: created, with the bytes at their place.
  EXPECT_EQ(files_.writeFileAt("C:\\NEW.DAT", bytesOf("xy"), 0), DosCode::Ok);
  EXPECT_EQ(dos_.fileText("C:\\NEW.DAT"), "xy");
  // Existing: overwritten in place, the rest kept.
  dos_.putFile("C:\\OLD.DAT", "abcdef");
  // Position 2 puts "XY" over "cd". The write at 6 below starts exactly at the end, so it
  // lengthens the file.
  EXPECT_EQ(files_.writeFileAt("C:\\OLD.DAT", bytesOf("XY"), 2), DosCode::Ok);
  EXPECT_EQ(dos_.fileText("C:\\OLD.DAT"), "abXYef");
  EXPECT_EQ(files_.writeFileAt("C:\\OLD.DAT", bytesOf("gh"), 6), DosCode::Ok);
  EXPECT_EQ(dos_.fileText("C:\\OLD.DAT"), "abXYefgh");
  // No bytes: only makes sure the file exists, never truncates.
  EXPECT_EQ(files_.writeFile("C:\\OLD.DAT", {}), DosCode::Ok);
  // With an empty buffer the write is skipped after the open and seek, so the old contents must
  // come through unchanged.
  EXPECT_EQ(dos_.fileText("C:\\OLD.DAT"), "abXYefgh");
  EXPECT_EQ(files_.writeFile("C:\\EMPTY.DAT", {}), DosCode::Ok);
  EXPECT_TRUE(dos_.exists("C:\\EMPTY.DAT"));
  EXPECT_EQ(files_.fileSizeOf("C:\\EMPTY.DAT"), 0);
  // A missing directory is reported, not created.
  EXPECT_EQ(files_.writeFile("C:\\NODIR\\X.DAT", bytesOf("a")), DosCode::PathNotFound);
  EXPECT_EQ(dos_.openHandles(), 0u);
}

TEST_F(SharedFilesTest, ExtendFile) {
  struct Case {
    std::string start;
    std::uint32_t size;
    std::size_t expectedSize;
  };
  // From 5 to 8005 exactly 8000 bytes are missing, which the loop leaves to the final step as one
  // full chunk. From 5 to 16005 the loop writes one chunk and the final step the other. The cases
  // around them cover a partial last chunk, a smaller target and no growth at all.
  const Case cases[] = {
      {"", 20000, 20000},      // two whole chunks and a part
      {"hello", 8005, 8005},   // exactly one chunk
      {"hello", 3, 5},         // never shrinks
      {"hello", 16005, 16005},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start.size()) + " -> " + std::to_string(c.size));
    dos_.putFile("C:\\EXT.DAT", c.start);
    ASSERT_EQ(files_.extendFile("C:\\EXT.DAT", c.size), DosCode::Ok);
    const std::string got = dos_.fileText("C:\\EXT.DAT");
    ASSERT_EQ(got.size(), c.expectedSize);
    EXPECT_EQ(got.substr(0, c.start.size()), c.start);
    // Searching from the old end finds no byte other than zero; when nothing was added, the search
    // has nothing to look at and gives npos as well.
    EXPECT_EQ(got.find_first_not_of('\0', c.start.size()), std::string::npos);
  }
  // No file of this name exists yet, so this goes through creation instead of opening.
  EXPECT_EQ(files_.extendFile("C:\\MADE.DAT", 10), DosCode::Ok);
  EXPECT_EQ(dos_.fileText("C:\\MADE.DAT"), std::string(10, '\0'));
}

TEST_F(SharedFilesTest, TempFileName) {
  ASSERT_EQ(dos_.makeDir("C:\\WORK"), DosCode::Ok);
  const std::string a = files_.tempFileName("C:\\WORK");
  ASSERT_FALSE(a.empty());
  // A search backwards from position 0 can match only at the very start, so this asks whether the
  // name begins with the directory.
  EXPECT_EQ(a.rfind("C:\\WORK\\", 0), 0u) << a;
  EXPECT_GT(a.size(), std::string("C:\\WORK\\").size());
  EXPECT_FALSE(dos_.exists(a));  // made and removed again
  const std::string b = files_.tempFileName("C:\\WORK\\");
  EXPECT_EQ(b.rfind("C:\\WORK\\", 0), 0u) << b;
  // A directory given with its separator must not get a second one.
  EXPECT_EQ(b.find("\\\\"), std::string::npos) << b;
  EXPECT_TRUE(dos_.list("C:\\WORK").empty());
  EXPECT_EQ(files_.tempFileName("C:\\NODIR"), "");
}

TEST_F(SharedFilesTest, MakeDirPath) {
  ASSERT_EQ(dos_.makeDir("C:\\A"), DosCode::Ok);
  EXPECT_TRUE(files_.makeDirPath("C:\\A\\B\\C"));
  EXPECT_TRUE(dos_.isDirectory("C:\\A\\B"));
  EXPECT_TRUE(dos_.isDirectory("C:\\A\\B\\C"));
  // The first directory check already succeeds here, so no level is created.
  EXPECT_TRUE(files_.makeDirPath("C:\\A\\B\\C\\"));  // already there
  EXPECT_TRUE(files_.makeDirPath("C:\\X\\Y\\"));
  EXPECT_TRUE(dos_.isDirectory("C:\\X\\Y"));
  // A file in the way: the path cannot exist afterwards.
  dos_.putFile("C:\\A\\FILE", "x");
  // Creating "C:\A\FILE" is refused because a file has that name, and so is the level below it.
  // Both refusals are ignored on the way, and the last directory check turns them into false.
  EXPECT_FALSE(files_.makeDirPath("C:\\A\\FILE\\SUB"));
  EXPECT_FALSE(dos_.isDirectory("C:\\A\\FILE"));
}

// Files longer than one copy piece, differing only in the second piece.
TEST_F(SharedFilesTest, CopyAndCompareWholeFiles) {
  // 102400 bytes take two pieces, 65536 and 36864. The odd byte at 71680 is number 6144 of the
  // second piece, so a copy or comparison that stops after one piece would be caught.
  std::string big(100 * 1024, 'x');
  big[70 * 1024] = 'y';
  dos_.putFile("C:\\W\\A.REP", big);
  ASSERT_EQ(copyFile(dos_, "C:\\W\\A.REP", "C:\\W\\B.REP"), DosCode::Ok);
  EXPECT_EQ(dos_.fileText("C:\\W\\B.REP"), big);
  EXPECT_TRUE(sameContents(dos_, "C:\\W\\A.REP", "C:\\W\\B.REP"));

  std::string other = big;
  other[70 * 1024] = 'x';
  dos_.putFile("C:\\W\\C.REP", other);
  // One byte longer with the same beginning: the second reads return 36864 and 36865 bytes, and
  // the differing counts decide.
  dos_.putFile("C:\\W\\D.REP", big + "!");
  EXPECT_FALSE(sameContents(dos_, "C:\\W\\A.REP", "C:\\W\\C.REP"));
  EXPECT_FALSE(sameContents(dos_, "C:\\W\\A.REP", "C:\\W\\D.REP"));
  EXPECT_FALSE(sameContents(dos_, "C:\\W\\A.REP", "C:\\W\\NONE.REP"));
  EXPECT_EQ(copyFile(dos_, "C:\\W\\NONE.REP", "C:\\W\\E.REP"), DosCode::FileNotFound);
}

TEST_F(SharedFilesTest, RemoveFilesAndDirectory) {
  dos_.putFile("C:\\QWK\\HUB.Q01", "1");
  dos_.putFile("C:\\QWK\\hub.q02", "2");
  dos_.putFile("C:\\QWK\\OTHER.Q01", "3");
  dos_.putFile("C:\\QWK\\.HUB.Q03", "4");
  dos_.setAttributes("C:\\QWK\\.HUB.Q03", attr::hidden);
  // The lower-case name matches the pattern too and goes. The hidden file stays, and so does the
  // one whose name does not fit.
  removeFiles(dos_, "C:\\QWK\\", "HUB.Q*", attr::archive);
  EXPECT_EQ(dos_.list("C:\\QWK"), (std::vector<std::string>{".HUB.Q03", "OTHER.Q01"}));

  ASSERT_EQ(dos_.makeDir("C:\\QWK\\SUB"), DosCode::Ok);
  // The two remaining files are deleted, but the directory still holds SUB, so removing it fails
  // without a report.
  removeDirectory(dos_, "C:\\QWK\\");
  EXPECT_EQ(dos_.list("C:\\QWK"), (std::vector<std::string>{"SUB"}));  // a directory stays
  ASSERT_EQ(dos_.removeDir("C:\\QWK\\SUB"), DosCode::Ok);
  dos_.putFile("C:\\QWK\\.HIDDEN", "");
  dos_.setAttributes("C:\\QWK\\.HIDDEN", attr::hidden);
  // With SUB gone, a hidden file is all that is left; it has to be found and deleted before the
  // directory itself can go.
  removeDirectory(dos_, "C:\\QWK\\");
  EXPECT_FALSE(dos_.exists("C:\\QWK"));
}

TEST_F(SharedFilesTest, LockRefusedForeverGivesUpAfterEveryAttempt) {
  dos_.putFile("C:\\LOCK.DAT", "x");
  std::unique_ptr<DosFile> holder;
  std::unique_ptr<DosFile> waiter;
  // Two separate opens of one file give two holders, whose locks can then refuse each other.
  ASSERT_TRUE(files_.resetRetried("C:\\LOCK.DAT", OpenMode{}, holder));
  ASSERT_TRUE(files_.resetRetried("C:\\LOCK.DAT", OpenMode{}, waiter));
  ASSERT_EQ(files_.lockRegion(*holder, 0, 1), DosCode::Ok);

  files_.setLockRetryDelay(7);
  const std::uint64_t before = dos_.monotonicMs();
  EXPECT_EQ(files_.lockRegionRetried(*waiter, 0, 1), DosCode::LockViolation);
  // One sleep for each of the 150 refused attempts, the last included, which makes 150 times 7, or
  // 1050 ms. The clock of the in-memory DOS moves on by the same amount.
  EXPECT_EQ(dos_.sleepCount(), 150u);
  EXPECT_EQ(dos_.sleptMs(), 150u * 7u);
  EXPECT_EQ(dos_.monotonicMs() - before, 150u * 7u);

  // Another region is free; once released, the region is granted at once.
  EXPECT_EQ(files_.lockRegionRetried(*waiter, 1, 1), DosCode::Ok);
  ASSERT_EQ(files_.unlockRegion(*holder, 0, 1), DosCode::Ok);
  EXPECT_EQ(files_.lockRegionRetried(*waiter, 0, 1), DosCode::Ok);
  // Still 150: both locks above were granted at their first attempt, so neither slept.
  EXPECT_EQ(dos_.sleepCount(), 150u);
}

TEST_F(SharedFilesTest, DefaultLockDelayIsAHundredMilliseconds) {
  dos_.putFile("C:\\LOCK.DAT", "x");
  std::unique_ptr<DosFile> holder;
  std::unique_ptr<DosFile> waiter;
  ASSERT_TRUE(files_.resetRetried("C:\\LOCK.DAT", OpenMode{}, holder));
  ASSERT_TRUE(files_.resetRetried("C:\\LOCK.DAT", OpenMode{}, waiter));
  ASSERT_EQ(files_.lockRegion(*holder, 0, 1), DosCode::Ok);
  EXPECT_EQ(files_.lockRegionRetried(*waiter, 0, 1), DosCode::LockViolation);
  // 150 waits of 100 ms come to 15000 ms, the full time a caller can be held up by one lock.
  EXPECT_EQ(dos_.sleptMs(), 150u * lockRetryDelay);
  EXPECT_EQ(lockRetryDelay, 100u);
}

TEST_F(SharedFilesTest, DosNowRoundsSecondsDown) {
  LocalTime t;
  t.year = 2024;
  t.month = 2;
  t.day = 29;
  t.hour = 13;
  t.minute = 45;
  t.second = 59;
  t.hundredths = 99;
  dos_.setNow(t);
  const std::uint32_t packed = dosNow(dos_);
  DateTimeRec expected;
  expected.year = 2024;
  expected.month = 2;
  expected.day = 29;
  expected.hour = 13;
  expected.minute = 45;
  // A packed DOS time counts seconds in steps of two: 59 is stored as 29 and unpacked as 58. The
  // hundredths have no place in it and are dropped.
  expected.second = 58;
  EXPECT_EQ(unpackDosTime(packed), expected);
  EXPECT_EQ(dosDateText(packed), "02-29-24");
  EXPECT_EQ(dosTimeText(packed), "13:45:58");
}

// --- Retries, proven without waiting: failures injected over MemoryDos ---

class SharedFilesRetryTest : public ::testing::Test {
 protected:
  using Op = FaultyDos::Op;
  void SetUp() override { mem_.putFile("C:\\R.DAT", "abcdef"); }
  // Opens through mem_ directly, so injected failures do not touch this open and it does not add
  // to the call counts of faulty_.
  std::unique_ptr<DosFile> openPlain() {
    std::unique_ptr<DosFile> f;
    EXPECT_EQ(mem_.open("C:\\R.DAT", OpenMode{}, f), DosCode::Ok);
    return f;
  }

  // The order matters: the fault injector is built over this DOS, and the shared files over the
  // injector.
  MemoryDos mem_;
  FaultyDos faulty_{mem_};
  SharedFiles files_{faulty_};
};

TEST_F(SharedFilesRetryTest, AccessDeniedIsRetriedUpToTheLimit) {
  struct Case {
    Op op;
    int denials;
    bool ok;
  };
  // The limit is met from both sides: after 149 denials the 150th attempt succeeds, while 150
  // denials use up every attempt.
  const Case cases[] = {
      {Op::Open, 0, true},    {Op::Open, 1, true},    {Op::Open, 149, true},
      {Op::Open, 150, false}, {Op::Read, 149, true},  {Op::Read, 150, false},
      {Op::Write, 149, true}, {Op::Write, 150, false}, {Op::Create, 149, true},
      {Op::Create, 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("op " + std::to_string(static_cast<int>(c.op)) + ", denied " +
                 std::to_string(c.denials));
    // Earlier cases may have overwritten or truncated the file, so each starts from the same six
    // bytes. The new injector below starts its call counts afresh.
    mem_.putFile("C:\\R.DAT", "abcdef");
    FaultyDos faulty(mem_);
    SharedFiles files(faulty);
    std::unique_ptr<DosFile> f;
    // Reads and writes need an open file, which is opened before the denials are set up. The open
    // and create cases skip this, so their counts hold only the attempts under test.
    if (c.op != Op::Open && c.op != Op::Create) {
      ASSERT_TRUE(files.resetRetried("C:\\R.DAT", OpenMode{}, f));
    }
    faulty.failNext(c.op, DosCode::AccessDenied, c.denials);
    bool ok = false;
    std::vector<std::uint8_t> got(3, 0);
    std::size_t done = 0;
    switch (c.op) {
      case Op::Open: ok = files.resetRetried("C:\\R.DAT", OpenMode{}, f); break;
      case Op::Create: ok = files.rewriteRetried("C:\\R.DAT", f); break;
      case Op::Read: ok = files.readBlockRetried(*f, got, done); break;
      default: ok = files.writeBlockRetried(*f, bytesOf("XYZ")); break;
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(files.lastFileError(), c.ok ? DosCode::Ok : DosCode::AccessDenied);
    // A success takes one call more than the denials; a failure stops at exactly 150.
    EXPECT_EQ(faulty.calls(c.op), c.ok ? c.denials + 1 : fileRetryCount);
    EXPECT_EQ(mem_.sleepCount(), 0u);  // file retries never wait
    if (!c.ok) continue;
    if (c.op == Op::Read) {
      EXPECT_EQ(textOf(got), "abc");
    }
    if (c.op == Op::Write) {
      f.reset();
      EXPECT_EQ(mem_.fileText("C:\\R.DAT"), "XYZdef");
    }
  }
}

TEST_F(SharedFilesRetryTest, OtherErrorsAreNotRetried) {
  std::unique_ptr<DosFile> f;
  faulty_.failNext(Op::Open, DosCode::SharingViolation);
  EXPECT_FALSE(files_.resetRetried("C:\\R.DAT", OpenMode{}, f));
  EXPECT_EQ(files_.lastFileError(), DosCode::SharingViolation);
  // One call only: SharingViolation is a different code from AccessDenied and goes straight back
  // to the caller.
  EXPECT_EQ(faulty_.calls(Op::Open), 1);
  EXPECT_FALSE(files_.resetRetried("C:\\NONE.DAT", OpenMode{}, f));
  EXPECT_EQ(files_.lastFileError(), DosCode::FileNotFound);
  // The count runs on from the first open, so 2 means that the missing file was tried just once.
  EXPECT_EQ(faulty_.calls(Op::Open), 2);

  ASSERT_TRUE(files_.resetRetried("C:\\R.DAT", OpenMode{}, f));
  // A success overwrites the earlier failure, so lastFileError has to be looked at before the next
  // retried call.
  EXPECT_EQ(files_.lastFileError(), DosCode::Ok);
  faulty_.failNext(Op::Read, DosCode::ReadFault);
  std::vector<std::uint8_t> buf(2);
  std::size_t done = 0;
  EXPECT_FALSE(files_.readBlockRetried(*f, buf, done));
  EXPECT_EQ(files_.lastFileError(), DosCode::ReadFault);
  EXPECT_EQ(faulty_.calls(Op::Read), 1);
  faulty_.failNext(Op::Write, DosCode::DiskFull);
  EXPECT_FALSE(files_.writeBlockRetried(*f, bytesOf("q")));
  EXPECT_EQ(files_.lastFileError(), DosCode::DiskFull);
  EXPECT_EQ(faulty_.calls(Op::Write), 1);
}

TEST_F(SharedFilesRetryTest, WholeFileHelpersRideOutDenials) {
  std::vector<std::uint8_t> buf(6, 0);
  faulty_.failNext(Op::Open, DosCode::AccessDenied, 149);
  EXPECT_EQ(files_.readFileAt("C:\\R.DAT", buf, 0), DosCode::Ok);
  EXPECT_EQ(textOf(buf), "abcdef");
  faulty_.failNext(Op::Write, DosCode::AccessDenied, 149);
  EXPECT_EQ(files_.writeFileAt("C:\\R.DAT", bytesOf("Z"), 5), DosCode::Ok);
  EXPECT_EQ(mem_.fileText("C:\\R.DAT"), "abcdeZ");
  // 150 denials are exactly what one read consumes, so none are left over to disturb the steps
  // that follow.
  faulty_.failNext(Op::Read, DosCode::AccessDenied, 150);
  EXPECT_EQ(files_.readFileAt("C:\\R.DAT", buf, 0), DosCode::AccessDenied);
  faulty_.failNext(Op::Seek, DosCode::ReadFault);
  // A seek is not retried, so one failure is enough. The write after it is skipped, which the
  // unchanged text below proves.
  EXPECT_EQ(files_.writeFileAt("C:\\R.DAT", bytesOf("Q"), 0), DosCode::ReadFault);
  EXPECT_EQ(mem_.fileText("C:\\R.DAT"), "abcdeZ");
  EXPECT_EQ(mem_.openHandles(), 0u);  // closed on every path
}

TEST_F(SharedFilesRetryTest, LockGrantedAfterRefusals) {
  struct Case {
    int refusals;
    DosCode expected;
    std::uint32_t sleeps;
  };
  // Each refusal costs one sleep. After 149 refusals the last attempt succeeds and 149 sleeps have
  // passed; after 150 no attempt is left.
  const Case cases[] = {
      {0, DosCode::Ok, 0},
      {1, DosCode::Ok, 1},
      {10, DosCode::Ok, 10},
      {149, DosCode::Ok, 149},
      {150, DosCode::LockViolation, 150},  // the refused last attempt waits too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("refused " + std::to_string(c.refusals));
    MemoryDos mem;
    mem.putFile("C:\\L.DAT", "x");
    FaultyDos faulty(mem);
    SharedFiles files(faulty);
    files.setLockRetryDelay(3);
    std::unique_ptr<DosFile> f;
    ASSERT_TRUE(files.resetRetried("C:\\L.DAT", OpenMode{}, f));
    faulty.failNext(Op::Lock, DosCode::LockViolation, c.refusals);
    EXPECT_EQ(files.lockRegionRetried(*f, 0, 1), c.expected);
    EXPECT_EQ(mem.sleepCount(), c.sleeps);
    EXPECT_EQ(mem.sleptMs(), c.sleeps * 3u);
    // The attempt that succeeds adds one to the refusals, but the limit caps the count: 150
    // refusals give 150 calls, not 151.
    EXPECT_EQ(faulty.calls(Op::Lock), std::min(c.refusals + 1, fileRetryCount));
  }
}

TEST_F(SharedFilesRetryTest, NoLockingServiceCountsAsGranted) {
  auto f = openPlain();
  std::unique_ptr<DosFile> g;
  ASSERT_TRUE(files_.resetRetried("C:\\R.DAT", OpenMode{}, g));
  // One failure for each of the two calls below. InvalidFunction becomes Ok inside lockRegion, so
  // the retrying form sees a granted lock and leaves its loop at once.
  faulty_.failNext(Op::Lock, DosCode::InvalidFunction, 2);
  EXPECT_EQ(files_.lockRegion(*g, 0, 1), DosCode::Ok);
  EXPECT_EQ(files_.lockRegionRetried(*g, 0, 1), DosCode::Ok);
  faulty_.failNext(Op::Unlock, DosCode::InvalidFunction);
  EXPECT_EQ(files_.unlockRegion(*g, 0, 1), DosCode::Ok);
  // Any other refusal is handed back at once, without waiting.
  faulty_.failNext(Op::Lock, DosCode::AccessDenied);
  // AccessDenied is what file operations retry on, but the lock loop repeats only on
  // LockViolation.
  EXPECT_EQ(files_.lockRegionRetried(*g, 0, 1), DosCode::AccessDenied);
  EXPECT_EQ(mem_.sleepCount(), 0u);
}

TEST_F(SharedFilesRetryTest, TempFileNameFailures) {
  faulty_.failNext(Op::CreateUnique, DosCode::AccessDenied);
  EXPECT_EQ(files_.tempFileName("C:\\"), "");
  faulty_.failNext(Op::Remove, DosCode::AccessDenied);
  // The file was created and closed, but stays because its removal was refused; the name is
  // withheld all the same. In the close failure below, the removal still takes place.
  EXPECT_EQ(files_.tempFileName("C:\\"), "");
  faulty_.failNext(Op::Close, DosCode::GeneralFailure);
  EXPECT_EQ(files_.tempFileName("C:\\"), "");
  EXPECT_EQ(mem_.list("C:\\").size(), 2u);  // R.DAT and the one whose removal failed
  // The injected failures are used up, so the same call now succeeds.
  EXPECT_FALSE(files_.tempFileName("C:\\").empty());
}

TEST_F(SharedFilesRetryTest, CommitIsNotASync) {
  std::unique_ptr<DosFile> f;
  ASSERT_TRUE(files_.resetRetried("C:\\R.DAT", OpenMode{}, f));
  files_.commitFile(*f);
  // Exactly one commit and no sync, so a caller must not count on the data having been forced to
  // disk.
  EXPECT_EQ(faulty_.calls(Op::Commit), 1);
  EXPECT_EQ(faulty_.calls(Op::Sync), 0);
}

// The directory and temporary-name helpers on the real host, through a drive
// letter and through plain host paths.
TEST(SharedFilesHostTest, DirectoriesAndTempNames) {
  testing::ScopedTempDir dir;
  const std::string root = dir.path().string();
  // The lookup makes the temporary directory the root of drive C, so "C:\A" and the host path root
  // + "/A" lead to the same place and nothing outside it is touched.
  PosixDos dos([&](std::string_view name) {
    return name == "QTOSS_DRIVE_C" ? root : std::string();
  });
  SharedFiles files(dos);
  ASSERT_EQ(dos.makeDir("C:\\A"), DosCode::Ok);
  EXPECT_TRUE(files.makeDirPath("C:\\A\\B\\C"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "A" / "B" / "C"));
  EXPECT_TRUE(files.makeDirPath("c:\\a\\b\\"));  // found without regard to case
  EXPECT_TRUE(files.makeDirPath(root + "/X/Y"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "X" / "Y"));
  testing::writeWholeFile(dir.path() / "F", "x");
  // F is a plain file, so no directory can be made below it on the real host either.
  EXPECT_FALSE(files.makeDirPath(root + "/F/G"));

  // A drive path, a host path and a host path with its separator already there; each must yield a
  // name that begins with the directory as given.
  for (const std::string& d : {std::string("C:\\A\\B"), root + "/X/Y", root + "/X/Y/"}) {
    SCOPED_TRACE(d);
    const std::string name = files.tempFileName(d);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.rfind(d, 0), 0u) << name;  // made in that directory
    // The name is free again after the call, and creating the file under it is left to the caller,
    // as the next step does.
    EXPECT_FALSE(files.fileExists(name));
    std::unique_ptr<DosFile> f;
    ASSERT_TRUE(files.rewriteRetried(name, f));  // a usable name in that directory
    f.reset();
    EXPECT_TRUE(files.fileExists(name));
  }
  EXPECT_EQ(files.tempFileName(root + "/NONE"), "");
  EXPECT_EQ(files.writeFile(root + "/X/Y/NEW.DAT", bytesOf("abc")), DosCode::Ok);
  // The file was written as NEW.DAT; the search finds it under the lower-case spelling through a
  // host path as well.
  EXPECT_EQ(files.fileSizeOf(root + "/X/Y/new.dat"), 3);
}

// --- Region locks between two real processes ---

// Passes everything to the real host; a hook runs at each wait between lock
// attempts, and the waits are counted.
class WaitHookDos final : public ForwardingDos {
 public:
  explicit WaitHookDos(DosServices& inner) : ForwardingDos(inner) {}
  std::function<void()> onSleep;
  int sleeps = 0;
  std::uint32_t lastSleepMs = 0;

  void sleepMs(std::uint32_t ms) override {
    // Counted before the hook runs, so the hook sees 1 during the first wait.
    ++sleeps;
    lastSleepMs = ms;
    // Runs before the real sleep, so whatever the hook does is finished when the next lock attempt
    // comes. Without a hook the wait is only counted and passed on.
    if (onSleep) onSleep();
    ForwardingDos::sleepMs(ms);
  }
};

// A child process that locks byte 0 of a file and holds it until told.
// Commands over a pipe: 'U' unlock (answered 'u'), anything else or the
// pipe's end: exit.
class LockHolderProcess {
 public:
  explicit LockHolderProcess(const std::string& path) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child gives up its copies of the parent's ends. If it kept the writing end of the
      // command pipe, its own read would never see the pipe end and it would not exit.
      close(toChild[1]);
      close(fromChild[0]);
      runChild(path, toChild[0], fromChild[1]);
    }
    close(toChild[0]);
    // With this copy closed only the child can write answers, so its death ends the pipe and
    // receive returns instead of blocking.
    close(fromChild[1]);
    toChild_ = toChild[1];
    fromChild_ = fromChild[0];
  }
  ~LockHolderProcess() {
    if (pid_ <= 0) return;
    // This has to come before the wait: the child sits in a read until the pipe ends, and waiting
    // first would hang both processes.
    close(toChild_);  // the child exits on the pipe's end
    close(fromChild_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  // A copy would close the same descriptors and wait for the same child a second time.
  LockHolderProcess(const LockHolderProcess&) = delete;
  LockHolderProcess& operator=(const LockHolderProcess&) = delete;

  // The child's first answer: 'L' when it holds the lock.
  char awaitLocked() { return receive(); }
  // Asks the child to unlock and waits until it has: 'u'.
  char release() {
    send('U');
    return receive();
  }

 private:
  // Runs in the child and leaves only through _exit, so the child neither returns into the test
  // run nor runs the exit handlers it inherited from the parent.
  [[noreturn]] static void runChild(const std::string& path, int in, int out) {
    PosixDos dos;
    std::unique_ptr<DosFile> f;
    // 'F' is the answer unless both the open and the lock succeed, so the parent learns of a
    // failed start instead of waiting.
    char answer = 'F';
    if (isOk(dos.open(path, OpenMode{}, f)) && isOk(f->lockRegion(0, 1))) answer = 'L';
    if (write(out, &answer, 1) != 1) _exit(2);
    char command = 0;
    // Ends on the pipe's end, on a read error or on any command but 'U'. The child can answer more
    // than one unlock request.
    while (read(in, &command, 1) == 1 && command == 'U') {
      answer = isOk(f->unlockRegion(0, 1)) ? 'u' : 'F';
      if (write(out, &answer, 1) != 1) _exit(2);
    }
    _exit(0);
  }
  void send(char c) {
    if (write(toChild_, &c, 1) != 1) ADD_FAILURE() << "cannot reach the lock holder";
  }
  char receive() {
    char c = 0;
    // '?' stands for no answer at all and differs from every letter the child sends, so a
    // comparison with 'L' or 'u' fails.
    return read(fromChild_, &c, 1) == 1 ? c : '?';
  }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

class SharedFilesProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeWholeFile(dir_.path() / "LOCK.DAT", "0123456789");
    path_ = dir_.file("LOCK.DAT");
    // Opened through the shared files, so the locks under test belong to this process while the
    // child opens the same path for itself.
    ASSERT_TRUE(files_.resetRetried(path_, OpenMode{}, file_));
  }

  // Members are destroyed in reverse order: the file closes first, then the services go, and the
  // temporary directory last.
  testing::ScopedTempDir dir_;
  PosixDos host_;
  WaitHookDos dos_{host_};
  SharedFiles files_{dos_};
  std::string path_;
  std::unique_ptr<DosFile> file_;
};

TEST_F(SharedFilesProcessTest, WaitsUntilTheOtherProcessReleases) {
  LockHolderProcess holder(path_);
  // The child's answer is awaited before any lock is tried; without it the parent could take byte
  // 0 first.
  ASSERT_EQ(holder.awaitLocked(), 'L');
  EXPECT_EQ(files_.lockRegion(*file_, 0, 1), DosCode::LockViolation);
  EXPECT_EQ(files_.lockRegion(*file_, 1, 1), DosCode::Ok);  // only byte 0 is held

  // The other side lets go during the first wait.
  dos_.onSleep = [&] {
    // Only the first wait releases. The answer 'u' arrives after the child has unlocked, so the
    // second attempt is sure to find the byte free.
    if (dos_.sleeps == 1) {
      EXPECT_EQ(holder.release(), 'u');
    }
  };
  files_.setLockRetryDelay(5);
  EXPECT_EQ(files_.lockRegionRetried(*file_, 0, 1), DosCode::Ok);
  // One refusal, one wait, then the lock: a second wait would mean that the release went
  // unnoticed.
  EXPECT_EQ(dos_.sleeps, 1);
  EXPECT_EQ(dos_.lastSleepMs, 5u);
}

TEST_F(SharedFilesProcessTest, GivesUpWhenNeverReleased) {
  LockHolderProcess holder(path_);
  ASSERT_EQ(holder.awaitLocked(), 'L');
  files_.setLockRetryDelay(1);
  EXPECT_EQ(files_.lockRegionRetried(*file_, 0, 1), DosCode::LockViolation);
  // The child holds on throughout, so all 150 attempts are refused and each is followed by a wait
  // of 1 ms.
  EXPECT_EQ(dos_.sleeps, fileRetryCount);
  // Still ours to take once the holder lets go.
  ASSERT_EQ(holder.release(), 'u');
  EXPECT_EQ(files_.lockRegionRetried(*file_, 0, 1), DosCode::Ok);
  // The count has not moved, so the lock was granted at the first attempt; giving up earlier left
  // nothing behind that blocks a later try.
  EXPECT_EQ(dos_.sleeps, fileRetryCount);
}

}  // namespace
}  // namespace qtoss
