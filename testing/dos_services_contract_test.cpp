// What every DosServices must do alike, run over the in-memory fake and the
// host implementation in a temporary directory. A difference between the two
// is a fault of the fake: tests that run over MemoryDos rely on it behaving
// as the host does.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

// The fixture calls make anew for each test, with that test's own temporary directory as hostRoot,
// so no file made by one test is there for the next.
struct DosUnderTest {
  // Used as the suffix of the test name, so it must be unique and made of letters and digits only;
  // googletest rejects names with other characters such as spaces or dashes.
  std::string name;
  std::function<std::unique_ptr<DosServices>(const std::string& hostRoot)> make;
  // Whether the directory at path (under drive C, which is hostRoot) is one
  // only its owner may use.
  std::function<bool(DosServices&, const std::string& hostRoot, std::string_view path)> isPrivate;
};

// googletest finds this by argument-dependent lookup, so it must stay in the same namespace as
// DosUnderTest; without it a failure would print the struct as raw bytes.
void PrintTo(const DosUnderTest& d, std::ostream* os) { *os << d.name; }

// Each test below runs once for every entry in the INSTANTIATE list at the end, and reaches the
// implementation through dos() alone, so a test body holds no case for one of them.
class DosContract : public ::testing::TestWithParam<DosUnderTest> {
 protected:
  void SetUp() override { dos_ = GetParam().make(tmp_.path().string()); }

  // Creates path and writes text into it.
  void put(std::string_view path, std::string_view text) {
    std::unique_ptr<DosFile> f;
    // A failed ASSERT returns from put only; the failure is recorded, but the calling test goes on
    // with its next line.
    ASSERT_EQ(dos().create(path, f), DosCode::Ok) << path;
    ASSERT_EQ(f->write(asBytes(text)), DosCode::Ok);
    ASSERT_EQ(f->close(), DosCode::Ok);
  }
  // Gives "(none)" for whatever reason the open fails, not just for a missing file. It does a
  // single read, so a file compared through it must fit in 4096 bytes.
  std::string contents(std::string_view path) {
    std::unique_ptr<DosFile> f;
    if (!isOk(dos().open(path, OpenMode{Access::Read, Share::DenyNone}, f))) return "(none)";
    std::vector<std::uint8_t> buf(4096);
    std::size_t got = 0;
    // EXPECT and not ASSERT, because googletest's fatal checks can only be used in functions that
    // return void.
    EXPECT_EQ(f->read(buf, got), DosCode::Ok);
    return std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // Collects the names in the order in which the search gives them and does not sort, so the lists
  // the tests expect fix that order too. When first is given, it receives findFirst's code, also
  // when nothing matched.
  std::vector<std::string> find(std::string_view pattern, std::uint8_t attributes,
                                DosCode* first = nullptr) {
    std::vector<std::string> names;
    FindState st;
    DosCode rc = dos().findFirst(pattern, attributes, st);
    if (first != nullptr) *first = rc;
    if (!isOk(rc)) return names;
    // findFirst has already put a match into st.current, so the name is taken before findNext is
    // called.
    do {
      names.push_back(st.current.name);
    } while (isOk(dos().findNext(st)));
    // One more call after the loop: a finished search must go on answering NoMoreFiles, and a loop
    // that ended through another error shows up here.
    EXPECT_EQ(dos().findNext(st), DosCode::NoMoreFiles);
    return names;
  }
  DosServices& dos() { return *dos_; }
  bool isPrivate(std::string_view path) {
    return GetParam().isPrivate(dos(), tmp_.path().string(), path);
  }

  // Declared before dos_, so it is destroyed after it: the directory still exists while the
  // implementation goes away.
  testing::ScopedTempDir tmp_;
  std::unique_ptr<DosServices> dos_;
};

TEST_P(DosContract, ReadWriteSeekSizeAndTruncate) {
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos().create("C:\\DATA.BIN", f), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("hello world")), DosCode::Ok);
  std::uint32_t size = 0;
  ASSERT_EQ(f->size(size), DosCode::Ok);
  EXPECT_EQ(size, 11u);
  // From position 6 of 11 only 5 bytes are left, so a read into a buffer of 10 gives 5 and moves
  // the position to 11. A short read is Ok, not an error.
  ASSERT_EQ(f->seek(6), DosCode::Ok);
  EXPECT_EQ(f->tell(), 6u);
  std::vector<std::uint8_t> buf(10);
  std::size_t got = 0;
  ASSERT_EQ(f->read(buf, got), DosCode::Ok);
  EXPECT_EQ(asText(std::span(buf.data(), got)), "world");
  EXPECT_EQ(f->tell(), 11u);
  ASSERT_EQ(f->read(buf, got), DosCode::Ok);
  EXPECT_EQ(got, 0u);  // at the end: nothing, and no error
  // Writing past the end fills the gap with zero bytes.
  ASSERT_EQ(f->seek(13), DosCode::Ok);
  // The file ended at 11 and the write lands on byte 13, so bytes 11 and 12 are the gap and the
  // size becomes 14.
  ASSERT_EQ(f->write(asBytes("!")), DosCode::Ok);
  ASSERT_EQ(f->size(size), DosCode::Ok);
  EXPECT_EQ(size, 14u);
  // The position is 14 here, beyond the new end. The cut goes by its argument, not by the
  // position, and leaves "hello".
  ASSERT_EQ(f->truncate(5), DosCode::Ok);
  ASSERT_EQ(f->size(size), DosCode::Ok);
  EXPECT_EQ(size, 5u);
  ASSERT_EQ(f->close(), DosCode::Ok);
  EXPECT_EQ(f->close(), DosCode::InvalidHandle);
  EXPECT_EQ(contents("C:\\DATA.BIN"), "hello");

  // The gap above was cut off before its bytes were looked at, so a second file shows that they
  // really are zero.
  put("C:\\GAP.BIN", "");
  ASSERT_EQ(dos().open("C:\\GAP.BIN", OpenMode{Access::ReadWrite, Share::DenyNone}, f), DosCode::Ok);
  ASSERT_EQ(f->seek(2), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("x")), DosCode::Ok);
  // Destroying the handle without a close() must also leave the data in the file.
  f.reset();
  // The length is given because a std::string made from the bare literal would stop at the first
  // zero byte and be empty.
  EXPECT_EQ(contents("C:\\GAP.BIN"), std::string("\0\0x", 3));
}

