// The built-in PKZIP and PKUNZIP against Info-ZIP's zip and unzip.
#include "runner/builtin_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include "runner/runner_fixture.h"

namespace qtoss::zip {
namespace {

using qtoss::testing::readWholeFile;
using qtoss::testing::writeWholeFile;
namespace fs = std::filesystem;

class BuiltinZipTest : public qtoss::testing::RunnerFixture {
 protected:
  // Runs a real program (absolute path) in the temporary directory.
  qtoss::testing::BinaryResult tool(std::vector<std::string> args) {
    qtoss::testing::BinaryRun r;
    r.args = std::move(args);
    r.workDir = tmp_.path();
    return qtoss::testing::runBinary(r);
  }
  void infoZip(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/zip");
    auto r = tool(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  int pkunzip(std::vector<std::string> args) {
    return runBuiltinZip(dos_, ZipTool::Pkunzip, args);
  }
  int pkzip(std::vector<std::string> args) { return runBuiltinZip(dos_, ZipTool::Pkzip, args); }
  std::string path(const std::string& rel) { return tmp_.file(rel); }
  std::vector<std::string> namesIn(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_.path() / rel)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // An archive written entry by entry with libarchive, for names and kinds
  // that the zip program will not store.
  void craft(const std::string& rel, const std::vector<std::pair<std::string, int>>& entries) {
    archive* w = archive_write_new();
    archive_write_set_format_zip(w);
    ASSERT_EQ(archive_write_open_filename(w, path(rel).c_str()), ARCHIVE_OK);
    for (const auto& [name, type] : entries) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, name.c_str());
      archive_entry_set_filetype(e, static_cast<unsigned>(type));
      archive_entry_set_perm(e, 0644);
      if (type == AE_IFLNK) archive_entry_set_symlink(e, "/etc/passwd");
      archive_entry_set_size(e, type == AE_IFREG ? 4 : 0);
      archive_write_header(w, e);
      if (type == AE_IFREG) archive_write_data(w, "evil", 4);
      archive_entry_free(e);
    }
    archive_write_close(w);
    archive_write_free(w);
  }
};

TEST_F(BuiltinZipTest, ExtractsInfoZipArchivesStoredAndDeflated) {
  dir("src/sub");
  writeWholeFile(path("src/MESSAGES.DAT"), std::string(5000, 'm'));
  writeWholeFile(path("src/sub/CONTROL.DAT"), "control\r\n");
  infoZip({"-q", "-0", "-r", "stored.zip", "src"});
  infoZip({"-q", "-9", "-r", "deflated.zip", "src"});
  for (const char* name : {"stored.zip", "deflated.zip"}) {
    SCOPED_TRACE(name);
    fs::remove_all(tmp_.path() / "out");
    dir("out");
    ASSERT_EQ(pkunzip({"-e", "-o", path(name), path("out") + "/"}), exitOk);
    // Directory parts are dropped: every file lands in the target itself.
    EXPECT_EQ(namesIn("out"), (std::vector<std::string>{"CONTROL.DAT", "MESSAGES.DAT"}));
    EXPECT_EQ(readWholeFile(path("out/MESSAGES.DAT")), std::string(5000, 'm'));
    EXPECT_EQ(readWholeFile(path("out/CONTROL.DAT")), "control\r\n");
  }
}

TEST_F(BuiltinZipTest, OverwriteOnlyWithO_AndMemberPatterns) {
  writeWholeFile(path("A.Q01"), "packet");
  writeWholeFile(path("KEY_ID"), "key");
  infoZip({"-q", "enc.zip", "A.Q01", "KEY_ID"});
  dir("out");
  writeWholeFile(path("out/A.Q01"), "old");
  ASSERT_EQ(pkunzip({"-e", path("enc.zip"), path("out/"), "*.Q*"}), exitOk);
  EXPECT_EQ(readWholeFile(path("out/A.Q01")), "old");
  EXPECT_EQ(namesIn("out"), (std::vector<std::string>{"A.Q01"}));
  ASSERT_EQ(pkunzip({"-o", path("enc.zip"), path("out/"), "*.Q*"}), exitOk);
  EXPECT_EQ(readWholeFile(path("out/A.Q01")), "packet");
  EXPECT_EQ(pkunzip({"-o", path("enc.zip"), path("out/"), "fwkedkey.id"}), exitNothingFound);
  EXPECT_EQ(pkunzip({"-o", path("missing.zip"), path("out/")}), exitNoArchive);
  EXPECT_EQ(pkunzip({"-d", path("enc.zip"), path("out/")}), exitBadArguments);
}

TEST_F(BuiltinZipTest, PasswordProtectedArchivesOfZipDashP) {
  writeWholeFile(path("HUB.Q01"), std::string(3000, 'q'));
  infoZip({"-q", "-P", "s3cret word", "hub.qe1", "HUB.Q01"});
  dir("out");
  EXPECT_EQ(pkunzip({"-o", "-swrong", path("hub.qe1"), path("out/")}), exitBadPassword);
  EXPECT_EQ(pkunzip({"-o", path("hub.qe1"), path("out/")}), exitBadPassword);
  EXPECT_TRUE(namesIn("out").empty());
  ASSERT_EQ(pkunzip({"-o", "-s\"s3cret word\"", path("hub.qe1"), path("out/")}), exitOk);
  EXPECT_EQ(readWholeFile(path("out/HUB.Q01")), std::string(3000, 'q'));
}

TEST_F(BuiltinZipTest, RefusesUnsafeEntriesWithoutWritingAnything) {
  dir("box/out");
  craft("dotdot.zip", {{"GOOD.TXT", AE_IFREG}, {"../x", AE_IFREG}});
  craft("dotdot2.zip", {{"a\\..\\..\\x", AE_IFREG}});
  craft("abs.zip", {{"GOOD.TXT", AE_IFREG}, {"/abs", AE_IFREG}});
  // A symbolic link as Info-ZIP stores it with -y.
  fs::create_symlink("/etc/passwd", tmp_.path() / "link");
  writeWholeFile(path("GOOD.TXT"), "good");
  infoZip({"-q", "-y", "link.zip", "GOOD.TXT", "link"});
  for (const char* name : {"dotdot.zip", "dotdot2.zip", "abs.zip", "link.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pkunzip({"-e", "-o", path(name), path("box/out/")}), exitUnsafeEntry);
    EXPECT_TRUE(namesIn("box/out").empty());
    EXPECT_EQ(namesIn("box"), (std::vector<std::string>{"out"}));
  }
  EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(BuiltinZipTest, PackedArchivesPassUnzipAndKeepOtherMembers) {
  writeWholeFile(path("OLD.TXT"), "old member");
  writeWholeFile(path("HUB.MSG"), "first");
  infoZip({"-q", "HUB.REP", "OLD.TXT", "HUB.MSG"});
  dir("HOLD");
  writeWholeFile(path("HOLD/HUB.MSG"), std::string(20000, 'r'));
  writeWholeFile(path("HOLD/EXTRA.MSG"), "extra");
  ASSERT_EQ(pkzip({"-a", path("HUB.REP"), path("HOLD/*.MSG")}), exitOk);

  auto test = tool({"/usr/bin/unzip", "-t", path("HUB.REP")});
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  auto list = tool({"/usr/bin/unzip", "-Z1", path("HUB.REP")});
  EXPECT_EQ(list.out, "OLD.TXT\nEXTRA.MSG\nHUB.MSG\n");
  EXPECT_EQ(tool({"/usr/bin/unzip", "-p", path("HUB.REP"), "HUB.MSG"}).out, std::string(20000, 'r'));
  EXPECT_EQ(tool({"/usr/bin/unzip", "-p", path("HUB.REP"), "OLD.TXT"}).out, "old member");
  // No temporary file is left beside the archive.
  EXPECT_EQ(namesIn(""), (std::vector<std::string>{"HOLD", "HUB.MSG", "HUB.REP", "OLD.TXT"}));
}

TEST_F(BuiltinZipTest, FailedPackLeavesTheOldArchiveWhole) {
  writeWholeFile(path("HUB.REP"), "PK not really an archive");
  writeWholeFile(path("HUB.MSG"), "reply");
  EXPECT_EQ(pkzip({"-a", path("HUB.REP"), path("HUB.MSG")}), exitBadArchive);
  EXPECT_EQ(readWholeFile(path("HUB.REP")), "PK not really an archive");
  EXPECT_EQ(pkzip({"-a", path("HUB.REP"), path("NONE.MSG")}), exitNothingFound);
  EXPECT_EQ(namesIn(""), (std::vector<std::string>{"HUB.MSG", "HUB.REP"}));
}

TEST_F(BuiltinZipTest, EncryptedPackingReadByUnzip) {
  writeWholeFile(path("HUB.MSG"), std::string(1000, 'e'));
  ASSERT_EQ(pkzip({"-a", "-spass", path("NEW.REP"), path("HUB.MSG")}), exitOk);
  EXPECT_EQ(tool({"/usr/bin/unzip", "-P", "pass", "-p", path("NEW.REP")}).out,
            std::string(1000, 'e'));
  EXPECT_NE(tool({"/usr/bin/unzip", "-P", "nope", "-t", path("NEW.REP")}).exitCode, 0);
  dir("out");
  EXPECT_EQ(pkunzip({"-o", "-spass", path("NEW.REP"), path("out/")}), exitOk);
  EXPECT_EQ(readWholeFile(path("out/HUB.MSG")), std::string(1000, 'e'));
}

TEST(BuiltinZipNames, ToolsByFileName) {
  EXPECT_EQ(builtinZipTool("PKZIP"), ZipTool::Pkzip);
  EXPECT_EQ(builtinZipTool("pkunzip"), ZipTool::Pkunzip);
  EXPECT_EQ(builtinZipTool("C:\\PKWARE\\PKUnzip.EXE"), ZipTool::Pkunzip);
  EXPECT_EQ(builtinZipTool("PKZIPX"), std::nullopt);
  EXPECT_EQ(builtinZipTool("zip"), std::nullopt);
  EXPECT_TRUE(matchesWildcard("*.Q*", "hub.q01"));
  EXPECT_TRUE(matchesWildcard("*", "KEY.ID"));
  EXPECT_FALSE(matchesWildcard("key_id", "key.id"));
}

}  // namespace
}  // namespace qtoss::zip
