/*
 * Checks path splitting, program lookup and search path splitting. The lookup tests create files
 * in a temporary directory and reach them through the fixture's dos_, as drive C: or through PATH.
 * Results are compared both as kinds and as the name written back by findExecutable.
 */
#include "runner/find_program.h"

#include "runner/posix_spawner.h"
#include "runner/runner_fixture.h"
#include "testing/fake_spawner.h"

namespace qtoss {
namespace {

using testing::writeWholeFile;

class FindProgramTest : public testing::RunnerFixture {
 protected:
  // The real spawner is used because the "notes" case depends on actual file permissions.
  PosixSpawner spawner_;
};

TEST_F(FindProgramTest, CheckPathErrorsAndFlags) {
  dir("DOS");
  writeWholeFile(tmp_.path() / "DOS" / "COMMAND.COM", "x");
  struct Case {
    const char* path;
    bool keep;
    PathCheckFlags flags;
  };
  // Each error row fails at a different stage: the drive letter is tested first, then a leading
  // dot in the last component, then whether the directory exists.
  const Case cases[] = {
      {"1:\\DOS\\COMMAND.COM", true, pathError::driveNotLetter},
      {"C:\\NOPE\\X.EXE", true, pathError::noDirectory},
      {"C:\\DOS\\.X", true, pathError::badDot},
      {"C:\\DOS\\*.C?M", true, pathFlag::drive | pathFlag::directory | pathFlag::name |
                                   pathFlag::wildcard | pathFlag::extension},
      {"C:\\DOS\\COMMAND.COM", true, pathFlag::drive | pathFlag::directory | pathFlag::name |
                                         pathFlag::extension | pathFlag::fileExists},
      {"C:\\DOS\\MISSING", true, pathFlag::drive | pathFlag::directory | pathFlag::name},
      {"C:\\", true, pathFlag::drive | pathFlag::directory | pathFlag::directoryAttr},
      // A named directory is moved into the directory part, or left alone.
      {"C:\\DOS", false, pathFlag::drive | pathFlag::directory | pathFlag::directoryAttr},
      {"C:\\DOS", true, pathFlag::drive | pathFlag::directory | pathFlag::name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Error codes are compared unmasked, since clearing bits in a negative value such as -2 would
    // turn it into another number.
    PathCheck pc = checkPath(dos_, c.path, c.keep);
    // Only the attribute bits a plain file may carry beyond these vary.
    const auto seen =
        static_cast<PathCheckFlags>(pc.flags < 0 ? pc.flags : (pc.flags & ~0x2000 & ~0x0100));
    EXPECT_EQ(seen, c.flags);
  }
  // The leading blank is skipped, ".." removes the first DOS, the second puts it back, and "."
  // adds nothing.
  PathCheck dosDir = checkPath(dos_, " C:\\DOS\\..\\DOS\\.\\COMMAND.COM", true);
  EXPECT_EQ(dosDir.drive, "C:");
  EXPECT_EQ(dosDir.directory, "\\DOS\\");
  EXPECT_EQ(dosDir.name, "COMMAND");
  EXPECT_EQ(dosDir.extension, ".COM");
  EXPECT_EQ(dosDir.full, "C:\\DOS\\COMMAND.COM");
  // The directory moved out of the name gains a trailing separator.
  EXPECT_EQ(checkPath(dos_, "C:\\DOS", false).full, "C:\\DOS\\");
}

TEST_F(FindProgramTest, ComBeforeExeAndBatchKind) {
  dir("BIN");
  installProbe("BIN/TOOL.EXE");
  installProbe("BIN/TOOL.COM");
  writeWholeFile(tmp_.path() / "BIN" / "JOB.BAT", "echo");
  std::string name = "C:\\BIN\\TOOL";
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), exeKind::program);
  EXPECT_EQ(name, "C:\\BIN\\TOOL.COM");
  name = "C:\\BIN\\JOB";
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), exeKind::batch);
  EXPECT_EQ(name, "C:\\BIN\\JOB.BAT");
  // An extension is given, so no suffix is probed. The file must be found despite the different
  // case, and kindOf compares the extension in upper case.
  name = "C:\\BIN\\job.bat";
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), exeKind::batch);
}

TEST_F(FindProgramTest, BareNamesAlongPathAsGivenAndInLowerCase) {
  const std::string bin = dir("usr/bin");
  installProbe("usr/bin/arj");
  writeWholeFile(tmp_.path() / "usr" / "bin" / "notes", "not a program");
  // The first entry holds no match, so the search has to go on to the second.
  env_["PATH"] = dir("empty") + ":" + bin;
  std::string name = "ARJ";
  ASSERT_EQ(findExecutable(dos_, spawner_, name, true), exeKind::program);
  // Comparing host paths makes the check independent of whether the name came back as ARJ or arj.
  EXPECT_EQ(dos_.hostPath(name), bin + "/arj");
  // A file without the execute permission is no program.
  name = "notes";
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), exeKind::notFound);
  name = "MISSING";
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), exeKind::notFound);
  // A name with a directory part is not searched for along PATH.
  name = "C:\\empty\\arj";
  // The program does exist in a PATH directory, so only the typed drive and directory keep it from
  // being found.
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), exeKind::notFound);
}

TEST_F(FindProgramTest, EmptyWildcardAndPathErrors) {
  std::string name;
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), exeKind::commandProcessor);
  // The name is still empty here, because a blank name returns before anything is written to it.
  EXPECT_EQ(findExecutable(dos_, spawner_, name, false), exeKind::noCommandProcessor);
  name = "C:\\AR?";
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), pathError::badDot);
  name = "C:\\";
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), pathError::badDot);
  name = "C:\\NOWHERE\\ARJ";
  // The missing directory is reported as an error of its own, unlike a missing file, which gives
  // notFound.
  EXPECT_EQ(findExecutable(dos_, spawner_, name, true), pathError::noDirectory);
}

TEST(SplitSearchPath, DosAndHostSeparators) {
  using V = std::vector<std::string>;
  // The doubled ";" leaves no empty entry, and a trailing separator is kept as written.
  EXPECT_EQ(splitSearchPath("C:\\BIN;;D:\\UTIL\\"), (V{"C:\\BIN", "D:\\UTIL\\"}));
  EXPECT_EQ(splitSearchPath("/usr/local/bin:/usr/bin::/bin"),
            (V{"/usr/local/bin", "/usr/bin", "/bin"}));
  // The colon before "/usr" splits because more than one letter precedes it, while "c:/x" keeps
  // its lower-case drive.
  EXPECT_EQ(splitSearchPath("C:\\BIN:/usr/bin;c:/x"), (V{"C:\\BIN", "/usr/bin", "c:/x"}));
  EXPECT_TRUE(splitSearchPath("").empty());
}

}  // namespace
}  // namespace qtoss
