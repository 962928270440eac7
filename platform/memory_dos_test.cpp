/*
 * Checks the in-memory DOS through the same calls a program makes, so that tests built on it meet
 * the results DOS would give. Each test builds its own MemoryDos, so no files, locks, clock or
 * counters pass from one test to another. Files are mostly laid down with putFile, then reached
 * through open, findFirst or rename, and the outcome is read back from the returned code, from the
 * handle or from helpers such as fileText and list. The last test needs no file system and checks
 * only how OpenMode converts to and from DOS mode bytes.
 */
#include "platform/memory_dos.h"

#include <limits>

#include <gtest/gtest.h>

#include "platform/bytes.h"

namespace qtoss {
namespace {

// Reads from the handle's current position, not from the start, so callers that have moved it must
// seek first. The small buffer forces several reads: nine bytes arrive as 7 and then 2, and the
// short read ends the loop. A length that is a multiple of 7 takes one more read, which gets 0.
std::string readAll(DosFile& f) {
  std::string out;
  std::uint8_t buf[7];
  for (;;) {
    // Cleared on each round, so a failing read that leaves it alone counts as short and ends the
    // loop.
    std::size_t got = 0;
    EXPECT_EQ(f.read(buf, got), DosCode::Ok);
    out.append(reinterpret_cast<const char*>(buf), got);
    if (got < sizeof buf) return out;
  }
}

TEST(MemoryDosTest, NamesAreFoundWithoutCaseAndKeptAsWritten) {
  MemoryDos dos;
  dos.putFile("C:\\Msgs\\MsgHdr.Bbs", "hdr");
  std::unique_ptr<DosFile> f;
  // ASSERT rather than EXPECT, because the next line dereferences f and a failed open would leave
  // nothing to read.
  ASSERT_EQ(dos.open("/msgs/MSGHDR.BBS", OpenMode::fromDos(dosModeReadDenyNone), f), DosCode::Ok);
  EXPECT_EQ(readAll(*f), "hdr");
  EXPECT_EQ(dos.list("c:\\MSGS"), std::vector<std::string>{"MsgHdr.Bbs"});
  EXPECT_EQ(dos.hostPath("\\MSGS\\msghdr.bbs"), "C:\\Msgs\\MsgHdr.Bbs");
  // The last component does not exist: the directory takes its stored spelling, Msgs, while the
  // new name stays as given.
  EXPECT_EQ(dos.hostPath("msgs\\new.jhr"), "C:\\Msgs\\new.jhr");
}

TEST(MemoryDosTest, RelativePathsFollowTheCurrentDirectory) {
  MemoryDos dos;
  EXPECT_EQ(dos.currentDir(), "C:\\");
  ASSERT_EQ(dos.makeDir("WORK"), DosCode::Ok);
  ASSERT_EQ(dos.setCurrentDir("c:\\work"), DosCode::Ok);
  EXPECT_EQ(dos.currentDir(), "C:\\WORK");
  dos.putFile("MESSAGES.DAT", "x");
  EXPECT_TRUE(dos.exists("C:\\WORK\\messages.dat"));
  EXPECT_TRUE(dos.exists("..\\work\\MESSAGES.DAT"));
  EXPECT_EQ(dos.setCurrentDir("MESSAGES.DAT"), DosCode::PathNotFound);
  EXPECT_EQ(dos.removeDir("C:\\WORK"), DosCode::AccessDenied);  // not empty
}

TEST(MemoryDosTest, ReadWriteSeekTruncate) {
  MemoryDos dos;
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos.create("A.DAT", f), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("hello")), DosCode::Ok);
  // Seeking past the end is allowed. The file has 5 bytes, so the write at 8 leaves bytes 5 to 7
  // as the gap and makes the size 9.
  ASSERT_EQ(f->seek(8), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("!")), DosCode::Ok);  // the gap is zero-filled
  // The explicit length keeps the zero bytes; without it the string would end after hello.
  EXPECT_EQ(dos.fileText("A.DAT"), std::string("hello\0\0\0!", 9));
  std::uint32_t size = 0;
  ASSERT_EQ(f->truncate(2), DosCode::Ok);
  ASSERT_EQ(f->size(size), DosCode::Ok);
  EXPECT_EQ(size, 2u);
  // The position was 9 after the last write, so readAll needs this seek to see the two bytes left.
  ASSERT_EQ(f->seek(0), DosCode::Ok);
  EXPECT_EQ(readAll(*f), "he");
  EXPECT_EQ(f->close(), DosCode::Ok);
  EXPECT_EQ(f->close(), DosCode::InvalidHandle);
  EXPECT_EQ(dos.openHandles(), 0u);

  ASSERT_EQ(dos.open("A.DAT", OpenMode{Access::Read, Share::DenyNone}, f), DosCode::Ok);
  EXPECT_EQ(f->write(asBytes("x")), DosCode::AccessDenied);
}

