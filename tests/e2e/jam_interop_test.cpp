// JAM bases against jamnntpd, an NNTP server with a JAM library of its own:
// what qbase posts is served back whole, and what is posted through the
// server is listed and shown by qbase. The server listens on every
// interface, so starting it moves the test into a private network namespace
// with only the loopback device up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/jamnntpd.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

using testing::binaryPath;
using testing::BinaryResult;
using testing::runQbase;
using testing::BinaryRun;
using testing::NntpArticle;
using testing::ScopedTempDir;

// Two tests send messages in opposite directions between qbase, run as a child process, and a
// running news server that works on the same base files. In both, qbase creates the base first,
// then startServer() offers it as the group TEST.AREA and the NNTP client talks to it. Texts are
// longer than 8192 characters in both directions, and each line carries its number, so a lost or
// swapped line shows.
class JamInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::jamnntpdInstalled())
      GTEST_SKIP() << "jamnntpd is not installed (apt-get install jamnntpd:i386)";
    base_ = dir_.file("general");
    baseId_ = "J" + base_;
  }

  void startServer() {
    // start() returns an empty string on success and otherwise the reason, which the assertion
    // then prints.
    const std::string why = server_.start({{"TEST.AREA", base_}});
    ASSERT_EQ(why, "");
  }


  // Members are built in the order written and destroyed in reverse: the server needs the
  // directory's path, the client reference needs the server, and the server goes before its
  // directory is removed.
  ScopedTempDir dir_;
  std::string base_, baseId_;
  testing::JamnntpdServer server_{dir_.path() / "nntp"};
  testing::NntpClient& nntp_ = server_.client();
};

// One message as handed to qbase: flags go to the command line unchanged, while kludges and then
// lines go to its standard input.
struct Posted {
  std::string from, to, subject;
  std::vector<std::string> flags;
  std::vector<std::string> lines;  // body lines
  std::vector<std::string> kludges;
};

std::vector<Posted> samples() {
  std::vector<Posted> v;
  v.push_back({"Sysop", "All", "A first message", {}, {"Hello there.", "", "Second paragraph."}, {}});
  std::vector<std::string> longText;
  // Stops at 350 lines, since 350 * 60 = 21000. The lines are 50 to 52 characters long, so the
  // text comes to about 18000 characters.
  for (int i = 0; longText.size() * 60 < 21000; ++i)
    longText.push_back("Line " + std::to_string(i) + " of a long text that goes on past 8192 chars");
  v.push_back({"Long Writer", "Reader", "Long text", {"--echo"}, longText,
               {"\x01MSGID: 1:1/1 12345678", "\x01PID: qbase", "\x01TZUTC: 0100"}});
  // Names of 65 characters and a subject of 100, to see that nothing is cut at the limits.
  v.push_back({std::string(65, 'F'), std::string(65, 'T'), std::string(100, 'S'),
               {"--private", "--received"}, {"At the limits."}, {}});
  return v;
}