TEST_P(DosContract, AccessModesOfAHandle) {
  put("C:\\A.TXT", "abc");
  std::unique_ptr<DosFile> r, w;
  ASSERT_EQ(dos().open("C:\\A.TXT", OpenMode{Access::Read, Share::DenyNone}, r), DosCode::Ok);
  EXPECT_EQ(r->write(asBytes("x")), DosCode::AccessDenied);
  EXPECT_EQ(r->truncate(0), DosCode::AccessDenied);
  ASSERT_EQ(dos().open("C:\\A.TXT", OpenMode{Access::Write, Share::DenyNone}, w), DosCode::Ok);
  std::vector<std::uint8_t> buf(3);
  std::size_t got = 0;
  // The refused read must leave the position at 0: the X written next replaces the "a" and gives
  // "Xbc". The open for writing must not have truncated the file either, or "bc" would be gone.
  EXPECT_EQ(w->read(buf, got), DosCode::AccessDenied);
  ASSERT_EQ(w->write(asBytes("X")), DosCode::Ok);
  ASSERT_EQ(r->read(buf, got), DosCode::Ok);  // another handle sees the write at once
  EXPECT_EQ(asText(std::span(buf.data(), got)), "Xbc");
}

TEST_P(DosContract, CreateCreateNewAndCreateUnique) {
  put("C:\\A.TXT", "old");
  std::unique_ptr<DosFile> f;
  EXPECT_EQ(dos().createNew("C:\\A.TXT", f), DosCode::FileExists);
  // A refused createNew leaves the caller without a file object; f was null before the call and
  // must still be.
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(contents("C:\\A.TXT"), "old");
  ASSERT_EQ(dos().create("C:\\A.TXT", f), DosCode::Ok);  // truncates
  f.reset();
  EXPECT_EQ(contents("C:\\A.TXT"), "");
  ASSERT_EQ(dos().createNew("C:\\B.TXT", f), DosCode::Ok);
  f.reset();

  ASSERT_EQ(dos().makeDir("C:\\TMP"), DosCode::Ok);
  std::string n1, n2;
  std::unique_ptr<DosFile> f1, f2;
  // The directory is given once without and once with a trailing backslash, and both forms must
  // work. Both files stay open, so the second call has to avoid a name that is in use.
  ASSERT_EQ(dos().createUnique("C:\\TMP", n1, f1), DosCode::Ok);
  ASSERT_EQ(dos().createUnique("C:\\TMP\\", n2, f2), DosCode::Ok);
  EXPECT_NE(n1, n2);
  // rfind with position 0 tests for a prefix: the name that comes back is a full path with one
  // separator after the directory, ready to be passed to the other calls.
  EXPECT_EQ(n1.rfind("C:\\TMP\\", 0), 0u) << n1;
  EXPECT_EQ(find("C:\\TMP\\*.*", attr::archive).size(), 2u);
  EXPECT_EQ(dos().createUnique("C:\\NODIR", n1, f1), DosCode::PathNotFound);
}