TEST(MemoryDosTest, ErrorsMatchDos) {
  MemoryDos dos;
  std::unique_ptr<DosFile> f;
  OpenMode rw = OpenMode::fromDos(dosModeReadWriteDenyNone);
  EXPECT_EQ(dos.open("C:\\NONE.DAT", rw, f), DosCode::FileNotFound);
  EXPECT_EQ(dos.open("C:\\NODIR\\NONE.DAT", rw, f), DosCode::PathNotFound);
  EXPECT_EQ(dos.create("C:\\NODIR\\NONE.DAT", f), DosCode::PathNotFound);
  // None of the failed opens and creates above may hand out a file object.
  EXPECT_FALSE(f);
  dos.putFile("C:\\RO.DAT", "r");
  dos.setAttributes("C:\\RO.DAT", attr::readOnly);
  EXPECT_EQ(dos.open("C:\\RO.DAT", rw, f), DosCode::AccessDenied);
  EXPECT_EQ(dos.remove("C:\\RO.DAT"), DosCode::AccessDenied);
  // An existing name is reported as such even though the file is also read-only, and it is found
  // in another case.
  EXPECT_EQ(dos.createNew("c:\\ro.dat", f), DosCode::FileExists);
  ASSERT_EQ(dos.makeDir("C:\\D"), DosCode::Ok);
  EXPECT_EQ(dos.open("C:\\D", rw, f), DosCode::AccessDenied);
  EXPECT_EQ(dos.makeDir("C:\\D"), DosCode::FileExists);
  EXPECT_EQ(dos.remove("C:\\NONE"), DosCode::FileNotFound);
}

TEST(MemoryDosTest, RenameReplacesTarget) {
  MemoryDos dos;
  dos.putFile("C:\\DUPES.$$$", "new");
  dos.putFile("C:\\DUPES.DAT", "old");
  ASSERT_EQ(dos.rename("C:\\dupes.$$$", "C:\\dupes.dat"), DosCode::Ok);
  EXPECT_EQ(dos.fileText("C:\\DUPES.DAT"), "new");
  EXPECT_FALSE(dos.exists("C:\\DUPES.$$$"));
  // The target keeps the spelling it had, although the rename asked for it in lower case, and no
  // second entry appears.
  EXPECT_EQ(dos.list("C:\\"), std::vector<std::string>{"DUPES.DAT"});
  EXPECT_EQ(dos.rename("C:\\GONE", "C:\\X"), DosCode::FileNotFound);
  EXPECT_EQ(dos.rename("C:\\DUPES.DAT", "C:\\NODIR\\X"), DosCode::PathNotFound);
}

TEST(MemoryDosTest, RegionLocksAreHeldPerHandle) {
  MemoryDos dos;
  dos.putFile("BASE.JHR", std::string(10, '\0'));
  OpenMode rw = OpenMode::fromDos(dosModeReadWriteDenyNone);
  std::unique_ptr<DosFile> a, b;
  ASSERT_EQ(dos.open("BASE.JHR", rw, a), DosCode::Ok);
  ASSERT_EQ(dos.open("base.jhr", rw, b), DosCode::Ok);
  ASSERT_EQ(a->lockRegion(0, 1), DosCode::Ok);
  EXPECT_EQ(b->lockRegion(0, 1), DosCode::LockViolation);
  EXPECT_EQ(b->lockRegion(0, 5), DosCode::LockViolation);  // overlapping
  EXPECT_EQ(b->lockRegion(1, 1), DosCode::Ok);            // next to it
  EXPECT_EQ(b->unlockRegion(0, 1), DosCode::LockViolation);  // not b's
  ASSERT_EQ(a->unlockRegion(0, 1), DosCode::Ok);
  EXPECT_EQ(b->lockRegion(0, 1), DosCode::Ok);
  b.reset();  // closing drops its locks
  // Handle b held bytes 0 and 1 as two separate locks, so a region of length 2 is granted only if
  // both went with the handle.
  EXPECT_EQ(a->lockRegion(0, 2), DosCode::Ok);
}

