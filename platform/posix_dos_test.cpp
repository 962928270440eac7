/*
 * Drives PosixDos against a real temporary directory that an injected environment lookup maps to
 * drive C. Tests lay out files through the host's own calls, act on them through DOS paths, and
 * compare the DosCode and the resulting host state. Forked children stand in for other programs
 * where the outcome depends on a second process: a directory changed from outside, dropped
 * privileges, and region locks. A child reports through its exit code or through pipes, because a
 * test assertion that failed in it would not reach the parent. The lock tests share a fixture
 * derived from the main one and pass control back and forth one byte at a time, so no step depends
 * on timing.
 */
#include "platform/posix_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;
using testing::readWholeFile;
using testing::writeWholeFile;

// Reading and writing with nothing denied to other handles, so several handles can be open on one
// file. The noFollow test copies it and sets its flag on the copy.
const OpenMode readWrite = OpenMode::fromDos(dosModeReadWriteDenyNone);

// Gives a test an empty host directory as drive C and a PosixDos that takes its variables from
// env_ instead of the process environment. The lookup captures this and reads env_ when called, so
// a test can add variables after construction.
class PosixDosTest : public ::testing::Test {
 protected:
  PosixDosTest()
      : dos_([this](std::string_view name) {
          // std::less<> in the map's type lets find take a string_view without building a string
          // first.
          auto it = env_.find(name);
          // An unset name gives an empty string, which for a drive variable means that the drive
          // has no mapping.
          return it == env_.end() ? std::string() : it->second;
        }) {
    env_["QTOSS_DRIVE_C"] = tmp_.path().string();
  }

  // Reads from the handle's current position to the end, so callers seek back first when they have
  // just written. A read shorter than the buffer ends the loop: six bytes take one read, while
  // exactly 64 bytes take a second one that returns 0.
  std::string readAll(DosFile& f) {
    std::string out;
    std::uint8_t buf[64];
    std::size_t got = 0;
    do {
      EXPECT_EQ(f.read(buf, got), DosCode::Ok);
      out.append(reinterpret_cast<const char*>(buf), got);
    } while (got == sizeof buf);
    return out;
  }

  // Declared before dos_, as env_ is, so both exist when dos_ is built and outlive it on
  // destruction; the lookup inside dos_ refers to env_.
  ScopedTempDir tmp_;
  std::map<std::string, std::string, std::less<>> env_;
  PosixDos dos_;
};

TEST_F(PosixDosTest, ExistingNamesAreFoundWithoutCase) {
  fs::create_directory(tmp_.path() / "Msgs");
  writeWholeFile(tmp_.path() / "Msgs" / "MSGHDR.BBS", "header");
  // The spellings vary the case of the drive letter, directory and file, and use both kinds of
  // separator; all must reach the same file.
  for (std::string_view path : {"C:\\MSGS\\msghdr.bbs", "c:/msgs/MsgHdr.Bbs", "C:\\Msgs\\MSGHDR.BBS"}) {
    std::unique_ptr<DosFile> f;
    ASSERT_EQ(dos_.open(path, OpenMode::fromDos(dosModeReadDenyNone), f), DosCode::Ok) << path;
    EXPECT_EQ(readAll(*f), "header");
  }
  std::string host = (tmp_.path() / "Msgs" / "MSGHDR.BBS").string();
  EXPECT_EQ(dos_.hostPath("C:\\msgs\\msghdr.bbs"), host);
  EXPECT_EQ(dos_.hostPath(tmp_.file("MSGS") + "/msghdr.bbs"), host);  // a host path works too
  std::uint8_t a = 0;
  ASSERT_EQ(dos_.fileAttributes("C:\\MSGS", a), DosCode::Ok);
  // Compared as a whole value, so a directory may carry no other attribute bit.
  EXPECT_EQ(a, attr::directory);
}

// A host directory can hold several names that differ only in case, so lookup needs a fixed order
// of preference. Needs a file system that tells case apart, or the two writes would hit one file.
TEST_F(PosixDosTest, ExactNameWinsOverOtherCase) {
  writeWholeFile(tmp_.path() / "general.jhr", "lower");
  writeWholeFile(tmp_.path() / "GENERAL.JHR", "upper");
  EXPECT_EQ(dos_.hostPath("C:\\GENERAL.JHR"), tmp_.file("GENERAL.JHR"));
  EXPECT_EQ(dos_.hostPath("C:\\general.jhr"), tmp_.file("general.jhr"));
  // Then the lower-case name, which the formats create.
  EXPECT_EQ(dos_.hostPath("C:\\General.Jhr"), tmp_.file("general.jhr"));
  // Without that, the lowest in byte order of the other spellings.
  writeWholeFile(tmp_.path() / "General.JDX", "mixed");
  // Neither spelling is the one asked for or all lower case, so byte order decides: the names
  // first differ at their second letter, and 'E' (0x45) sorts before 'e' (0x65).
  writeWholeFile(tmp_.path() / "GENERAL.JDX", "upper");
  EXPECT_EQ(dos_.hostPath("C:\\general.Jdx"), tmp_.file("GENERAL.JDX"));
}

// Waits until a change to dir gets a later time stamp than its last one, so
// that a change made now is one the directory's time can show.
void waitPastLastChange(const fs::path& dir) {
  // The directory's modification time is read once and the loop then watches the clock. A failed
  // assertion here returns from this helper but not from the test that called it.
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Zero nanoseconds may mean a file system that keeps whole seconds, so a full second must have
    // gone by: a stamp of 100 s is passed at 102 s. With a fraction present, any later coarse
    // clock reading will do.
    const bool later = st.st_mtim.tv_nsec == 0 ? now.tv_sec > st.st_mtim.tv_sec + 1
                                               : (now.tv_sec > st.st_mtim.tv_sec ||
                                                  (now.tv_sec == st.st_mtim.tv_sec &&
                                                   now.tv_nsec > st.st_mtim.tv_nsec));
    if (later) return;
    ::usleep(1000);
  }
}