TEST_P(DosContract, CreateNewExactAndFreeSpace) {
  ASSERT_EQ(dos().makeDir("C:\\Work"), DosCode::Ok);
  put("C:\\WORK\\OLD.DAT", "old");
  std::unique_ptr<DosFile> f;
  // Directory and file name are separate arguments here. The directory is matched without regard
  // to case, with or without a trailing backslash, and the file must then be found under the name
  // as given.
  ASSERT_EQ(dos().createNewExact("C:\\work\\", "NEW.DAT", f), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("new")), DosCode::Ok);
  f.reset();
  EXPECT_EQ(contents("C:\\WORK\\NEW.DAT"), "new");
  EXPECT_EQ(dos().createNewExact("C:\\WORK", "OLD.DAT", f), DosCode::FileExists);
  EXPECT_EQ(contents("C:\\WORK\\OLD.DAT"), "old");
  EXPECT_EQ(dos().createNewExact("C:\\NODIR", "X.DAT", f), DosCode::PathNotFound);

  std::uint64_t bytes = 0;
  ASSERT_EQ(dos().freeSpace("C:\\WORK", bytes), DosCode::Ok);
  // The host's free space varies from machine to machine, so no more than "some" can be expected.
  EXPECT_GT(bytes, 0u);
  // The path may name a file as well as a directory; what must exist is the directory it lies in,
  // as the NODIR case shows.
  ASSERT_EQ(dos().freeSpace("C:\\WORK\\OLD.DAT", bytes), DosCode::Ok);
  EXPECT_EQ(dos().freeSpace("C:\\NODIR\\X", bytes), DosCode::PathNotFound);
}

TEST_P(DosContract, ExistingNamesAreFoundWithoutRegardToCase) {
  ASSERT_EQ(dos().makeDir("C:\\Msgs"), DosCode::Ok);
  put("C:\\Msgs\\General.JHR", "jam");
  // The host's file system usually tells case apart, so PosixDos has to look for the stored
  // spelling of each part of the path, the directory as well as the file.
  EXPECT_EQ(contents("c:\\MSGS\\general.jhr"), "jam");
  std::uint8_t a = 0;
  ASSERT_EQ(dos().fileAttributes("C:\\msgs", a), DosCode::Ok);
  EXPECT_NE(a & attr::directory, 0);
  ASSERT_EQ(dos().fileAttributes("C:\\MSGS\\GENERAL.JHR", a), DosCode::Ok);
  EXPECT_EQ(a & attr::directory, 0);
  EXPECT_NE(a & attr::archive, 0);
  // Searches give the stored spelling; a new name is made as written.
  EXPECT_EQ(find("C:\\MSGS\\*.jhr", attr::archive), (std::vector<std::string>{"General.JHR"}));
  put("C:\\MSGS\\New.jdt", "");
  EXPECT_EQ(find("c:\\msgs\\*.*", attr::archive),
            (std::vector<std::string>{"General.JHR", "New.jdt"}));
  ASSERT_EQ(dos().remove("C:\\MSGS\\GENERAL.JHR"), DosCode::Ok);
  EXPECT_EQ(find("C:\\Msgs\\*.*", attr::archive), (std::vector<std::string>{"New.jdt"}));
}

