// Where the built qtoss unpacks and packs: a fresh directory of its own inside
// WORKPATH, removed at the end of the run. Whatever WORKPATH is (the bases'
// directory, a link to QWKPATH, a directory the sysop keeps files in, a path
// longer than DOS allowed), nothing the run did not make is deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::PacketMessage;
using testing::readWholeFile;
using testing::writeWholeFile;

class WorkPathRun : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir;
  testing::ScopedTempDir scratch;  // staging for packets, and TMPDIR

  void SetUp() override {
    fs::create_directories(qwk());
    fs::create_directories(msgs());
    put("HUB.CNF", "1\r\n1 General\r\n");
  }

  fs::path qwk() const { return dir.path() / "qwk"; }
  fs::path msgs() const { return dir.path() / "msgs"; }
  void put(const std::string& name, std::string_view text) {
    writeWholeFile(dir.path() / name, text);
  }
  void configure(const std::string& workPath) {
    put("QTOSS.CFG",
        "NAME=Sysop\r\nQWKPATH=" + qwk().string() + "/\r\nWORKPATH=" + workPath + "\r\n");
    put("HUB.CFG", "1=J" + (msgs() / "GENERAL").string() + ",1\r\n");
  }

  // A ZIP packet in QWKPATH with one message per subject, in conference 1.
  void packet(const std::string& name, const std::vector<std::string>& subjects) {
    std::vector<PacketMessage> messages;
    for (const std::string& s : subjects) {
      PacketMessage m;
      m.subject = s;
      m.lines = {"Text of " + s};
      messages.push_back(m);
    }
    const fs::path staging = scratch.path() / ("staging-" + name);
    fs::create_directories(staging);
    testing::writePacketFiles(staging, testing::buildMessagesDat(messages), "");
    testing::zipPacket(qwk() / name, {staging / "MESSAGES.DAT"});
    fs::remove_all(staging);
  }

  testing::BinaryResult qtoss(const std::vector<std::string>& args = {"HUB", "/I"}) {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qtoss").string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.workDir = dir.path();
    run.unsetEnv = {"QTOSS", "RA"};
    run.env = {{"TMPDIR", scratch.path().string()}, {"PATH", "/nonexistent"}};  // ZIP built in
    return testing::runBinary(run);
  }

  std::vector<std::string> subjects() {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qbase").string(), "list", "J" + (msgs() / "GENERAL").string(),
                "--json"};
    const testing::BinaryResult r = testing::runBinary(run);
    std::vector<std::string> out;
    static const std::regex subject(R"re("subject":"([^"]*)")re");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), subject), end; it != end; ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }

  static std::vector<std::string> names(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(WorkPathRun, TheBasesDirectoryKeepsItsBases) {
  configure(msgs().string() + "/");
  packet("HUB.QWK", {"First"});
  testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  packet("HUB.QWK", {"Second"});
  r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects(), (std::vector<std::string>{"First", "Second"}));
  // The JAM files and nothing of the runs' own.
  const std::vector<std::string> want = {"GENERAL.jdt", "GENERAL.jdx", "GENERAL.jhr",
                                         "GENERAL.jlr"};
  EXPECT_EQ(names(msgs()), want);

  // An export packs there too and leaves the bases as they are.
  r = qtoss({"HUB"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(names(msgs()), want);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(WorkPathRun, ALinkToQwkPathLeavesAnotherHubsPacket) {
  fs::create_directory_symlink(qwk(), dir.path() / "work");
  configure(dir.file("work") + "/");
  packet("HUB.QWK", {"Ours"});
  packet("OTHER.QWK", {"Not tossed yet"});
  const std::string other = readWholeFile(qwk() / "OTHER.QWK");
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects(), std::vector<std::string>{"Ours"});
  EXPECT_EQ(names(qwk()), std::vector<std::string>{"OTHER.QWK"});
  EXPECT_EQ(readWholeFile(qwk() / "OTHER.QWK"), other);
}

TEST_F(WorkPathRun, FilesTheSysopLeftThereStay) {
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  writeWholeFile(work / "NOTES.TXT", "the sysop's notes");
  // A MESSAGES.DAT of another packet is neither deleted nor taken for this one's.
  const std::string stale = testing::buildMessagesDat({PacketMessage{}});
  writeWholeFile(work / "MESSAGES.DAT", stale);
  configure(work.string());  // without the trailing separator
  packet("HUB.QWK", {"Fresh"});
  testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects(), std::vector<std::string>{"Fresh"});
  EXPECT_EQ(names(work), (std::vector<std::string>{"MESSAGES.DAT", "NOTES.TXT"}));
  EXPECT_EQ(readWholeFile(work / "NOTES.TXT"), "the sysop's notes");
  EXPECT_EQ(readWholeFile(work / "MESSAGES.DAT"), stale);

  // A run that stops on a broken packet takes its own directory away as well.
  writeWholeFile(qwk() / "HUB.QWK", "PK\x03\x04 this is no zip archive at all");
  r = qtoss();
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(names(work), (std::vector<std::string>{"MESSAGES.DAT", "NOTES.TXT"}));
  EXPECT_EQ(names(qwk()), std::vector<std::string>{"HUB.QWK"});
}

TEST_F(WorkPathRun, ALongWorkPathIsUsedInFull) {
  // A parent whose path with its separator is 64 characters: a WORKPATH cut
  // to 64 would name the parent itself.
  const std::size_t room = 64 - dir.path().string().size() - 2;
  ASSERT_GT(room, 0u) << "the temporary directory's path is too long for this test";
  const fs::path parent = dir.path() / std::string(room, 'p');
  ASSERT_EQ(parent.string().size() + 1, 64u);
  fs::create_directories(parent);
  writeWholeFile(parent / "KEEP.TXT", "kept");
  const fs::path work = parent / "work-directory-beyond-the-old-limit" / "hub";
  configure(work.string() + "/");
  packet("HUB.QWK", {"Far away"});
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects(), std::vector<std::string>{"Far away"});
  EXPECT_EQ(readWholeFile(parent / "KEEP.TXT"), "kept");
  EXPECT_EQ(names(parent),
            (std::vector<std::string>{"KEEP.TXT", "work-directory-beyond-the-old-limit"}));
  ASSERT_TRUE(fs::is_directory(work));  // created as a missing WORKPATH is
  EXPECT_TRUE(fs::is_empty(work));
}

}  // namespace
}  // namespace qtoss