TEST_F(JamInteropTest, PostedByQbaseServedByJamnntpd) {
  const auto posts = samples();
  for (std::size_t i = 0; i < posts.size(); ++i) {
    const Posted& p = posts[i];
    // Every post passes --create, yet the numbers must come out as 1, 2 and 3, so the option
    // leaves an existing base and its messages in place.
    std::vector<std::string> args = {"post", baseId_,     "--from",  p.from,    "--to",
                                     p.to,   "--subject", p.subject, "--create"};
    args.insert(args.end(), p.flags.begin(), p.flags.end());
    std::string input;
    for (const auto& k : p.kludges) input += k + "\n";
    for (const auto& l : p.lines) input += l + "\n";
    BinaryResult r = runQbase(args, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(i + 1) + "\n");  // the new message's number
  }
  ASSERT_EQ(runQbase({"check", baseId_}).exitCode, 0);
  EXPECT_NE(runQbase({"show", baseId_, "3"}).out.find("Subject:    " + posts[2].subject + "\n"),
            std::string::npos);
  startServer();
  const std::string group = nntp_.group("TEST.AREA");
  ASSERT_EQ(group.substr(0, 3), "211") << group;
  // The count follows the status code in the reply; the space after the 3 rules out a number such
  // as 30.
  EXPECT_EQ(group.substr(4, 2), "3 ") << group;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    SCOPED_TRACE(i + 1);
    NntpArticle a;
    const std::string reply = nntp_.article(static_cast<int>(i + 1), &a);
    ASSERT_EQ(reply.substr(0, 3), "220") << reply;
    // jamnntpd shows at most 99 characters of a subject (its own buffer);
    // the base holds all 100, as qbase check and show confirm.
    EXPECT_EQ(a.headers["Subject"], posts[i].subject.substr(0, 99));
    // The name may come in quotes or plain with a space after it. Searching backwards from
    // position 0 matches only at the start of the header.
    EXPECT_EQ(a.headers["From"].rfind("\"" + posts[i].from + "\"", 0) == 0 ||
                  a.headers["From"].rfind(posts[i].from + " ", 0) == 0,
              true)
        << a.headers["From"];
    const std::string& attrs = a.headers["X-JAM-Attributes"];
    // Two flags mark the third sample, as the others have none and one; a new sample with two
    // flags would be expected to be private and read as well.
    const bool priv = posts[i].flags.size() == 2;  // the third: --private --received
    EXPECT_EQ(attrs.find("Private") != std::string::npos, priv) << attrs;
    EXPECT_EQ(attrs.find("Read") != std::string::npos, priv) << attrs;
    EXPECT_NE(attrs.find(i == 1 ? "TypeEcho" : "TypeLocal"), std::string::npos) << attrs;
    // Checked first because the loop indexes a.body by the posted lines. Further lines at the end
    // are accepted.
    ASSERT_GE(a.body.size(), posts[i].lines.size());
    for (std::size_t l = 0; l < posts[i].lines.size(); ++l)
      ASSERT_EQ(a.body[l], posts[i].lines[l]) << "line " << l;
  }
}

TEST_F(JamInteropTest, PostedThroughJamnntpdReadByQbase) {
  // jamnntpd needs the base to exist: an empty one from our side.
  ASSERT_EQ(runQbase({"post", baseId_, "--from", "Seed", "--to", "All", "--subject", "seed",
                   "--create"},
                  "x\n")
                .exitCode,
            0);
  startServer();
  std::vector<std::string> body;
  // Ends at 240 lines, since 240 * 50 = 12000, which makes about 9500 characters of text.
  for (int i = 0; body.size() * 50 < 12000; ++i)
    body.push_back("Posted line " + std::to_string(i) + " through the news server.");
  body.push_back("Last line, with 8-bit text: \x84\x94\x81.");
  const std::string posted = nntp_.post(
      {"From: Joe Newsreader <joe@example.org>", "Newsgroups: TEST.AREA",
       "Subject: Through the server", "MIME-Version: 1.0",
       "Content-Type: text/plain; charset=ibm437", "Content-Transfer-Encoding: 8bit"},
      body);
  // 240 is the NNTP reply for an article that was accepted.
  ASSERT_EQ(posted.substr(0, 3), "240") << posted;
  ASSERT_TRUE(nntp_.quit());

  BinaryResult list = runQbase({"list", baseId_, "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The seed message is number 1, so the posted one must be number 2.
  EXPECT_NE(list.out.find("\"number\":2,"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"from\":\"Joe Newsreader\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"subject\":\"Through the server\""), std::string::npos);

  BinaryResult show = runQbase({"show", baseId_, "2"});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  const std::string textStart = "Text:\n";
  const auto at = show.out.find(textStart);
  ASSERT_NE(at, std::string::npos);
  std::string expected;  // qbase shows code page 437 as UTF-8
  for (const auto& l : body) expected += l + "\n";
  // Three bytes of code page 437 become six of UTF-8, and only the last line has them. The
  // comparison below takes the length after this change.
  expected.replace(expected.find("\x84\x94\x81"), 3, "\xc3\xa4\xc3\xb6\xc3\xbc");
  EXPECT_EQ(show.out.substr(at + textStart.size(), expected.size()), expected);
  EXPECT_NE(show.out.find("Subject:    Through the server"), std::string::npos);
  // The posted headers held no message ID, so this line was added on the server's side.
  EXPECT_NE(show.out.find("^AMSGID: "), std::string::npos) << show.out.substr(0, at);
  EXPECT_EQ(runQbase({"check", baseId_}).exitCode, 0);
}

}  // namespace
}  // namespace qtoss