TEST_P(DosContract, SearchesMatchDosWildcardsAndAttributes) {
  // The mixed case is deliberate: hub.q10 must match upper-case patterns. The leading dot of
  // .HIDDEN makes it a hidden file, which a search gives only when asked for.
  for (const char* name : {"HUB.Q01", "HUB.Q02", "hub.q10", "OTHER.TXT", "NOEXT", ".HIDDEN"}) {
    put(std::string("C:\\") + name, "x");
  }
  ASSERT_EQ(dos().makeDir("C:\\SUB"), DosCode::Ok);
  // Matching goes by name and extension apart. "*.Q0?" takes HUB.Q01 and HUB.Q02 but not hub.q10,
  // whose extension has a 1 where the pattern has a 0; "*.*" takes NOEXT too, while "*" alone
  // takes only names without an extension. The directory and hidden bits add such entries to the
  // ordinary files and do not replace them.
  struct Case {
    std::string_view pattern;
    std::uint8_t attributes;
    std::vector<std::string> names;
  } cases[] = {
      {"C:\\HUB.Q*", attr::archive, {"HUB.Q01", "HUB.Q02", "hub.q10"}},
      {"C:\\*.Q0?", attr::archive, {"HUB.Q01", "HUB.Q02"}},
      {"C:\\?????.TXT", attr::archive, {"OTHER.TXT"}},
      {"C:\\*.*", attr::archive, {"HUB.Q01", "HUB.Q02", "NOEXT", "OTHER.TXT", "hub.q10"}},
      {"C:\\*", attr::archive, {"NOEXT"}},
      {"C:\\*.*", attr::archive | attr::directory,
       {"HUB.Q01", "HUB.Q02", "NOEXT", "OTHER.TXT", "SUB", "hub.q10"}},
      {"C:\\*.*", attr::archive | attr::hidden,
       {".HIDDEN", "HUB.Q01", "HUB.Q02", "NOEXT", "OTHER.TXT", "hub.q10"}},
      {"C:\\NOEXT", attr::archive, {"NOEXT"}},
  };
  for (const Case& c : cases) {
    // Comparing vectors compares the order as well. It is byte order: a dot comes before capitals
    // and capitals before small letters, so .HIDDEN is first and hub.q10 last.
    EXPECT_EQ(find(c.pattern, c.attributes), c.names) << c.pattern;
  }
  DosCode rc = DosCode::Ok;
  find("C:\\*.ZZZ", attr::all, &rc);
  // No match in a directory that exists is FileNotFound; a directory that does not exist is
  // PathNotFound.
  EXPECT_EQ(rc, DosCode::FileNotFound);
  find("C:\\NODIR\\*.*", attr::all, &rc);
  EXPECT_EQ(rc, DosCode::PathNotFound);
}

// Links exist only on the host (PosixDos's own tests cover refusing them);
// everywhere else a state file opens as any file does.
TEST_P(DosContract, StateFilesOpenWithoutFollowingLinks) {
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(openStateFile(dos(), "C:\\QTOSS.LOG", f), DosCode::Ok);  // made when missing
  ASSERT_EQ(f->write(asBytes("first")), DosCode::Ok);
  ASSERT_EQ(f->close(), DosCode::Ok);
  ASSERT_EQ(openStateFile(dos(), "c:\\qtoss.log", f), DosCode::Ok);  // kept when there
  std::uint32_t size = 0;
  ASSERT_EQ(f->size(size), DosCode::Ok);
  // Still the 5 bytes of "first": opening an existing state file must not truncate it.
  EXPECT_EQ(size, 5u);
  f.reset();
  OpenMode own{Access::Read, Share::DenyNone, true};
  ASSERT_EQ(dos().open("C:\\QTOSS.LOG", own, f), DosCode::Ok);
  f.reset();
  EXPECT_EQ(contents("C:\\QTOSS.LOG"), "first");
  // A plain open in this mode does not create. DUPES.DAT is missing and stays so, whereas
  // openStateFile would have made it.
  EXPECT_EQ(dos().open("C:\\DUPES.DAT", own, f), DosCode::FileNotFound);
  EXPECT_EQ(openStateFile(dos(), "C:\\NODIR\\DUPES.DAT", f), DosCode::PathNotFound);
  EXPECT_EQ(f, nullptr);
}