// Directory listings are kept between lookups: they must follow what we
// create, rename and remove, and what another process does meanwhile.
TEST_F(PosixDosTest, CaseBlindLookupFollowsChangesByUsAndByOthers) {
  const fs::path area = tmp_.path() / "Area";
  fs::create_directory(area);
  writeWholeFile(area / "Existing.JHR", "");
  // The host path of a name in Area, spelled exactly as given; on the expected side it states
  // which spelling the lookup must answer with.
  const auto host = [&](const char* name) { return (area / name).string(); };
  // This first lookup goes through the directory's entries, so the changes below are made after a
  // listing may already be held.
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\EXISTING.JHR"), host("Existing.JHR"));
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\MADE.JHR"), host("MADE.JHR"));  // not there: as written

  std::unique_ptr<DosFile> f;
  // No wait comes before this or the next changes made through dos_: they must show at once, even
  // when the directory's time stamp has not moved on.
  ASSERT_EQ(dos_.create("C:\\AREA\\Made.Jhr", f), DosCode::Ok);
  f.reset();
  EXPECT_EQ(dos_.hostPath("C:\\area\\MADE.JHR"), host("Made.Jhr"));
  ASSERT_EQ(dos_.makeDir("C:\\AREA\\SubDir"), DosCode::Ok);
  // The existing component takes its host spelling, while the missing last one stays as written.
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\SUBDIR\\X.MSG"), host("SubDir") + "/X.MSG");
  ASSERT_EQ(dos_.rename("C:\\AREA\\MADE.JHR", "C:\\AREA\\Renamed.Jhr"), DosCode::Ok);
  // The old name no longer matches an entry, so the answer falls back to the spelling that was
  // asked for.
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\MADE.JHR"), host("MADE.JHR"));
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\RENAMED.JHR"), host("Renamed.Jhr"));
  ASSERT_EQ(dos_.remove("C:\\AREA\\RENAMED.JHR"), DosCode::Ok);
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\RENAMED.JHR"), host("RENAMED.JHR"));
  // Two spellings of one name: removing or renaming away the one found
  // first leaves the other to be found.
  waitPastLastChange(area);
  // Written behind the back of dos_, so the directory's time stamp is what can reveal these files;
  // hence the wait above.
  writeWholeFile(area / "TWO.Jhr", "");
  writeWholeFile(area / "Two.Jhr", "");
  // Neither TWO.JHR nor two.jhr exists, so the lowest in byte order wins: 'W' comes before 'w'.
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\TWO.JHR"), host("TWO.Jhr"));
  // The source is spelled exactly, which picks TWO.Jhr and leaves Two.Jhr alone.
  ASSERT_EQ(dos_.renameNew("C:\\AREA\\TWO.Jhr", "C:\\AREA\\Three.Jhr"), DosCode::Ok);
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\TWO.JHR"), host("Two.Jhr"));
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\THREE.JHR"), host("Three.Jhr"));
  ASSERT_EQ(dos_.remove("C:\\AREA\\Two.Jhr"), DosCode::Ok);
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\TWO.JHR"), host("TWO.JHR"));
  ASSERT_EQ(dos_.remove("C:\\AREA\\THREE.JHR"), DosCode::Ok);

  // Another process adds one file and removes another.
  waitPastLastChange(area);
  // The child has its own copy of dos_, and the change is made with plain host calls, so nothing
  // in the parent's memory records it.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The exit code is 0 when both the creation and the removal worked. Leaving by _exit skips
    // destructors, so the temporary directory's clean-up stays with the parent.
    const int fd = ::creat((area / "Other.JHR").c_str(), 0644);
    ::_exit(fd >= 0 && ::unlink((area / "Existing.JHR").c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\OTHER.JHR"), host("Other.JHR"));
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\EXISTING.JHR"), host("EXISTING.JHR"));
  // A search for a plain name goes the same way, with the search's filters.
  FindState found;
  // The search must report the host's spelling, not the one in the pattern, and a name without
  // wildcards gives a single match.
  ASSERT_EQ(dos_.findFirst("C:\\AREA\\other.jhr", attr::archive, found), DosCode::Ok);
  EXPECT_EQ(found.current.name, "Other.JHR");
  EXPECT_EQ(found.matches.size(), 1u);
  EXPECT_EQ(dos_.findFirst("C:\\AREA\\EXISTING.JHR", attr::all, found), DosCode::FileNotFound);
  // The entry exists but is a directory, and the filter does not ask for directories, so the
  // result is the same as for a missing file. A missing parent directory gives PathNotFound
  // instead.
  EXPECT_EQ(dos_.findFirst("C:\\AREA\\SUBDIR", attr::archive, found), DosCode::FileNotFound);
  ASSERT_EQ(dos_.findFirst("C:\\AREA\\SUBDIR", attr::directory, found), DosCode::Ok);
  EXPECT_EQ(found.current.name, "SubDir");
  EXPECT_EQ(dos_.findFirst("C:\\NOAREA\\OTHER.JHR", attr::all, found), DosCode::PathNotFound);
  // And the directory itself replaced by another of the same name.
  waitPastLastChange(tmp_.path());
  // The path stays the same but now names a different directory. A listing kept by path alone
  // would still offer Other.JHR, which moved away with the old one.
  fs::rename(area, tmp_.path() / "old");
  fs::create_directory(area);
  writeWholeFile(area / "Fresh.JHR", "");
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\FRESH.JHR"), host("Fresh.JHR"));
  EXPECT_EQ(dos_.hostPath("C:\\AREA\\OTHER.JHR"), host("OTHER.JHR"));
}

// State files are opened with noFollow: a link in their place, to a file or
// to nothing, is refused and what it points at is left alone.
TEST_F(PosixDosTest, NoFollowRefusesALinkAsTheLastComponent) {
  writeWholeFile(tmp_.path() / "target", "precious");
  writeWholeFile(tmp_.path() / "PLAIN.DAT", "plain");
  fs::create_symlink(tmp_.path() / "target", tmp_.path() / "DUPES.DAT");
  // The target does not exist, so following this link would end in FileNotFound; the table expects
  // LinkNotFollowed, which shows that the link itself was noticed.
  fs::create_symlink(tmp_.path() / "nowhere", tmp_.path() / "QTOSS.LOG");
  fs::create_directory(tmp_.path() / "real");
  fs::create_directory_symlink(tmp_.path() / "real", tmp_.path() / "linked");
  writeWholeFile(tmp_.path() / "real" / "IN.DAT", "inside");
  OpenMode own = readWrite;
  own.noFollow = true;
  // A path to open with noFollow set, and the code it must give. The second row spells the link's
  // name in another case: the lookup must still find the link and refuse it.
  struct Case {
    const char* path;
    DosCode want;
  } cases[] = {
      {"C:\\DUPES.DAT", DosCode::LinkNotFollowed},
      {"C:\\dupes.dat", DosCode::LinkNotFollowed},
      {"C:\\QTOSS.LOG", DosCode::LinkNotFollowed},
      {"C:\\PLAIN.DAT", DosCode::Ok},
      {"C:\\linked\\IN.DAT", DosCode::Ok},  // only the last component counts
      {"C:\\NONE.DAT", DosCode::FileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<DosFile> f;
    EXPECT_EQ(dos_.open(c.path, own, f), c.want);
    // A handle comes back exactly when the open succeeded.
    EXPECT_EQ(f != nullptr, c.want == DosCode::Ok);
  }
  // Without the flag a link is followed as before.
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos_.open("C:\\DUPES.DAT", readWrite, f), DosCode::Ok);
  EXPECT_EQ(readAll(*f), "precious");
  // The refused opens asked for write access, so the target is checked from the host side too.
  EXPECT_EQ(readWholeFile(tmp_.path() / "target"), "precious");
}

// Existing components take the host's spelling and new ones keep the caller's: msgs finds MSGS,
// but GENERAL.jhr is created with its mixed case.
TEST_F(PosixDosTest, NewComponentsAreCreatedAsWritten) {
  fs::create_directory(tmp_.path() / "MSGS");
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos_.create("C:\\msgs\\GENERAL.jhr", f), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("JAM")), DosCode::Ok);
  ASSERT_EQ(f->close(), DosCode::Ok);
  EXPECT_EQ(readWholeFile(tmp_.path() / "MSGS" / "GENERAL.jhr"), "JAM");
  ASSERT_EQ(dos_.makeDir("C:\\msgs\\NewArea"), DosCode::Ok);
  EXPECT_TRUE(fs::is_directory(tmp_.path() / "MSGS" / "NewArea"));
}