TEST(MemoryDosTest, FindFirstUsesDosRules) {
  MemoryDos dos;
  dos.putFile("C:\\QWK\\HUB.QWK", "12345");
  dos.putFile("C:\\QWK\\hub.q01", "1");
  dos.putFile("C:\\QWK\\OTHER.QWK", "");
  dos.putFile("C:\\QWK\\.hidden", "");
  ASSERT_EQ(dos.makeDir("C:\\QWK\\HUB.QDIR"), DosCode::Ok);

  FindState s;
  // The directory bit is not asked for, so HUB.QDIR is left out although its name matches.
  ASSERT_EQ(dos.findFirst("C:\\qwk\\HUB.Q*", attr::readOnly | attr::archive, s), DosCode::Ok);
  // A successful findFirst has already put the first match in current; findNext gives the second
  // onwards.
  std::vector<std::string> names{s.current.name};
  while (isOk(dos.findNext(s))) names.push_back(s.current.name);
  // This is byte order, where H comes before h. A sort without case would put hub.q01 first, since
  // 0 comes before W.
  EXPECT_EQ(names, (std::vector<std::string>{"HUB.QWK", "hub.q01"}));
  EXPECT_EQ(s.matches[0].size, 5u);
  EXPECT_EQ(s.matches[0].attributes, attr::archive);
  EXPECT_EQ(dos.findNext(s), DosCode::NoMoreFiles);

  ASSERT_EQ(dos.findFirst("C:\\QWK\\*.*", attr::all, s), DosCode::Ok);
  // Four files and one directory; there are no entries for . and .. among them.
  EXPECT_EQ(s.matches.size(), 5u);
  EXPECT_EQ(dos.findFirst("C:\\QWK\\*.MSG", attr::all, s), DosCode::FileNotFound);
  EXPECT_EQ(dos.findFirst("C:\\NONE\\*.*", attr::all, s), DosCode::PathNotFound);
}

TEST(MemoryDosTest, CreateUniqueGivesFreshNames) {
  MemoryDos dos;
  ASSERT_EQ(dos.makeDir("C:\\TMP"), DosCode::Ok);
  std::string n1, n2;
  std::unique_ptr<DosFile> f1, f2;
  ASSERT_EQ(dos.createUnique("C:\\TMP", n1, f1), DosCode::Ok);
  // The trailing separator must not be doubled in the name that comes back.
  ASSERT_EQ(dos.createUnique("C:\\TMP\\", n2, f2), DosCode::Ok);
  EXPECT_NE(n1, n2);
  // Searching backwards from position 0 can match only there, so this tests the prefix.
  EXPECT_EQ(n1.rfind("C:\\TMP\\", 0), 0u);
  EXPECT_EQ(n1.size(), 7u + 8u);
  EXPECT_TRUE(dos.exists(n1));
  EXPECT_TRUE(dos.exists(n2));
}

TEST(MemoryDosTest, FreeSpaceIsWhatTheTestSets) {
  MemoryDos dos;
  ASSERT_EQ(dos.makeDir("C:\\WORK"), DosCode::Ok);
  std::uint64_t bytes = 0;
  ASSERT_EQ(dos.freeSpace("C:\\WORK", bytes), DosCode::Ok);
  EXPECT_EQ(bytes, std::numeric_limits<std::uint64_t>::max());
  dos.setFreeSpace(12345);
  ASSERT_EQ(dos.freeSpace("C:\\WORK", bytes), DosCode::Ok);
  EXPECT_EQ(bytes, 12345u);
  EXPECT_EQ(dos.freeSpace("C:\\NONE\\X", bytes), DosCode::PathNotFound);
}