TEST_P(DosContract, RenameAndRemove) {
  put("C:\\A.TXT", "a");
  put("C:\\B.TXT", "b");
  ASSERT_EQ(dos().rename("C:\\A.TXT", "C:\\C.TXT"), DosCode::Ok);
  EXPECT_EQ(contents("C:\\C.TXT"), "a");
  EXPECT_EQ(contents("C:\\A.TXT"), "(none)");
  // C.TXT holds "a" and B.TXT holds "b", so reading "a" from B.TXT afterwards shows that the old
  // target was replaced.
  ASSERT_EQ(dos().rename("C:\\C.TXT", "C:\\B.TXT"), DosCode::Ok);  // replaces the target
  EXPECT_EQ(contents("C:\\B.TXT"), "a");
  ASSERT_EQ(dos().makeDir("C:\\D"), DosCode::Ok);
  // A rename may also move a file into another directory.
  ASSERT_EQ(dos().rename("C:\\B.TXT", "C:\\D\\B.TXT"), DosCode::Ok);
  EXPECT_EQ(contents("C:\\D\\B.TXT"), "a");

  // The code tells which part is missing: the file itself gives FileNotFound, a directory on the
  // way to the source or to the target gives PathNotFound.
  EXPECT_EQ(dos().rename("C:\\NONE.TXT", "C:\\X.TXT"), DosCode::FileNotFound);
  EXPECT_EQ(dos().rename("C:\\NODIR\\A.TXT", "C:\\X.TXT"), DosCode::PathNotFound);
  EXPECT_EQ(dos().rename("C:\\D\\B.TXT", "C:\\NODIR\\B.TXT"), DosCode::PathNotFound);
  EXPECT_EQ(dos().remove("C:\\NONE.TXT"), DosCode::FileNotFound);
  EXPECT_EQ(dos().remove("C:\\NODIR\\NONE.TXT"), DosCode::PathNotFound);
  EXPECT_EQ(dos().remove("C:\\D"), DosCode::AccessDenied);  // a directory is no file
  ASSERT_EQ(dos().remove("C:\\d\\b.txt"), DosCode::Ok);
  EXPECT_EQ(contents("C:\\D\\B.TXT"), "(none)");
}

// renameNew never replaces: a target in any case stays as it was.
TEST_P(DosContract, RenameNewRefusesAnExistingTarget) {
  ASSERT_EQ(dos().makeDir("C:\\M"), DosCode::Ok);
  put("C:\\M\\TMP1", "new");
  put("C:\\M\\7.msg", "old");
  // The existing file is 7.msg and the target is 7.MSG. A host that tells case apart would see two
  // different names and allow the rename, so the implementation has to look for the other spelling
  // itself.
  EXPECT_EQ(dos().renameNew("C:\\M\\TMP1", "C:\\M\\7.MSG"), DosCode::FileExists);
  EXPECT_EQ(contents("C:\\M\\7.msg"), "old");
  EXPECT_EQ(contents("C:\\M\\TMP1"), "new");
  ASSERT_EQ(dos().renameNew("C:\\M\\TMP1", "C:\\M\\8.msg"), DosCode::Ok);
  EXPECT_EQ(contents("C:\\M\\8.msg"), "new");
  EXPECT_EQ(contents("C:\\M\\TMP1"), "(none)");
  EXPECT_EQ(dos().renameNew("C:\\M\\NONE", "C:\\M\\9.msg"), DosCode::FileNotFound);
  EXPECT_EQ(dos().syncDir("C:\\M"), DosCode::Ok);
}