// The file is to carry exactly the given name, so only the directory part goes through the
// case-blind lookup. The directory is accepted with or without a trailing separator.
TEST_F(PosixDosTest, CreateNewExactTakesTheNameAsSpelled) {
  fs::create_directory(tmp_.path() / "Work");
  writeWholeFile(tmp_.path() / "Work" / "CONTROL.DAT", "old");
  std::unique_ptr<DosFile> f;
  // The directory is found without case; the name is not looked up.
  ASSERT_EQ(dos_.createNewExact("C:\\WORK\\", "MESSAGES.DAT", f), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("new")), DosCode::Ok);
  ASSERT_EQ(f->close(), DosCode::Ok);
  EXPECT_EQ(readWholeFile(tmp_.path() / "Work" / "MESSAGES.DAT"), "new");
  // An existing file is refused and must keep its contents; creating must not truncate it first.
  EXPECT_EQ(dos_.createNewExact("c:/work", "CONTROL.DAT", f), DosCode::FileExists);
  EXPECT_EQ(readWholeFile(tmp_.path() / "Work" / "CONTROL.DAT"), "old");
  // The name must be one plain component: empty, the parent directory and names with either
  // separator are refused. Which code they give is left open.
  for (std::string_view bad : {"", "..", "SUB/X.DAT", "SUB\\X.DAT"}) {
    EXPECT_NE(dos_.createNewExact("C:\\WORK", bad, f), DosCode::Ok) << bad;
  }
  EXPECT_EQ(dos_.createNewExact("C:\\NOWHERE", "X.DAT", f), DosCode::PathNotFound);
}

TEST_F(PosixDosTest, FreeSpaceIsThatOfThePathsFileSystem) {
  std::uint64_t bytes = 0;
  ASSERT_EQ(dos_.freeSpace("C:\\", bytes), DosCode::Ok);
  const fs::space_info space = fs::space(tmp_.path());
  // Other programs write meanwhile: the two readings agree within a margin.
  const std::uint64_t margin = 64u << 20;
  EXPECT_LE(bytes, space.available + margin);
  // The margin is added to bytes rather than taken from space.available, because the unsigned
  // subtraction would wrap on a disk with less than 64 MiB free.
  EXPECT_GE(bytes + margin, space.available);
  EXPECT_EQ(dos_.freeSpace("C:\\NOWHERE\\DEEPER", bytes), DosCode::PathNotFound);
}

