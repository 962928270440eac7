/*
 * Tests caseTwinsIn through PosixDos on real temporary directories, so the host's file system must
 * keep names apart that differ only in case.
 */
#include "tosser/unpacked_files.h"

#include <gtest/gtest.h>

#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

using testing::writeWholeFile;

TEST(CaseTwins, NamesTwoFilesEqualWithoutCase) {
  testing::ScopedTempDir tmp;
  PosixDos dos;
  const std::string dir = tmp.path().string() + "/";
  writeWholeFile(tmp.path() / "CONTROL.DAT", "c");
  writeWholeFile(tmp.path() / "MESSAGES.DAT", "upper");
  EXPECT_EQ(caseTwinsIn(dos, dir), "");
  writeWholeFile(tmp.path() / "messages.dat", "lower");
  // Passed without the trailing separator this time; both forms must search the same directory.
  EXPECT_EQ(caseTwinsIn(dos, tmp.path().string()),
            "files MESSAGES.DAT and messages.dat differ only in case");
  EXPECT_EQ(caseTwinsIn(dos, dir + "missing/"), "");

  // Control bytes in a name do not reach the log as they are.
  testing::ScopedTempDir odd;
  writeWholeFile(odd.path() / "a\x1b[2J", "");
  writeWholeFile(odd.path() / "A\x1b[2J", "");
  // The order is not that of creation, as the lower-case file was written first.
  EXPECT_EQ(caseTwinsIn(dos, odd.path().string()), "files A?[2J and a?[2J differ only in case");
}

}  // namespace
}  // namespace qtoss
