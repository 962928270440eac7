// Opening a conference's base: the directory made for each base type, the
// bad base standing in for an empty id, and why an open failed.
#include "tosser/open_base.h"

#include <gtest/gtest.h>

#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"

namespace qtoss {
namespace {

// The leading type letter is not part of the path. J and S ids end in a file name, which is cut
// off with its backslash, while H and F ids name the directory itself and keep the trailing one.
// H003 has nothing after its board number, so it gives no directory.
TEST(BaseDirectory, TheDirectoryOfEachBaseType) {
  struct Case {
    const char* baseId;
    const char* dir;
  };
  const Case cases[] = {
      {"JC:\\MSGS\\GENERAL", "C:\\MSGS"},
      {"jC:\\MSGS\\DEEP\\TECH", "C:\\MSGS\\DEEP"},
      {"SC:\\SQUISH\\NET", "C:\\SQUISH"},
      {"H003C:\\RA\\MSGBASE\\", "C:\\RA\\MSGBASE\\"},  // board number first
      {"H003", ""},
      {"FC:\\FIDO\\NETMAIL\\", "C:\\FIDO\\NETMAIL\\"},
      {"JGENERAL", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseId);
    EXPECT_EQ(baseDirectory(c.baseId), c.dir);
  }
}

// The members are built in declaration order, each over the one before: handle, files, faulty,
// mem. Only C:\MSGS exists at the start.
class OpenBaseTest : public ::testing::Test {
 protected:
  OpenBaseTest() { (void)mem.makeDir("C:\\MSGS"); }

  MemoryDos mem;
  FaultyDos faulty{mem};
  SharedFiles files{faulty};
  MsgBaseHandle handle{files};
};

TEST_F(OpenBaseTest, MakesTheMissingDirectoriesAndOpens) {
  // C:\NEW does not exist yet, so two directory levels have to be made before the base can be
  // created.
  const BaseOpening r = openBaseWithDirs(handle, files, "JC:\\NEW\\DEEP\\AREA", "JC:\\MSGS\\BAD");
  EXPECT_EQ(r.baseId, "JC:\\NEW\\DEEP\\AREA");
  EXPECT_FALSE(r.badBase);
  EXPECT_EQ(r.code, DosCode::Ok);
  ASSERT_FALSE(handle.empty());
  EXPECT_TRUE(files.fileExists("C:\\NEW\\DEEP\\AREA.JHR"));
}

TEST_F(OpenBaseTest, AnEmptyIdOpensTheBadBaseOrNothing) {
  BaseOpening r = openBaseWithDirs(handle, files, "", "JC:\\MSGS\\BAD");
  EXPECT_EQ(r.baseId, "JC:\\MSGS\\BAD");
  EXPECT_TRUE(r.badBase);
  EXPECT_FALSE(handle.empty());
  (void)handle.close();

  // With both ids empty nothing is tried: badBase is set and the code stays Ok, so only the empty
  // handle shows that no base is open.
  r = openBaseWithDirs(handle, files, "", "");
  EXPECT_TRUE(r.baseId.empty());
  EXPECT_TRUE(r.badBase);
  EXPECT_EQ(r.code, DosCode::Ok);
  EXPECT_TRUE(handle.empty());
}

TEST_F(OpenBaseTest, AFailedOpenGivesItsCodeAndLeavesTheHandleEmpty) {
  // The directory can never be made, yet the code expected is the second open's PathNotFound, not
  // the AccessDenied that making it gave.
  faulty.failNextFor(FaultyDos::Op::MakeDir, "BROKEN", DosCode::AccessDenied, FaultyDos::forever);
  const BaseOpening r = openBaseWithDirs(handle, files, "JC:\\BROKEN\\AREA", "JC:\\MSGS\\BAD");
  EXPECT_EQ(r.code, DosCode::PathNotFound);
  EXPECT_FALSE(r.badBase);
  EXPECT_TRUE(handle.empty());
  // An id no base can be built for.
  EXPECT_EQ(openBaseWithDirs(handle, files, "XC:\\MSGS\\ODD", "").code, DosCode::InvalidFunction);
}

}  // namespace
}  // namespace qtoss