TEST(PosixDosRouteTest, DrivesWithoutMappingAndRootedPathsUseTheHostRoot) {
  // The lookup answers every name with an empty string, so no drive has a mapping.
  PosixDos dos([](std::string_view) { return std::string(); });
  EXPECT_EQ(dos.hostPath("D:\\"), "/");
  EXPECT_EQ(dos.hostPath("\\"), "/");
  EXPECT_EQ(dos.hostPath("Z:\\no-such-dir-qtoss\\X"), "/no-such-dir-qtoss/X");
  EXPECT_EQ(dos.hostPath("\\no-such-dir-qtoss\\X"), "/no-such-dir-qtoss/X");
  // A relative path stays relative and just has its separators turned round; the empty path
  // becomes the current directory.
  EXPECT_EQ(dos.hostPath("rel\\x.dat"), "rel/x.dat");
  EXPECT_EQ(dos.hostPath(""), ".");
}

// Follows one file through writes, a truncation, a gap and a second handle, then checks what
// closed and one-way handles refuse. The expected contents build up step by step, so the order of
// the calls matters.
TEST_F(PosixDosTest, ReadWriteSeekSizeTruncate) {
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos_.create("C:\\DATA.BIN", f), DosCode::Ok);
  std::string big(100000, 'x');
  ASSERT_EQ(f->write(asBytes(big)), DosCode::Ok);
  EXPECT_EQ(f->tell(), 100000u);
  std::uint32_t size = 0;
  ASSERT_EQ(f->size(size), DosCode::Ok);
  EXPECT_EQ(size, 100000u);
  // AB overwrites bytes 2 and 3 and leaves the position at 4; cutting the file to 5 bytes then
  // gives xxABx.
  ASSERT_EQ(f->seek(2), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("AB")), DosCode::Ok);
  ASSERT_EQ(f->truncate(5), DosCode::Ok);
  EXPECT_EQ(f->tell(), 4u);  // a truncation moves no position
  ASSERT_EQ(f->seek(0), DosCode::Ok);
  EXPECT_EQ(readAll(*f), "xxABx");
  // Starts at a value the read cannot give, so the 0 checked below must have been stored by the
  // call.
  std::size_t got = 9;
  std::uint8_t one[1];
  ASSERT_EQ(f->read(one, got), DosCode::Ok);  // at the end: nothing, no error
  EXPECT_EQ(got, 0u);
  // A write past the end leaves zeros between; a second handle on the file
  // keeps a position of its own and sees what the first wrote.
  ASSERT_EQ(f->seek(7), DosCode::Ok);
  // The file is 5 bytes long, so writing at 7 leaves bytes 5 and 6 zero and makes the size 8.
  ASSERT_EQ(f->write(asBytes("Z")), DosCode::Ok);
  EXPECT_EQ(f->tell(), 8u);
  std::unique_ptr<DosFile> other;
  ASSERT_EQ(dos_.open("C:\\DATA.BIN", OpenMode{Access::ReadWrite, Share::DenyNone}, other),
            DosCode::Ok);
  ASSERT_EQ(other->read(std::span(one, 1), got), DosCode::Ok);
  EXPECT_EQ(other->tell(), 1u);
  // The second handle stands at 1 after its one-byte read, so Q replaces the second byte; the
  // first handle is still at 8, so its ! is appended.
  ASSERT_EQ(other->write(asBytes("Q")), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("!")), DosCode::Ok);
  ASSERT_EQ(other->seek(0), DosCode::Ok);
  // The length is given because the literal holds zero bytes, at which the string would otherwise
  // end.
  EXPECT_EQ(readAll(*other), std::string("xQABx\0\0Z!", 9));
  ASSERT_EQ(other->close(), DosCode::Ok);
  EXPECT_EQ(f->commit(), DosCode::Ok);
  EXPECT_EQ(f->sync(), DosCode::Ok);
  EXPECT_EQ(f->close(), DosCode::Ok);
  // Closing twice is reported, not ignored, and a closed handle refuses writes with the same code.
  EXPECT_EQ(f->close(), DosCode::InvalidHandle);
  EXPECT_EQ(f->write(asBytes("z")), DosCode::InvalidHandle);

  // The access asked for at open limits the handle: writing through a read handle, or reading
  // through a write handle, gives AccessDenied.
  ASSERT_EQ(dos_.open("C:\\DATA.BIN", OpenMode{Access::Read, Share::DenyNone}, f), DosCode::Ok);
  EXPECT_EQ(f->write(asBytes("z")), DosCode::AccessDenied);
  ASSERT_EQ(dos_.open("C:\\DATA.BIN", OpenMode{Access::Write, Share::DenyNone}, f), DosCode::Ok);
  EXPECT_EQ(f->read(one, got), DosCode::AccessDenied);
}

// Past 4 GiB through the wide calls, on a sparse file: nothing near that
// much is written.
TEST_F(PosixDosTest, WideSeeksAndSizesPassFourGiB) {
  // 5 GiB plus 7, or 5368709127, which is beyond the 4294967295 that a 32-bit offset can hold.
  constexpr std::uint64_t far = (std::uint64_t{5} << 30) + 7;
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos_.create("C:\\SPARSE.DAT", f), DosCode::Ok);
  ASSERT_EQ(f->seekWide(far), DosCode::Ok);
  ASSERT_EQ(f->write(asBytes("far")), DosCode::Ok);
  std::uint64_t wide = 0;
  ASSERT_EQ(f->sizeWide(wide), DosCode::Ok);
  EXPECT_EQ(wide, far + 3);
  std::uint32_t narrow = 0;
  ASSERT_EQ(f->size(narrow), DosCode::Ok);
  EXPECT_EQ(narrow, 0xFFFFFFFFu);  // what does not fit is cut, not wrapped
  // One byte before the data lies in the hole, so four bytes read from there are a zero followed
  // by "far". The buffer starts out as nines, so the zero must come from the file.
  ASSERT_EQ(f->seekWide(far - 1), DosCode::Ok);
  std::uint8_t back[4] = {9, 9, 9, 9};
  std::size_t got = 0;
  ASSERT_EQ(f->read(back, got), DosCode::Ok);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back), 4), std::string("\0far", 4));
  EXPECT_EQ(std::filesystem::file_size(tmp_.file("SPARSE.DAT")), far + 3);
  ASSERT_EQ(f->close(), DosCode::Ok);
}