TEST_P(DosContract, DirectoriesAreMadeAndRemoved) {
  ASSERT_EQ(dos().makeDir("C:\\WORK"), DosCode::Ok);
  EXPECT_EQ(dos().makeDir("C:\\WORK"), DosCode::FileExists);
  EXPECT_EQ(dos().makeDir("C:\\NODIR\\SUB"), DosCode::PathNotFound);
  put("C:\\WORK\\F.TXT", "f");
  EXPECT_EQ(dos().removeDir("C:\\WORK"), DosCode::AccessDenied);  // not empty
  ASSERT_EQ(dos().remove("C:\\WORK\\F.TXT"), DosCode::Ok);
  ASSERT_EQ(dos().removeDir("C:\\work"), DosCode::Ok);
  std::uint8_t a = 0;
  EXPECT_EQ(dos().fileAttributes("C:\\WORK", a), DosCode::FileNotFound);
  EXPECT_EQ(dos().removeDir("C:\\NODIR\\SUB"), DosCode::PathNotFound);
  EXPECT_EQ(dos().removeDir("C:\\NONE"), DosCode::FileNotFound);
  put("C:\\FILE.TXT", "");
  // Compare with remove on a directory, which gives AccessDenied.
  EXPECT_EQ(dos().removeDir("C:\\FILE.TXT"), DosCode::PathNotFound);  // a file is no directory
  EXPECT_EQ(dos().makeDir("C:\\FILE.TXT"), DosCode::FileExists);
}

// Under the usual umask a directory is open to the group and others; a
// private one is not, and is made and refused as any other.
TEST_P(DosContract, PrivateDirectoriesAreTheOwnersAlone) {
  // The umask belongs to the whole process, so it is fixed here to make the result independent of
  // the caller's setting and put back afterwards. With 022 a directory asked for with 0777 ends up
  // as 0755, which posixPrivate takes as not private.
  const mode_t before = ::umask(022);
  ASSERT_EQ(dos().makeDir("C:\\SHARED"), DosCode::Ok);
  ASSERT_EQ(dos().makePrivateDir("C:\\SHARED\\RUN"), DosCode::Ok);
  EXPECT_EQ(dos().makePrivateDir("C:\\SHARED\\run"), DosCode::FileExists);
  EXPECT_EQ(dos().makePrivateDir("C:\\NODIR\\RUN"), DosCode::PathNotFound);
  ::umask(before);
  // The paths are relative to drive C, with a forward slash and in the stored spelling, because
  // posixPrivate joins them to the host root and passes them to stat as they are.
  EXPECT_FALSE(isPrivate("SHARED"));
  EXPECT_TRUE(isPrivate("SHARED/RUN"));
  std::uint8_t a = 0;
  ASSERT_EQ(dos().fileAttributes("C:\\SHARED\\RUN", a), DosCode::Ok);
  EXPECT_NE(a & attr::directory, 0);
  put("C:\\SHARED\\RUN\\MESSAGES.DAT", "mail");
  EXPECT_EQ(contents("C:\\SHARED\\RUN\\MESSAGES.DAT"), "mail");
}

TEST_P(DosContract, MissingFilesAndPathsGiveTheirCodes) {
  std::unique_ptr<DosFile> f;
  const OpenMode mode{Access::ReadWrite, Share::DenyNone};
  EXPECT_EQ(dos().open("C:\\NONE.TXT", mode, f), DosCode::FileNotFound);
  EXPECT_EQ(dos().open("C:\\NODIR\\NONE.TXT", mode, f), DosCode::PathNotFound);
  EXPECT_EQ(dos().create("C:\\NODIR\\NEW.TXT", f), DosCode::PathNotFound);
  EXPECT_EQ(dos().createNew("C:\\NODIR\\NEW.TXT", f), DosCode::PathNotFound);
  ASSERT_EQ(dos().makeDir("C:\\DIR"), DosCode::Ok);
  // An existing directory gives AccessDenied and not FileNotFound, so a caller can tell the two
  // apart.
  EXPECT_EQ(dos().open("C:\\DIR", mode, f), DosCode::AccessDenied);  // no directory as a file
  EXPECT_EQ(f, nullptr);
  std::uint8_t a = 0;
  EXPECT_EQ(dos().fileAttributes("C:\\NODIR\\X", a), DosCode::PathNotFound);
}

