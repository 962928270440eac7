// Encrypted packets through the whole pipeline over MemoryDos: the outer
// archives are made by Info-ZIP's zip -P, the packets inside them (and the
// plain ones) use the fake archiver of the pipeline site.
#include "tosser/decrypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/handle.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "tosser/pipeline_test_site.h"

namespace qtoss {
namespace {

using testing::fakeArchive;
using testing::Members;

TEST(CodeKeyNumber, NumbersAfterTheFirstCharacterUpToTheDot) {
  struct Case {
    const char* line;
    bool needsDot;
    std::optional<std::int32_t> number;
  };
  const Case cases[] = {
      {"#12.secret", true, 12},
      {"#  12  .secret", true, 12},  // blanks around the number
      {"K12", false, 12},            // an identification line needs no dot
      {"K 12 .", false, 12},
      {"K12", true, std::nullopt},   // a key line does
      {"12.x", true, 2},             // the first character is never part of it
      {"#.x", true, std::nullopt},
      {"#1a.x", true, std::nullopt},
      {"", false, std::nullopt},
      {"#-3.x", true, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(codeKeyNumber(c.line, c.needsDot), c.number);
  }
}

class DecryptTest : public ::testing::Test {
 protected:
  DecryptTest() {
    site.dos.putFile("C:\\BBS\\HUB.CFG", site.dos.fileText("C:\\BBS\\HUB.CFG") +
                                             "ENCRYPT=YES,C:\\ENC\\,*.*\r\n");
    (void)site.dos.makeDir("C:\\ENC");
  }

  // A fake-archive packet of one conference-1 message with this subject.
  static std::string packet(const std::string& subject) {
    testing::PacketMessage m = testing::packetMessage(1, subject, {"text of " + subject});
    return fakeArchive({{"MESSAGES.DAT", testing::buildMessagesDat({m})}});
  }

  // An archive made by Info-ZIP: the encrypted members with password, then
  // the plain ones (the key identification file) added without.
  std::string zipArchive(const Members& encrypted, const std::string& password,
                         const Members& plain = {}) {
    testing::ScopedTempDir tmp;
    auto zip = [&tmp](const Members& members, std::vector<std::string> args) {
      for (const auto& [name, bytes] : members) {
        testing::writeWholeFile(tmp.path() / name, bytes);
        args.push_back(name);
      }
      testing::BinaryRun run;
      run.args = std::move(args);
      run.workDir = tmp.path();
      const testing::BinaryResult r = testing::runBinary(run);
      EXPECT_EQ(r.exitCode, 0) << r.err;
    };
    if (!encrypted.empty()) zip(encrypted, {"/usr/bin/zip", "-q", "-P", password, "out.zip"});
    if (!plain.empty()) zip(plain, {"/usr/bin/zip", "-q", "out.zip"});
    return testing::readWholeFile(tmp.path() / "out.zip");
  }

  std::vector<std::string> subjectsIn(const std::string& baseId) {
    std::vector<std::string> out;
    SharedFiles files(site.dos);
    MsgBaseHandle h(files);
    if (!h.openOrCreate(baseId)) return out;
    for (h->seekFirst(1); h->seekFound(); h->seekNext()) {
      h->readHeader();
      out.push_back(h->getSubject());
    }
    return out;
  }

  // The log's texts that begin with one of the prefixes, in order.
  std::vector<std::string> logWith(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    const std::string log = site.log();
    for (std::size_t at = 0, nl; (nl = log.find("\r\n", at)) != std::string::npos; at = nl + 2) {
      const std::string text = log.substr(at, nl - at).substr(std::min<std::size_t>(15, nl - at));
      for (const std::string& p : prefixes) {
        if (text.starts_with(p)) out.push_back(text);
      }
    }
    return out;
  }

  // The run as the program ends it: a stop gives its exit code.
  int runProgram() {
    TossingPipeline pipeline(site.dos, site.fake);
    std::ostringstream out, err;
    return qtossProgram({"HUB", "/I"}, site.dos, pipeline, nullptr, out, err);
  }

  testing::PipelineSite site;
};

TEST_F(DecryptTest, PlainPacketsFirstThenEachEncryptedOneWithItsOwnImport) {
  site.dos.putFile("C:\\QWK\\HUB.QWK", packet("plain"));
  // The key of each file is the first CODEKEYS.LST line that names its number.
  site.dos.putFile("C:\\BBS\\CODEKEYS.LST",
                   "#1.one\r\n#3 . three key\r\n#7.seven\r\n#7.not this one\r\n");
  site.dos.putFile("C:\\ENC\\A.ZIP", zipArchive({{"HUB.Q01", packet("first")}}, "#7.seven",
                                                {{"key_id", "K 7 .\r\n"}}));
  // Its packet takes the name of the one the file before held, tossed by then.
  site.dos.putFile("C:\\ENC\\B.ZIP", zipArchive({{"HUB.Q01", packet("second")}},
                                                "#3 . three key", {{"fwkedkey.id", "X3\r\n"}}));

  EXPECT_EQ(site.run({"HUB", "/I"}), 0) << site.log();
  EXPECT_EQ(subjectsIn(site.general), (std::vector<std::string>{"plain", "first", "second"}));
  EXPECT_EQ(logWith({"Processing HUB.", "Decrypting", "Opened"}),
            (std::vector<std::string>{"Processing HUB.QWK", "Decrypting C:\\ENC\\A.ZIP",
                                      "Opened C:\\ENC\\A.ZIP: HUB.Q01", "Processing HUB.Q01",
                                      "Decrypting C:\\ENC\\B.ZIP",
                                      "Opened C:\\ENC\\B.ZIP: HUB.Q01", "Processing HUB.Q01"}));
  EXPECT_TRUE(site.dos.list("C:\\ENC").empty());
  EXPECT_TRUE(site.dos.list("C:\\QWK").empty());
  for (const char* secret : {"seven", "three"}) {
    EXPECT_EQ(site.log().find(secret), std::string::npos) << site.log();
  }
}

// A file that cannot be opened stays where it is; the plain packets are
// tossed (and deleted) all the same, and the run ends with exit code 1.
TEST_F(DecryptTest, AWrongOrMissingKeyKeepsTheFileAndExitsOne) {
  struct Case {
    const char* name;
    const char* codeKeys;
    const char* keyLine;
    const char* logLine;
  };
  const Case cases[] = {
      // (The cipher's check byte lets one wrong password in 256 through,
      // which then fails as damaged data: the reason after the name varies.)
      {"wrong password", "#5.not it\r\n", "#5\r\n", "Invalid code key in C:\\ENC\\A.ZIP: "},
      {"not in the list", "#4.four\r\n#6.six\r\n", "#5\r\n",
       "No valid key found for file! C:\\ENC\\A.ZIP: key 5 is not in CODEKEYS.LST"},
      {"no number", "#5.five\r\n", "#five\r\n",
       "No valid key found for file! C:\\ENC\\A.ZIP: its key identification file names no "
       "key number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)site.dos.remove("C:\\BBS\\QTOSS.LOG");
    site.dos.putFile("C:\\QWK\\HUB.QWK", packet(std::string("plain, ") + c.name));
    site.dos.putFile("C:\\BBS\\CODEKEYS.LST", c.codeKeys);
    const std::string archive =
        zipArchive({{"HUB.Q01", packet("secret")}}, "#5.five", {{"key_id", c.keyLine}});
    site.dos.putFile("C:\\ENC\\A.ZIP", archive);

    EXPECT_EQ(site.run({"HUB", "/I"}), 1);
    EXPECT_EQ(logWith({c.logLine}).size(), 1u) << site.log();
    EXPECT_EQ(site.dos.fileText("C:\\ENC\\A.ZIP"), archive);
    EXPECT_TRUE(site.dos.list("C:\\QWK").empty());  // the plain one tossed, nothing unpacked
    EXPECT_EQ(site.log().find("five"), std::string::npos) << site.log();
  }
  EXPECT_EQ(subjectsIn(site.general),
            (std::vector<std::string>{"plain, wrong password", "plain, not in the list",
                                      "plain, no number"}));
}

TEST_F(DecryptTest, AMissingKeyListOrIdentificationFileStopsWithFileNotFound) {
  site.dos.putFile("C:\\ENC\\A.ZIP",
                   zipArchive({{"HUB.Q01", packet("secret")}}, "#5.five", {{"README", "hi"}}));
  EXPECT_EQ(runProgram(), 2);
  EXPECT_EQ(logWith({"Run stopped: CODEKEYS.LST not found in C:\\BBS"}).size(), 1u) << site.log();

  site.dos.putFile("C:\\BBS\\CODEKEYS.LST", "#5.five\r\n");
  EXPECT_EQ(runProgram(), 2);
  EXPECT_EQ(logWith({"Run stopped: C:\\ENC\\A.ZIP: no key identification file (key_id or "
                     "fwkedkey.id) in it"})
                .size(),
            1u)
      << site.log();
  EXPECT_TRUE(site.dos.exists("C:\\ENC\\A.ZIP"));
}

// Nothing the file holds is lost: it stays unless its packets are all in
// QWKPATH, and a packet of QWKPATH that was not tossed is never replaced.
TEST_F(DecryptTest, AFileWhosePacketsCannotLandStays) {
  site.dos.putFile("C:\\BBS\\CODEKEYS.LST", "#5.five\r\n");
  const std::string noPacket =
      zipArchive({{"OTHER.QWK", packet("other")}}, "#5.five", {{"key_id", "#5"}});
  site.dos.putFile("C:\\ENC\\A.ZIP", noPacket);
  // A plain packet that is refused (nothing in it to toss) stays in QWKPATH.
  const std::string refused = fakeArchive({{"README", "no mail"}});
  site.dos.putFile("C:\\QWK\\HUB.Q01", refused);
  const std::string sameName =
      zipArchive({{"HUB.Q01", packet("secret")}}, "#5.five", {{"key_id", "#5"}});
  site.dos.putFile("C:\\ENC\\B.ZIP", sameName);

  EXPECT_EQ(site.run({"HUB", "/I"}), 100);
  EXPECT_EQ(logWith({"Kept C:\\ENC\\"}),
            (std::vector<std::string>{
                "Kept C:\\ENC\\A.ZIP: it holds no packet HUB.Q*",
                "Kept C:\\ENC\\B.ZIP: its packet HUB.Q01 would take the place of C:\\QWK\\HUB.Q01, "
                "which is not tossed"}));
  EXPECT_EQ(site.dos.fileText("C:\\ENC\\A.ZIP"), noPacket);
  EXPECT_EQ(site.dos.fileText("C:\\ENC\\B.ZIP"), sameName);
  EXPECT_EQ(site.dos.fileText("C:\\QWK\\HUB.Q01"), refused);
  EXPECT_EQ(site.dos.list("C:\\QWK"), std::vector<std::string>{"HUB.Q01"});
}

TEST_F(DecryptTest, CheckLooksForTheKeyListAndTheDirectory) {
  EXPECT_EQ(site.run({"--check", "HUB"}), checkFailedExitCode);
  EXPECT_NE(site.out.str().find("PROBLEM CODEKEYS.LST not found in C:\\BBS; an encrypted packet "
                                "stops the run\n"),
            std::string::npos)
      << site.out.str();
  EXPECT_NE(site.out.str().find("ok      ENCRYPT directory C:\\ENC\\ exists\n"),
            std::string::npos);
  site.dos.putFile("C:\\BBS\\CODEKEYS.LST", "#1.x\r\n");
  site.out.str("");
  EXPECT_EQ(site.run({"--check", "HUB"}), 0) << site.out.str();
  EXPECT_NE(site.out.str().find("ok      CODEKEYS.LST can be read\n"), std::string::npos);
}

}  // namespace
}  // namespace qtoss