// Pins the difference between a missing last component, FileNotFound, and a missing directory on
// the way to it, PathNotFound. For a rename the same holds for the target's directory.
TEST_F(PosixDosTest, FailuresBecomeDosCodes) {
  std::unique_ptr<DosFile> f;
  EXPECT_EQ(dos_.open("C:\\NONE.DAT", readWrite, f), DosCode::FileNotFound);
  EXPECT_EQ(dos_.open("C:\\NODIR\\NONE.DAT", readWrite, f), DosCode::PathNotFound);
  EXPECT_EQ(dos_.create("C:\\NODIR\\NONE.DAT", f), DosCode::PathNotFound);
  EXPECT_FALSE(f);
  writeWholeFile(tmp_.path() / "FILE", "x");
  // A plain file used as a directory counts as a missing path.
  EXPECT_EQ(dos_.open("C:\\FILE\\BELOW", readWrite, f), DosCode::PathNotFound);
  // createNew looks the name up without regard to case, so file collides with FILE; createNewExact
  // does not do this lookup.
  EXPECT_EQ(dos_.createNew("C:\\file", f), DosCode::FileExists);
  fs::create_directory(tmp_.path() / "DIR");
  writeWholeFile(tmp_.path() / "DIR" / "IN", "x");
  EXPECT_EQ(dos_.open("C:\\DIR", OpenMode::fromDos(dosModeReadDenyNone), f), DosCode::AccessDenied);
  EXPECT_EQ(dos_.remove("C:\\DIR"), DosCode::AccessDenied);
  EXPECT_EQ(dos_.removeDir("C:\\DIR"), DosCode::AccessDenied);  // not empty
  EXPECT_EQ(dos_.remove("C:\\NONE"), DosCode::FileNotFound);
  EXPECT_EQ(dos_.rename("C:\\NONE", "C:\\OTHER"), DosCode::FileNotFound);
  EXPECT_EQ(dos_.rename("C:\\FILE", "C:\\NODIR\\OTHER"), DosCode::PathNotFound);
  EXPECT_EQ(dos_.setCurrentDir("C:\\NODIR"), DosCode::PathNotFound);
  std::uint8_t a = 0;
  EXPECT_EQ(dos_.fileAttributes("C:\\NONE", a), DosCode::FileNotFound);
  FindState s;
  EXPECT_EQ(dos_.findFirst("C:\\NODIR\\*.*", attr::all, s), DosCode::PathNotFound);
}

// Root passes every permission check, so under root the check runs in a
// child that has dropped to an unprivileged user.
TEST_F(PosixDosTest, PermissionDeniedIsAccessDenied) {
  writeWholeFile(tmp_.path() / "LOCKED", "x");
  fs::permissions(tmp_.path() / "LOCKED", fs::perms::none);
  fs::create_directory(tmp_.path() / "RODIR");
  // The bits for others matter when the child has dropped from root, since it is then not the
  // owner; the owner's bits matter in an ordinary run. Both lack write permission.
  fs::permissions(tmp_.path() / "RODIR", fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
  // The dropped child must be able to list and pass through the temporary directory itself, or the
  // calls would fail before reaching the entries under test.
  fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group. Code 77 tells the parent to skip, not fail.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
    std::unique_ptr<DosFile> f;
    // Each step has its own exit code, so the parent's message shows which one gave something
    // other than AccessDenied.
    if (dos_.open("C:\\LOCKED", readWrite, f) != DosCode::AccessDenied) ::_exit(2);
    if (dos_.create("C:\\RODIR\\NEW", f) != DosCode::AccessDenied) ::_exit(3);
    if (dos_.makeDir("C:\\RODIR\\SUB") != DosCode::AccessDenied) ::_exit(4);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop root privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step that did not give AccessDenied";
}

// A plain blocking open of a pipe for reading waits until a writer appears, which would hang the
// caller here.
TEST_F(PosixDosTest, NamedPipeUnderAFileNameDoesNotBlockTheOpen) {
  ASSERT_EQ(::mkfifo(tmp_.file("MESSAGES.DAT").c_str(), 0600), 0);
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos_.open("C:\\MESSAGES.DAT", OpenMode::fromDos(dosModeReadDenyNone), f), DosCode::Ok);
  std::uint8_t buf[4];
  std::size_t got = 9;
  EXPECT_EQ(f->read(buf, got), DosCode::Ok);  // no writer: end of file at once
  EXPECT_EQ(got, 0u);
}

