#include "tosser/work_dir.h"

#include <gtest/gtest.h>

#include "platform/memory_dos.h"

namespace qtoss {
namespace {

TEST(SameDirectory, SeparatorsCaseAndDotsDoNotHideADirectory) {
  MemoryDos dos;
  (void)dos.makeDir("C:\\BBS");
  (void)dos.makeDir("C:\\BBS\\QWK");
  ASSERT_EQ(dos.setCurrentDir("C:\\BBS"), DosCode::Ok);
  struct Case {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"C:\\BBS\\QWK\\", "/bbs/qwk", true},
      {"QWK\\", "C:\\BBS\\QWK", true},
      {"", "C:\\BBS\\", true},
      {".\\", "", true},
      {"C:\\BBS\\QWK\\..\\", "", true},
      {"C:\\BBS\\QWK\\.", "c:\\bbs\\qwk\\", true},
      {"C:\\BBS\\QWK2\\", "C:\\BBS\\QWK\\", false},
      {"C:\\", "C:\\BBS\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + std::string(c.b));
    EXPECT_EQ(sameDirectory(dos, c.a, c.b), c.same);
  }
}

TEST(WorkDirectory, OwnDirectoriesAreFreshAndRemoved) {
  MemoryDos dos;
  (void)dos.makeDir("/scratch");
  dos.setEnv("TMPDIR", "/scratch");
  TosserSettings settings;
  std::string problem;
  WorkDirectory a(dos), b(dos);
  ASSERT_EQ(a.prepare(settings, problem), DosCode::Ok);
  ASSERT_EQ(b.prepare(settings, problem), DosCode::Ok);
  EXPECT_NE(a.path(), b.path());
  EXPECT_TRUE(a.ownDirectory());
  dos.putFile(a.path() + "X.DAT", "x");
  a.release();
  EXPECT_EQ(dos.list("/scratch").size(), 1u);

  dos.setEnv("TMPDIR", "/missing/dir");
  WorkDirectory c(dos);
  EXPECT_NE(c.prepare(settings, problem), DosCode::Ok);
  EXPECT_NE(problem.find("/missing/dir"), std::string::npos);
}

TEST(WorkDirectory, ConfiguredFileInsteadOfDirectoryIsRefused) {
  MemoryDos dos;
  dos.putFile("C:\\HOLD", "a file");
  TosserSettings settings;
  settings.workPath = "C:\\HOLD\\";
  std::string problem;
  WorkDirectory w(dos);
  EXPECT_NE(w.prepare(settings, problem), DosCode::Ok);
  EXPECT_EQ(dos.fileText("C:\\HOLD"), "a file");
}

}  // namespace
}  // namespace qtoss