TEST(MemoryDosTest, ClockEnvironmentAndCounters) {
  MemoryDos dos;
  LocalTime t;
  t.year = 1995;
  t.month = 3;
  t.day = 7;
  t.hour = 9;
  t.minute = 5;
  dos.setNow(t);
  EXPECT_EQ(dos.now().year, 1995);
  dos.putFile("X", "1");
  FindState s;
  ASSERT_EQ(dos.findFirst("X", attr::all, s), DosCode::Ok);
  // A packed DOS stamp has the date in the high word and the time in the low one. The year counts
  // from 1980, so 1995 gives 15 and the date is 0x1E67; 09:05 gives 0x48A0, with zero seconds.
  EXPECT_EQ(s.current.dosTime, ((15u << 9 | 3u << 5 | 7u) << 16) | (9u << 11 | 5u << 5));

  std::uint64_t start = dos.monotonicMs();
  dos.sleepMs(100);
  dos.sleepMs(100);
  dos.advanceMs(5);
  EXPECT_EQ(dos.sleepCount(), 2u);
  // Two sleeps of 100 and the advance of 5 make 205, but advanceMs does not count as a sleep.
  EXPECT_EQ(dos.monotonicMs() - start, 205u);

  EXPECT_EQ(dos.getEnv("QTOSS"), "");
  dos.setEnv("QTOSS", "C:\\QTOSS\\");
  EXPECT_EQ(dos.getEnv("QTOSS"), "C:\\QTOSS\\");

  // Clears the count left by the findFirst above, so the zero below speaks for fileText alone.
  dos.resetCounts();
  EXPECT_EQ(dos.fileText("X"), "1");  // helpers are not counted
  EXPECT_EQ(dos.accessCount(), 0u);
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos.open("X", OpenMode{}, f), DosCode::Ok);
  std::uint8_t b[1];
  std::size_t got = 0;
  ASSERT_EQ(f->read(b, got), DosCode::Ok);
  ASSERT_EQ(f->write(b), DosCode::Ok);
  EXPECT_EQ(dos.openCount(), 1u);
  EXPECT_EQ(dos.readCount(), 1u);
  EXPECT_EQ(dos.writeCount(), 1u);
}

TEST(MemoryDosTest, HandleOutlivingTheFileKeepsItsData) {
  MemoryDos dos;
  dos.putFile("GONE.DAT", "abc");
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos.open("GONE.DAT", OpenMode{}, f), DosCode::Ok);
  // Removal succeeds while the handle is open: the name goes at once, but the contents stay
  // readable through f.
  ASSERT_EQ(dos.remove("GONE.DAT"), DosCode::Ok);
  EXPECT_EQ(readAll(*f), "abc");
  EXPECT_FALSE(dos.exists("GONE.DAT"));
}

TEST(OpenModeTest, DosModeBytesRoundTrip) {
  OpenMode m = OpenMode::fromDos(dosModeReadDenyNone);
  EXPECT_EQ(m.access, Access::Read);
  EXPECT_EQ(m.share, Share::DenyNone);
  EXPECT_EQ(OpenMode::fromDos(dosModeReadWriteDenyNone).access, Access::ReadWrite);
  // The share mode sits in the high four bits and the access in the low ones, so 0x21 splits into
  // share 2 and access 1.
  EXPECT_EQ(OpenMode::fromDos(0x21).share, Share::DenyWrite);
  EXPECT_EQ(OpenMode::fromDos(0x21).access, Access::Write);
  // Between them these bytes use share values 0 to 4 and access values 0 to 2.
  for (const std::uint8_t mode : {std::uint8_t{0x00}, std::uint8_t{0x12}, std::uint8_t{0x20},
                                   std::uint8_t{0x31}, std::uint8_t{0x40}, std::uint8_t{0x42}}) {
    // The cast to int makes a failure print the mode as a number instead of a character.
    EXPECT_EQ(OpenMode::fromDos(mode).toDos(), mode) << int{mode};
  }
}

}  // namespace
}  // namespace qtoss