TEST_F(PosixDosTest, RenameReplacesAndRemoveDeletes) {
  writeWholeFile(tmp_.path() / "DUPES.$$$", "new");
  writeWholeFile(tmp_.path() / "dupes.dat", "old");
  // The target is found without case, so the new contents land under dupes.dat and no second file
  // DUPES.DAT appears beside it.
  ASSERT_EQ(dos_.rename("C:\\DUPES.$$$", "C:\\DUPES.DAT"), DosCode::Ok);
  EXPECT_EQ(readWholeFile(tmp_.path() / "dupes.dat"), "new");  // the existing name is kept
  EXPECT_FALSE(fs::exists(tmp_.path() / "DUPES.$$$"));
  ASSERT_EQ(dos_.remove("C:\\Dupes.Dat"), DosCode::Ok);
  EXPECT_FALSE(fs::exists(tmp_.path() / "dupes.dat"));
  ASSERT_EQ(dos_.makeDir("C:\\WORK"), DosCode::Ok);
  ASSERT_EQ(dos_.removeDir("C:\\work"), DosCode::Ok);
  EXPECT_FALSE(fs::exists(tmp_.path() / "WORK"));
}

TEST_F(PosixDosTest, FindFirstMatchesWildcardsAndAttributes) {
  writeWholeFile(tmp_.path() / "HUB.QWK", "12345");
  writeWholeFile(tmp_.path() / "hub.q01", "1");
  writeWholeFile(tmp_.path() / "OTHER.QWK", "");
  writeWholeFile(tmp_.path() / ".hidden.q02", "");
  writeWholeFile(tmp_.path() / "READONLY.Q03", "");
  // Without the owner's write bit the entry is reported as read-only.
  fs::permissions(tmp_.path() / "READONLY.Q03", fs::perms::owner_read | fs::perms::group_read);
  fs::create_directory(tmp_.path() / "HUB.QDR");
  ASSERT_EQ(::mkfifo((tmp_.path() / "HUB.QFF").c_str(), 0600), 0);
  fs::create_symlink(tmp_.path() / "missing", tmp_.path() / "HUB.QLN");

  FindState s;
  // The directory HUB.QDR also matches the pattern but is left out, as its attribute is not asked
  // for; the pipe and the dangling link are left out as well.
  ASSERT_EQ(dos_.findFirst("C:\\hub.q*", attr::readOnly | attr::archive, s), DosCode::Ok);
  std::vector<std::string> names{s.current.name};
  while (isOk(dos_.findNext(s))) names.push_back(s.current.name);
  EXPECT_EQ(names, (std::vector<std::string>{"HUB.QWK", "hub.q01"}));
  EXPECT_EQ(dos_.findNext(s), DosCode::NoMoreFiles);
  // The matches stay in the state after the search has run out, and the first is HUB.QWK with its
  // five bytes.
  EXPECT_EQ(s.matches[0].size, 5u);
  EXPECT_EQ(s.matches[0].attributes, attr::archive);
  struct stat st {};
  ASSERT_EQ(::stat(tmp_.file("HUB.QWK").c_str(), &st), 0);
  EXPECT_EQ(s.matches[0].dosTime, dosTimeOfHostTime(st.st_mtime));

  ASSERT_EQ(dos_.findFirst("C:\\*.q*", attr::all, s), DosCode::Ok);
  // Collected by name, so this check does not depend on the order of the matches. The leading dot
  // is what makes .hidden.q02 hidden.
  std::map<std::string, std::uint8_t> seen;
  for (const FindEntry& e : s.matches) seen[e.name] = e.attributes;
  EXPECT_EQ(seen, (std::map<std::string, std::uint8_t>{
                      {".hidden.q02", attr::hidden | attr::archive},
                      {"HUB.QDR", attr::directory},
                      {"HUB.QFF", attr::system},
                      {"HUB.QWK", attr::archive},
                      {"OTHER.QWK", attr::archive},
                      {"READONLY.Q03", attr::readOnly | attr::archive},
                      {"hub.q01", attr::archive}}));  // no fifo, no dangling link

  ASSERT_EQ(dos_.findFirst("C:\\*.*", attr::archive, s), DosCode::Ok);
  // HUB.QWK, hub.q01, OTHER.QWK and READONLY.Q03: the read-only file is found without its bit
  // being asked for, while the hidden file and the directory are not.
  EXPECT_EQ(s.matches.size(), 4u);  // plain and read-only files only
  EXPECT_EQ(dos_.findFirst("C:\\*.MSG", attr::all, s), DosCode::FileNotFound);
}

// The names alone, read from the listing's entry kinds: the same files as
// a search for plain and read-only files, links to files included, and a
// directory's stamp that moves with a name added.
TEST_F(PosixDosTest, ListFileNamesFindsWhatFindFirstFinds) {
  writeWholeFile(tmp_.path() / "1.msg", "x");
  writeWholeFile(tmp_.path() / "2.MSG", "");
  fs::permissions(tmp_.path() / "2.MSG", fs::perms::owner_read);
  writeWholeFile(tmp_.path() / ".3.msg", "");
  writeWholeFile(tmp_.path() / "4.txt", "");
  fs::create_directory(tmp_.path() / "5.msg");
  ASSERT_EQ(::mkfifo((tmp_.path() / "6.msg").c_str(), 0600), 0);
  // A link counts as what it points at, so this one is listed as a file and the dangling one below
  // is not.
  fs::create_symlink(tmp_.path() / "1.msg", tmp_.path() / "7.msg");
  fs::create_symlink(tmp_.path() / "missing", tmp_.path() / "8.msg");

  FindState s;
  ASSERT_EQ(dos_.findFirst("C:\\*.MSG", attr::readOnly | attr::archive, s), DosCode::Ok);
  std::vector<std::string> found;
  for (const FindEntry& e : s.matches) found.push_back(e.name);
  std::vector<std::string> names;
  ASSERT_EQ(dos_.listFileNames("C:\\*.MSG", names), DosCode::Ok);
  // The names are sorted here while found is compared just as it came, so the check also requires
  // findFirst to return its matches in byte order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.MSG", "7.msg"}));
  EXPECT_EQ(names, found);
  // Unlike findFirst, a listing without matches is a success; it also empties the names left by
  // the previous call.
  EXPECT_EQ(dos_.listFileNames("C:\\*.PKT", names), DosCode::Ok);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(dos_.listFileNames("C:\\NONE\\*.MSG", names), DosCode::PathNotFound);

  // Puts the directory's times far in the past, so that adding a file must change the stamp
  // however coarse the clock is.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tmp_.path().c_str(), old, 0), 0);
  DirStamp before, same, after;
  ASSERT_EQ(dos_.directoryStamp("C:\\", before), DosCode::Ok);
  ASSERT_EQ(dos_.directoryStamp("C:\\", same), DosCode::Ok);
  EXPECT_EQ(before, same);
  writeWholeFile(tmp_.path() / "9.msg", "");
  ASSERT_EQ(dos_.directoryStamp("C:\\", after), DosCode::Ok);
  EXPECT_NE(before, after);
  EXPECT_NE(dos_.directoryStamp("C:\\1.msg", after), DosCode::Ok);
}

