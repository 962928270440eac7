/*
 * Tests the life of a run's work directory over MemoryDos: where it is made, that it is private
 * and separate from its neighbours, and what removal takes away or leaves. Files are planted
 * through the same MemoryDos before and after create, so each test can tell what the sysop had
 * from what the run added.
 */
#include "tosser/work_dir.h"

#include <gtest/gtest.h>

#include "platform/memory_dos.h"

namespace qtoss {
namespace {

// rfind with position 0 can match only at the start, so the rest of the string is not searched.
bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

TEST(WorkDirectory, EachRunGetsAFreshDirectoryInsideWorkPath) {
  MemoryDos dos;
  dos.putFile("C:\\HOLD\\NOTES.TXT", "the sysop's");
  dos.putFile("C:\\HOLD\\MESSAGES.DAT", "another packet's");
  std::string problem;
  // Both are alive at once in the same parent, as with two runs side by side. One gets WORKPATH
  // with its trailing separator and the other without.
  WorkDirectory a(dos), b(dos);
  ASSERT_EQ(a.create("C:\\HOLD\\", problem), DosCode::Ok) << problem;
  ASSERT_EQ(b.create("C:\\HOLD", problem), DosCode::Ok) << problem;
  EXPECT_NE(a.path(), b.path());
  for (const WorkDirectory* w : {&a, &b}) {
    SCOPED_TRACE(w->path());
    EXPECT_TRUE(startsWith(w->path(), "C:\\HOLD\\qtoss-"));
    EXPECT_EQ(w->path().back(), '\\');
    EXPECT_TRUE(dos.list(w->path()).empty());
    EXPECT_TRUE(dos.isPrivateDir(w->path()));  // unpacked mail is this user's alone
  }
  EXPECT_FALSE(dos.isPrivateDir("C:\\HOLD"));  // WORKPATH itself is left as it is

  dos.putFile(a.path() + "MESSAGES.DAT", "unpacked");
  dos.putFile(a.path() + "CONTROL.DAT", "unpacked");
  // A hidden file must go too; if removal skipped it, the directory would not be empty and would
  // stay.
  dos.setAttributes(a.path() + "CONTROL.DAT", attr::hidden | attr::archive);
  const std::string dirA = a.path();
  EXPECT_EQ(a.remove(), "");
  EXPECT_EQ(a.path(), "");
  // The path ends in a separator, which is cut off to ask for the directory by its bare name.
  EXPECT_FALSE(dos.exists(dirA.substr(0, dirA.size() - 1)));
  // What was there before, and the other run's directory, stay.
  EXPECT_EQ(dos.fileText("C:\\HOLD\\NOTES.TXT"), "the sysop's");
  EXPECT_EQ(dos.fileText("C:\\HOLD\\MESSAGES.DAT"), "another packet's");
  EXPECT_TRUE(dos.isDirectory(b.path()));
  // path() is empty by now, so the second call has nothing to remove and reports nothing.
  EXPECT_EQ(a.remove(), "");  // once only
}

TEST(WorkDirectory, WhereTheDirectoryIsMade) {
  struct Case {
    const char* name;
    std::string_view workPath;
    std::vector<std::pair<std::string_view, std::string_view>> env;
    std::string_view parent;  // empty: refused
  } cases[] = {
      {"missing WORKPATH made level by level", "/srv/bbs/work/hub/", {}, "/srv/bbs/work/hub/"},
      {"TMPDIR first", "", {{"TMPDIR", "/scratch"}, {"TMP", "/tmp"}}, "/scratch/"},
      {"then TMP", "", {{"TMP", "C:\\TEMP"}, {"TEMP", "/scratch"}}, "C:\\TEMP\\"},
      {"then TEMP", "", {{"TEMP", "/scratch/"}}, "/scratch/"},
      {"else /tmp", "", {}, "/tmp/"},
      {"a missing temporary directory is not made", "", {{"TMPDIR", "/nowhere"}}, ""},
      {"a file in the place of WORKPATH", "/scratch/FILE", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new MemoryDos for each case keeps variables and directories of one case from deciding the
    // next.
    MemoryDos dos;
    (void)dos.makeDir("/tmp");
    (void)dos.makeDir("/scratch");
    (void)dos.makeDir("C:\\TEMP");
    dos.putFile("/scratch/FILE", "a file");
    for (auto [name, value] : c.env) dos.setEnv(name, value);
    WorkDirectory w(dos);
    std::string problem;
    const DosCode rc = w.create(c.workPath, problem);
    if (c.parent.empty()) {
      EXPECT_NE(rc, DosCode::Ok);
      EXPECT_EQ(w.path(), "");
      // The message must name the place that was refused: WORKPATH when it is set, otherwise the
      // directory from TMPDIR.
      EXPECT_NE(problem.find(c.workPath.empty() ? "/nowhere" : c.workPath), std::string::npos)
          << problem;
      EXPECT_EQ(dos.fileText("/scratch/FILE"), "a file");
      // A temporary directory that is missing must not be created, unlike a missing WORKPATH.
      EXPECT_FALSE(dos.exists("/nowhere"));
    } else {
      ASSERT_EQ(rc, DosCode::Ok) << problem;
      EXPECT_TRUE(startsWith(w.path(), std::string(c.parent) + "qtoss-")) << w.path();
      EXPECT_TRUE(dos.isDirectory(w.path()));
    }
  }
}

TEST(WorkDirectory, WhatCannotBeRemovedIsLeftAndNamed) {
  MemoryDos dos;
  (void)dos.makeDir("/work");
  std::string problem;
  WorkDirectory w(dos);
  ASSERT_EQ(w.create("/work/", problem), DosCode::Ok) << problem;
  const std::string dir = w.path();
  dos.putFile(dir + "MESSAGES.DAT", "unpacked");
  (void)dos.makeDir(dir + "SUBDIR");  // an archiver that kept a member's folder
  // The file inside SUBDIR keeps that directory from being removed, and so the work directory as
  // well.
  dos.putFile(dir + "SUBDIR\\DEEP.TXT", "inside");
  const std::string left = w.remove();
  EXPECT_NE(left.find(dir), std::string::npos) << left;
  EXPECT_NE(left.find("SUBDIR"), std::string::npos) << left;
  // One entry that cannot go does not stop the removal of the others.
  EXPECT_FALSE(dos.exists(dir + "MESSAGES.DAT"));
  EXPECT_EQ(dos.fileText(dir + "SUBDIR\\DEEP.TXT"), "inside");
}

TEST(WorkDirectory, ADirectoryStillThereGoesWithTheObject) {
  MemoryDos dos;
  (void)dos.makeDir("/work");
  std::string dir;
  {
    WorkDirectory w(dos);
    std::string problem;
    ASSERT_EQ(w.create("/work", problem), DosCode::Ok) << problem;
    dir = w.path();
    dos.putFile(dir + "HUB.MSG", "half written");
  }
  // No remove() was called, so the destructor alone has cleared the directory and the file in it.
  EXPECT_FALSE(dos.exists(dir + "HUB.MSG"));
  EXPECT_TRUE(dos.list("/work").empty());
}

}  // namespace
}  // namespace qtoss