// Both handles belong to one process. Classic POSIX record locks do not conflict within a process,
// so an implementation that took nothing but those could not pass this test.
TEST_P(DosContract, RegionLocksConflictBetweenHandlesUntilReleased) {
  put("C:\\BASE.JHR", std::string(16, '\0'));
  const OpenMode mode{Access::ReadWrite, Share::DenyNone};
  std::unique_ptr<DosFile> a, b;
  ASSERT_EQ(dos().open("C:\\BASE.JHR", mode, a), DosCode::Ok);
  // Opened with another spelling on purpose: the locks belong to the file, not to the name it was
  // opened by.
  ASSERT_EQ(dos().open("c:\\base.jhr", mode, b), DosCode::Ok);
  ASSERT_EQ(a->lockRegion(0, 1), DosCode::Ok);
  EXPECT_EQ(b->lockRegion(0, 1), DosCode::LockViolation);
  EXPECT_EQ(b->lockRegion(0, 4), DosCode::LockViolation);  // overlapping
  // b now holds byte 1 and a holds byte 0; each is refused the other's byte until it is released.
  ASSERT_EQ(b->lockRegion(1, 1), DosCode::Ok);              // beside it
  EXPECT_EQ(a->lockRegion(1, 1), DosCode::LockViolation);
  ASSERT_EQ(a->unlockRegion(0, 1), DosCode::Ok);
  ASSERT_EQ(b->lockRegion(0, 1), DosCode::Ok);
  // Closing a handle frees what it held.
  ASSERT_EQ(b->close(), DosCode::Ok);
  // Bytes 0 and 1 were both b's, so this one lock succeeds only if the close freed the two of
  // them.
  EXPECT_EQ(a->lockRegion(0, 2), DosCode::Ok);
  // A lock past the end of the file is a lock like any other.
  std::unique_ptr<DosFile> c;
  ASSERT_EQ(dos().open("C:\\BASE.JHR", mode, c), DosCode::Ok);
  // The file has 16 bytes, so byte 1000 does not exist, yet the lock on it must still keep c out.
  ASSERT_EQ(a->lockRegion(1000, 1), DosCode::Ok);
  EXPECT_EQ(c->lockRegion(1000, 1), DosCode::LockViolation);
}

std::unique_ptr<DosServices> memoryDos(const std::string&) { return std::make_unique<MemoryDos>(); }

// PosixDos asks this function for its settings by name; it answers for drive C only and gives an
// empty string for other names. The lambda keeps its own copy of root, so it stays valid after
// this function has returned.
std::unique_ptr<DosServices> posixDos(const std::string& root) {
  return std::make_unique<PosixDos>([root](std::string_view name) {
    return name == "QTOSS_DRIVE_C" ? root : std::string();
  });
}

// The cast holds only because the list below pairs this function with memoryDos.
bool memoryPrivate(DosServices& dos, const std::string&, std::string_view path) {
  return static_cast<MemoryDos&>(dos).isPrivateDir("C:\\" + std::string(path));
}

bool posixPrivate(DosServices&, const std::string& root, std::string_view path) {
  struct stat st {};
  if (::stat((root + "/" + std::string(path)).c_str(), &st) != 0) return false;
  // The mode must be exactly 0700. The mask leaves out the set-id and sticky bits, which a
  // directory can inherit from its parent and which say nothing about who may enter. A path that
  // does not exist counts as not private.
  return S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
}

// The test names come out as Dos/DosContract.RenameAndRemove/MemoryDos, so one implementation can
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Dos, DosContract,
                         ::testing::Values(DosUnderTest{"MemoryDos", memoryDos, memoryPrivate},
                                           DosUnderTest{"PosixDos", posixDos, posixPrivate}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace qtoss