// The year is stored from 1980, so 1995 becomes 15; tm_mon 2 is month 3; seconds are stored
// halved, so 33 becomes 16. The date word is 0x1E67 and the time word 0x48B0.
TEST(PosixDosTimeTest, PacksLocalTimeDosStyle) {
  std::tm tm{};
  tm.tm_year = 95;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 33;
  // Lets mktime work out whether daylight saving applies, so the time survives the conversion back
  // to local time in any zone.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  EXPECT_EQ(dosTimeOfHostTime(t), ((15u << 9 | 3u << 5 | 7u) << 16) | (9u << 11 | 5u << 5 | 16u));
  EXPECT_EQ(dosTimeOfHostTime(0), (1u << 21) | (1u << 16));  // before 1980: the earliest DOS time
}

TEST_F(PosixDosTest, CreateUniqueMakesFreshUpperCaseHexNames) {
  fs::create_directory(tmp_.path() / "TMP");
  std::string n1, n2;
  std::unique_ptr<DosFile> f1, f2;
  ASSERT_EQ(dos_.createUnique("C:\\tmp", n1, f1), DosCode::Ok);
  ASSERT_EQ(dos_.createUnique("C:\\tmp\\", n2, f2), DosCode::Ok);
  EXPECT_NE(n1, n2);
  // The seven characters of the directory with its separator, plus eight hex digits: the missing
  // trailing backslash was added. The directory keeps the caller's spelling, although the file
  // lands in the host's TMP.
  ASSERT_EQ(n1.size(), std::string("C:\\tmp\\").size() + 8);
  EXPECT_EQ(n1.substr(0, 7), "C:\\tmp\\");
  EXPECT_EQ(n1.substr(7).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_TRUE(fs::exists(tmp_.path() / "TMP" / n1.substr(7)));
  EXPECT_EQ(dos_.createUnique("C:\\NODIR", n1, f1), DosCode::PathNotFound);
}

// The current directory belongs to the whole process, so the test remembers it and goes back at
// the end; later tests would otherwise start inside its temporary directory.
TEST_F(PosixDosTest, CurrentDirectoryAndRelativePaths) {
  std::string before = dos_.currentDir();
  fs::create_directory(tmp_.path() / "WORK");
  ASSERT_EQ(dos_.setCurrentDir("C:\\work"), DosCode::Ok);
  // The canonical form is compared because the temporary directory may itself be reached through
  // links.
  EXPECT_EQ(fs::path(dos_.currentDir()), fs::canonical(tmp_.path() / "WORK"));
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(dos_.create("MESSAGES.DAT", f), DosCode::Ok);
  f.reset();
  EXPECT_TRUE(fs::exists(tmp_.path() / "WORK" / "MESSAGES.DAT"));
  // The lookup also works on a relative path, in the current directory, and its result stays
  // relative.
  EXPECT_EQ(dos_.hostPath("messages.dat"), "MESSAGES.DAT");
  ASSERT_EQ(dos_.setCurrentDir(before), DosCode::Ok);
}

TEST_F(PosixDosTest, EnvironmentAndClock) {
  env_["QTOSS"] = "C:\\QTOSS\\";
  EXPECT_EQ(dos_.getEnv("QTOSS"), "C:\\QTOSS\\");
  EXPECT_EQ(dos_.getEnv("UNSET_QTOSS_VAR"), "");
  std::uint64_t start = dos_.monotonicMs();
  dos_.sleepMs(20);
  // Just a lower bound is checked, as a sleep may last longer than asked on a busy host.
  EXPECT_GE(dos_.monotonicMs() - start, 20u);
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  LocalTime now = dos_.now();
  EXPECT_EQ(now.year, tm.tm_year + 1900);
  EXPECT_LT(now.hundredths, 100);
}

// --- region locks ---

class PosixLockTest : public PosixDosTest {
 protected:
  // Sixteen zero bytes give the lock tests a file to share. The path is in lower case, so opening
  // it depends on the case-blind lookup.
  void SetUp() override {
    writeWholeFile(tmp_.path() / "BASE.JHR", std::string(16, '\0'));
    path_ = "C:\\base.jhr";
  }
  // A fresh handle per call, so two calls give two independent lock holders. After a failed open
  // the result is null.
  std::unique_ptr<DosFile> openBase() {
    std::unique_ptr<DosFile> f;
    EXPECT_EQ(dos_.open(path_, readWrite, f), DosCode::Ok);
    return f;
  }
  std::string path_;
};

TEST_F(PosixLockTest, TwoHandlesInOneProcessConflict) {
  auto a = openBase();
  auto b = openBase();
  ASSERT_EQ(a->lockRegion(0, 1), DosCode::Ok);
  // Classic fcntl locks belong to the process and would not conflict here; these belong to the
  // handle, as DOS callers expect.
  EXPECT_EQ(b->lockRegion(0, 1), DosCode::LockViolation);
  // Bytes 0 to 7 include the locked byte 0, so a partial overlap is refused as well, while byte 1
  // alone is free.
  EXPECT_EQ(b->lockRegion(0, 8), DosCode::LockViolation);
  EXPECT_EQ(b->lockRegion(1, 1), DosCode::Ok);
  ASSERT_EQ(a->unlockRegion(0, 1), DosCode::Ok);
  EXPECT_EQ(b->lockRegion(0, 1), DosCode::Ok);
  b.reset();  // closing the holder frees the region
  EXPECT_EQ(a->lockRegion(0, 1), DosCode::Ok);
}

// With classic fcntl locks, closing any descriptor of a file drops all locks the process has on
// it. Here the holder's lock must survive the close of an unrelated handle.
TEST_F(PosixLockTest, ClosingAnotherDescriptorKeepsTheLock) {
  auto holder = openBase();
  ASSERT_EQ(holder->lockRegion(0, 1), DosCode::Ok);
  {
    auto other = openBase();
    ASSERT_EQ(other->close(), DosCode::Ok);
  }
  auto probe = openBase();
  EXPECT_EQ(probe->lockRegion(0, 1), DosCode::LockViolation);
}

// Runs body in a forked child, which reports through the pipes: the child
// writes one byte when it holds the lock and waits for one byte before it
// lets go.
struct Child {
  // Stays -1 when a pipe or the fork failed, so a test checks it before using the pipes.
  pid_t pid = -1;
  int toParent[2] = {-1, -1};
  int toChild[2] = {-1, -1};

  template <typename Body>
  explicit Child(Body body) {
    // Both pipes must exist before the fork, as the two processes share them through it. Each side
    // then closes the ends it does not use, so that a reader sees end of file when the other side
    // is gone instead of waiting for ever.
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(toParent[0]);
      ::close(toChild[1]);
      // The body's result becomes the exit code, and _exit keeps the child from running on into
      // the rest of the test.
      int rc = body(*this);
      ::_exit(rc);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
  }
  void signal(int fd) const {
    char c = 'x';
    (void)!::write(fd, &c, 1);
  }
  // Blocks until a byte arrives; false means the other side ended or closed its end without
  // sending one.
  bool await(int fd) const {
    char c = 0;
    return ::read(fd, &c, 1) == 1;
  }
  // Sends the last byte the child waits for, then collects its exit code, or -1 if it did not exit
  // normally. Call it after the other signals, as it closes the parent's pipe ends.
  int finish() {
    signal(toChild[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(toParent[0]);
    ::close(toChild[1]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(PosixLockTest, LockHeldByAnotherProcessIsRefusedUntilReleased) {
  Child child([this](Child& c) {
    // Opened after the fork, so the handle is the child's own and not one shared with the parent.
    std::unique_ptr<DosFile> f;
    if (!isOk(dos_.open(path_, readWrite, f))) return 2;
    if (!isOk(f->lockRegion(0, 1))) return 3;
    c.signal(c.toParent[1]);  // holding
    if (!c.await(c.toChild[0])) return 4;
    if (!isOk(f->unlockRegion(0, 1))) return 5;
    c.signal(c.toParent[1]);  // released
    // Keeps the file open until finish, so the parent's later lock succeeds because of the unlock
    // and not because the child closed the file.
    c.await(c.toChild[0]);
    return 0;
  });
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(child.await(child.toParent[0]));
  auto mine = openBase();
  EXPECT_EQ(mine->lockRegion(0, 1), DosCode::LockViolation);
  EXPECT_EQ(mine->lockRegion(1, 1), DosCode::Ok);  // the neighbour byte is free
  child.signal(child.toChild[1]);
  ASSERT_TRUE(child.await(child.toParent[0]));
  EXPECT_EQ(mine->lockRegion(0, 1), DosCode::Ok);
  EXPECT_EQ(child.finish(), 0);
}

// Other programs on the host lock with classic fcntl record locks; ours
// must conflict with theirs in both directions.
TEST_F(PosixLockTest, ConflictsWithClassicRecordLocksOfOtherPrograms) {
  std::string host = tmp_.file("BASE.JHR");
  Child child([&](Child& c) {
    int fd = ::open(host.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // F_SETLK fails at once instead of waiting, so a conflict shows as -1.
    if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) return 2;
    c.signal(c.toParent[1]);
    c.await(c.toChild[0]);
    fl.l_start = 4;  // the parent holds byte 4 by now
    int rc = ::fcntl(fd, F_SETLK, &fl);
    c.signal(c.toParent[1]);
    c.await(c.toChild[0]);
    // The second request must have been refused; 6 reports that it was granted although the parent
    // held byte 4.
    return rc == -1 ? 0 : 6;
  });
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(child.await(child.toParent[0]));
  auto mine = openBase();
  EXPECT_EQ(mine->lockRegion(0, 1), DosCode::LockViolation);
  // Taken before the signal below, since the child tries the same byte as soon as it wakes.
  ASSERT_EQ(mine->lockRegion(4, 1), DosCode::Ok);
  child.signal(child.toChild[1]);
  ASSERT_TRUE(child.await(child.toParent[0]));
  EXPECT_EQ(child.finish(), 0) << "the classic lock on our region was granted";
}

}  // namespace
}  // namespace qtoss
