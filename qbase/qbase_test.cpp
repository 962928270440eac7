/*
 * Drives the qbase commands in process against a DOS file system held by the fixture, and compares
 * exit code, standard output and standard error with exact expected text. A test first posts
 * messages, then lists, shows or checks them. Nothing but the files carries over from one command
 * to the next. The damage tests read a base file out, change a few bytes at a fixed offset, put it
 * back and expect the fault to be named. The same commands run over JAM, Squish, Ezycom and Fido
 * bases, and one test calls the output conversions directly.
 */
#include "qbase/qbase.h"

#include <gtest/gtest.h>

#include <sstream>

#include "msgbase/jam/jam_records.h"
#include "platform/memory_dos.h"
#include "qbase/output.h"

namespace qtoss::qbase {
namespace {

// The first letter of an id picks the kind of base: J here gives GENERAL.jhr, .jdt and .jdx, while
// the ids starting with S, E and F further down reach the other formats. An unknown letter such as
// X is wrong use.
const std::string baseId = "JC:\\MSGS\\GENERAL";

// GoogleTest builds a new fixture for each TEST_F, so every test starts without the bases of the
// others and its first message is number 1.
class QbaseTest : public ::testing::Test {
 protected:
  // The clock is fixed because the expected listings hold the date and time: 2024, 5, 6 prints as
  // 05-06-24. The 10 seconds are not kept; the Squish listing, which prints seconds, expects
  // 13:45:00.
  void SetUp() override { dos_.setNow(LocalTime{2024, 5, 6, 13, 45, 10, 0}); }

  struct Result {
    int rc;
    std::string out, err;
  };
  // The arguments leave out the program name, as run expects, and input stands in for standard
  // input. The streams are new on each call, so a Result holds the output of one command only.
  Result qbase(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int rc = run(args, files_, in, out, err);
    return {rc, out.str(), err.str()};
  }
  // Passes --create on every call, so it works whether or not the base is there. A test of the
  // refusal without --create has to call qbase itself. The options in extra go last.
  Result post(const std::string& from, const std::string& to, const std::string& subject,
              const std::string& text, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"post", baseId, "--from", from, "--to", to, "--subject",
                                     subject, "--create"};
    args.insert(args.end(), extra.begin(), extra.end());
    return qbase(args, text);
  }

  // Members are built in the order they are declared, and files_ is built from dos_, so dos_ has
  // to stay above it.
  MemoryDos dos_;
  SharedFiles files_{dos_};
};

TEST_F(QbaseTest, PostThenListAndShow) {
  ASSERT_EQ(post("Sysop", "All", "First", "Hello\nworld\n").rc, exitOk);
  // A line of the input that starts with byte 0x01 becomes a control line: show prints it as
  // ^AMSGID under its own heading and leaves it out of the text.
  ASSERT_EQ(post("Joe", "Ann", "Second", "\x01MSGID: 1:2/3 abcd\nPrivate words\n",
                 {"--private", "--local", "--net", "--orig", "1:2/3", "--dest", "1:2/4"})
                .rc,
            exitOk);
  Result list = qbase({"list", baseId});
  ASSERT_EQ(list.rc, exitOk) << list.err;
  // The attribute letters follow the subject only when there are some: LP stands for local and
  // private, and --net adds no letter. The first line must end right after its subject, without
  // trailing blanks.
  EXPECT_EQ(list.out,
            "     1  05-06-24 13:45  Sysop                 All                   First\n"
            "     2  05-06-24 13:45  Joe                   Ann                   Second  LP\n");

  Result show = qbase({"show", baseId, "2"});
  ASSERT_EQ(show.rc, exitOk) << show.err;
  EXPECT_EQ(show.out,
            "Message:    2\n"
            "Date:       05-06-24 13:45\n"
            "From:       Joe (1:2/3)\n"
            "To:         Ann (1:2/4)\n"
            "Subject:    Second\n"
            "Attributes: local private\n"
            "Replies:    to 0, first 0, next 0\n"
            "Control lines:\n"
            "  ^AMSGID: 1:2/3 abcd\n"
            "Text:\n"
            "Private words\n");
}

// post refuses a base that does not exist (a mistyped id would make a new
// base nobody reads) unless --create is given, and prints the new number.
TEST_F(QbaseTest, PostCreatesABaseOnlyWhenAsked) {
  // Lacks --create on purpose and is used twice: refused while the base is missing, accepted once
  // the base exists.
  const std::vector<std::string> args = {"post", baseId, "--from", "A", "--to", "B",
                                         "--subject", "C"};
  Result refused = qbase(args, "x\n");
  EXPECT_EQ(refused.rc, exitFailed);
  EXPECT_EQ(refused.err, "qbase: no base at C:\\MSGS\\GENERAL (--create makes a new one)\n");
  EXPECT_EQ(refused.out, "");
  // A refusal must come before any file is made, or a mistyped id would still leave a base behind.
  EXPECT_FALSE(dos_.exists("C:\\MSGS\\GENERAL.jhr"));

  Result created = post("A", "B", "C", "x\n");  // with --create
  ASSERT_EQ(created.rc, exitOk) << created.err;
  EXPECT_EQ(created.out, "1\n");
  Result second = qbase(args, "y\n");
  ASSERT_EQ(second.rc, exitOk) << second.err;
  EXPECT_EQ(second.out, "2\n");
  EXPECT_EQ(qbase({"list", baseId}).out.substr(0, 7), "     1 ");
}

TEST_F(QbaseTest, HelpAndVersion) {
  // The last case shows that --help wins over a command that would otherwise be wrong use, as this
  // post has no --from, --to or --subject.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"post", baseId, "--help"}}) {
    Result help = qbase(args);
    EXPECT_EQ(help.rc, exitOk);
    // With position 0, rfind can match only at the very start, so this is a prefix test. The table
    // of error cases uses it the same way, which lets a row leave out the end of a message.
    EXPECT_EQ(help.out.rfind("usage: qbase list BASEID", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--create"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
  Result version = qbase({"--version"});
  EXPECT_EQ(version.rc, exitOk);
  EXPECT_EQ(version.out, std::string("qbase ") + QTOSS_VERSION + "\n");
  // Without a command, the usage goes to stderr and the exit says wrong use.
  Result none = qbase({});
  EXPECT_EQ(none.rc, exitUsage);
  EXPECT_EQ(none.err.rfind("usage: qbase", 0), 0u);
}

TEST_F(QbaseTest, JsonOutput) {
  // The accented letter exists in code page 437, so it survives the way into the base and back to
  // the same two UTF-8 bytes. The quotes test the JSON escaping.
  ASSERT_EQ(post("S\xc3\xa9n \"Q\"", "All", "Caf\xc3\xa9", "Line 1\nLine 2\n").rc, exitOk);
  Result list = qbase({"list", baseId, "--json"});
  ASSERT_EQ(list.rc, exitOk);
  EXPECT_EQ(list.out,
            "[\n  {\"number\":1,\"date\":\"05-06-24\",\"time\":\"13:45\",\"from\":\"S\xc3\xa9n "
            "\\\"Q\\\"\",\"to\":\"All\",\"subject\":\"Caf\xc3\xa9\",\"attributes\":[]}\n]\n");
  // Options may also stand before the command.
  Result show = qbase({"--json", "show", baseId, "1"});
  ASSERT_EQ(show.rc, exitOk);
  EXPECT_NE(show.out.find("\"text\":\"Line 1\\nLine 2\\n\""), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"controlLines\":[]"), std::string::npos);
  EXPECT_EQ(qbase({"list", "JC:\\EMPTY", "--json"}).rc, exitFailed);
}

TEST_F(QbaseTest, TextIsStoredAsCodePage437) {
  ASSERT_EQ(post("A", "B", "C", "\xc3\xa4\xe2\x82\xac\n").rc, exitOk);  // a-umlaut, euro sign
  // Six bytes of UTF-8 become three: a-umlaut is 0x84, the euro sign has no place in the code page
  // and becomes a question mark, and the line feed is stored as a carriage return.
  EXPECT_EQ(dos_.fileText("C:\\MSGS\\GENERAL.jdt"), "\x84?\r");
}

TEST_F(QbaseTest, ErrorsAreOneLine) {
  // The base must exist with fewer than nine messages, or the row asking for message 9 would fail
  // on the missing base instead.
  ASSERT_EQ(post("A", "B", "C", "x\n").rc, exitOk);
  const struct {
    std::vector<std::string> args;
    int rc;
    std::string err;
  } cases[] = {
      {{"list", "XC:\\MSGS\\GENERAL"}, exitUsage, "qbase: bad base id"},
      {{"list", ""}, exitUsage, "qbase: bad base id"},
      {{"list", "JC:\\NOWHERE\\X"}, exitFailed, "qbase: no base at C:\\NOWHERE\\X"},
      {{"check", "JC:\\NOWHERE\\X"}, exitFailed, "qbase: no base at"},
      {{"show", baseId, "9"}, exitFailed, "qbase: no message 9"},
      {{"show", baseId, "x"}, exitUsage, "qbase: show needs a message number"},
      {{"post", baseId, "--from", "a"}, exitUsage, "qbase: post needs --to"},
      {{"post", baseId, "--from", "a", "--to", "b", "--subject", "c", "--orig", "x:y"}, exitUsage,
       "qbase: --orig: not an address"},
      {{"frob", baseId}, exitUsage, "qbase: unknown command frob"},
      {{"list", baseId, "--bogus"}, exitUsage, "qbase: unknown option --bogus"},
  };
  for (const auto& c : cases) {
    // Reads two arguments of each row, so a new row needs at least two, even if the second is
    // empty.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Result r = qbase(c.args);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

TEST_F(QbaseTest, CheckNamesDamage) {
  ASSERT_EQ(post("A", "B", "C", "0123456789\n").rc, exitOk);
  Result clean = qbase({"check", baseId});
  EXPECT_EQ(clean.rc, exitOk);
  EXPECT_EQ(clean.out, "1 messages, 0 damaged, 0 warnings\n");

  std::string jhr = dos_.fileText("C:\\MSGS\\GENERAL.jhr");
  // Sets the count of active messages, a little-endian number at offset 12 of the .jhr file, to 5
  // while the index still holds one message.
  putLe32(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(jhr.data()) + 12, 4), 5);
  dos_.putFile("C:\\MSGS\\GENERAL.jhr", jhr);
  Result stale = qbase({"check", baseId});
  EXPECT_EQ(stale.rc, exitFailed);
  EXPECT_EQ(stale.out,
            "damage: base header counts 5 active messages, the index holds 1\n"
            "1 messages, 1 damaged, 0 warnings\n");
  // The check runs after the repair, so its summary and exit code describe the mended base: 0
  // damaged and exit 0.
  Result repaired = qbase({"check", baseId, "--repair"});
  EXPECT_EQ(repaired.rc, exitOk) << repaired.err;
  EXPECT_EQ(repaired.out,
            "repaired: active messages set from 5 to 1\n"
            "1 messages, 0 damaged, 0 warnings\n");
  EXPECT_EQ(qbase({"check", baseId, "--repair"}).out,
            "nothing to repair\n"
            "1 messages, 0 damaged, 0 warnings\n");

  // The local copy still holds the count of 5 from before the repair, so that damage returns too
  // and is mended again. The new one is the text length, at offset 64 of the first message header,
  // which follows the 1024-byte base header: 99 bytes are claimed where .jdt holds 11.
  putLe32(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(jhr.data()) + 1024 + 64, 4), 99);
  dos_.putFile("C:\\MSGS\\GENERAL.jhr", jhr);
  Result bad = qbase({"check", baseId, "--repair"});  // a damage no repair can mend
  EXPECT_EQ(bad.rc, exitFailed);
  EXPECT_NE(bad.out.find("damage: message 1: text (offset 0, length 99) runs past the end of .jdt"),
            std::string::npos)
      << bad.out;
  // show and list report the damaged text and fail, without crashing.
  Result show = qbase({"show", baseId, "1"});
  EXPECT_EQ(show.rc, exitFailed);
  EXPECT_NE(show.err.find("text cannot be read whole"), std::string::npos);
}

// The same commands over a Squish base: post stamps the date and time, which
// a new Squish message does not start with, and check reads its chains.
TEST_F(QbaseTest, SquishBases) {
  const std::string squishId = "SC:\\MSGS\\AREA";
  // The second round passes --create for a base that is already there, which must add message 2
  // and not start afresh.
  for (const char* subject : {"One", "Two"}) {
    Result posted = qbase({"post", squishId, "--from", "Sysop", "--to", "All", "--subject", subject,
                           "--create", "--local"},
                          "Hello\n");
    ASSERT_EQ(posted.rc, exitOk) << posted.err;
  }
  EXPECT_TRUE(dos_.exists("C:\\MSGS\\AREA.sqd"));
  Result list = qbase({"list", squishId, "--json"});
  ASSERT_EQ(list.rc, exitOk) << list.err;
  EXPECT_EQ(list.out,
            "[\n  {\"number\":1,\"date\":\"05-06-24\",\"time\":\"13:45:00\",\"from\":\"Sysop\","
            "\"to\":\"All\",\"subject\":\"One\",\"attributes\":[\"local\"]},\n"
            "  {\"number\":2,\"date\":\"05-06-24\",\"time\":\"13:45:00\",\"from\":\"Sysop\","
            "\"to\":\"All\",\"subject\":\"Two\",\"attributes\":[\"local\"]}\n]\n");
  Result show = qbase({"show", squishId, "2"});
  ASSERT_EQ(show.rc, exitOk) << show.err;
  EXPECT_NE(show.out.find("Text:\nHello\n"), std::string::npos) << show.out;
  Result clean = qbase({"check", squishId});
  EXPECT_EQ(clean.rc, exitOk) << clean.out;
  EXPECT_EQ(clean.out, "2 messages, 0 damaged, 0 warnings\n");

  // The second frame's link back to the first, broken.
  std::string sqd = dos_.fileText("C:\\MSGS\\AREA.sqd");
  // Offset 108 of the .sqd header holds the position of the last frame, which with two messages is
  // the second one. Reading it here spares the test from knowing the frame sizes.
  const std::uint32_t second = getLe32(asBytes(std::string_view(sqd).substr(108, 4)));
  // The link to the previous frame lies 8 bytes into a frame header. Zero there means no earlier
  // frame, which contradicts the first frame still standing before it.
  putLe32(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(sqd.data()) + second + 8, 4), 0);
  dos_.putFile("C:\\MSGS\\AREA.sqd", sqd);
  Result bad = qbase({"check", squishId});
  EXPECT_EQ(bad.rc, exitFailed);
  EXPECT_NE(bad.out.find("damage: message chain: frame at " + std::to_string(second) +
                         " links back to 0"),
            std::string::npos)
      << bad.out;
  // The damage lines go to standard output as the result of the check; standard error gets just
  // this closing line.
  EXPECT_EQ(bad.err, "qbase: C:\\MSGS\\AREA is damaged\n");
}

// An Ezycom board: its area directory is made under a root that is there,
// and a deleted message is still listed, with its number, as deleted.
TEST_F(QbaseTest, EzycomBoards) {
  // After the E come four digits of board number, then the root directory. Board 101 lands in
  // AREA2 as MsgH101.BBS.
  const std::string ezyId = "E0101C:\\EZY\\";
  ASSERT_EQ(dos_.makeDir("C:\\EZY"), DosCode::Ok);
  for (const char* subject : {"One", "Two"}) {
    Result posted = qbase({"post", ezyId, "--from", "Sysop", "--to", "All", "--subject", subject,
                           "--create", "--local"},
                          "Hello\n");
    ASSERT_EQ(posted.rc, exitOk) << posted.err;
  }
  EXPECT_TRUE(dos_.exists("C:\\EZY\\AREA2\\MsgH101.BBS"));
  Result list = qbase({"list", ezyId, "--json"});
  ASSERT_EQ(list.rc, exitOk) << list.err;
  EXPECT_EQ(list.out,
            "[\n  {\"number\":1,\"date\":\"05-06-24\",\"time\":\"13:45\",\"from\":\"Sysop\","
            "\"to\":\"All\",\"subject\":\"One\",\"attributes\":[\"local\"]},\n"
            "  {\"number\":2,\"date\":\"05-06-24\",\"time\":\"13:45\",\"from\":\"Sysop\","
            "\"to\":\"All\",\"subject\":\"Two\",\"attributes\":[\"local\"]}\n]\n");
  Result show = qbase({"show", ezyId, "2"});
  ASSERT_EQ(show.rc, exitOk) << show.err;
  EXPECT_NE(show.out.find("Text:\nHello\n"), std::string::npos) << show.out;
  Result clean = qbase({"check", ezyId});
  EXPECT_EQ(clean.rc, exitOk) << clean.out;
  EXPECT_EQ(clean.out, "2 messages, 0 damaged, 0 warnings\n");

  // The second message's text moved past the end of the text file.
  const std::string hdrName = "C:\\EZY\\AREA2\\MsgH101.BBS";
  std::string hdr = dos_.fileText(hdrName);
  // Message headers are 186 bytes long, so this is byte 6 of the second one. It is the third byte
  // of the little-endian text offset and counts 65536, which turns offset 7 into the 65543
  // expected below.
  hdr[186 + 6] = 0x01;
  dos_.putFile(hdrName, hdr);
  Result bad = qbase({"check", ezyId});
  EXPECT_EQ(bad.rc, exitFailed);
  EXPECT_NE(bad.out.find("damage: message 2: its text offset 65543 lies outside the text file"),
            std::string::npos)
      << bad.out;
  // Board 0 is refused even with --create. The id has the right form, so the failure comes from
  // opening the base and the exit code is 1, not 2 for wrong use.
  Result refused = qbase({"post", "E0000C:\\EZY\\", "--from", "A", "--to", "B", "--subject", "C",
                          "--create"},
                         "x\n");
  EXPECT_EQ(refused.rc, exitFailed);
  EXPECT_EQ(refused.err, "qbase: cannot open or create 0000C:\\EZY\\: BadBoardNumber(96)\n");
}

TEST_F(QbaseTest, ListReportsUnreadableHeaders) {
  ASSERT_EQ(post("A", "B", "C", "x\n").rc, exitOk);
  ASSERT_EQ(post("D", "E", "F", "y\n").rc, exitOk);
  std::string jdx = dos_.fileText("C:\\MSGS\\GENERAL.jdx");
  // Offset 4 of the .jdx file is the place of the first message's header in .jhr. The new value
  // points far past the end of that file, so the header cannot be read.
  putLe32(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(jdx.data()) + 4, 4), 0x7000000);
  dos_.putFile("C:\\MSGS\\GENERAL.jdx", jdx);
  Result list = qbase({"list", baseId});
  EXPECT_EQ(list.rc, exitFailed);
  EXPECT_EQ(list.err, "qbase: message 1: header cannot be read: ReadFault(30)\n");
  // One unreadable header must not end the listing: message 2 is still printed, though the exit
  // code reports the failure.
  EXPECT_NE(list.out.find("     2  "), std::string::npos);
}

// Bytes from a packet never reach the terminal as control codes: each
// shows as \xHH, a field keeps its column width, text keeps its line ends
// and TABs, and JSON carries the bytes as JSON escapes.
TEST_F(QbaseTest, ControlBytesAreShownEscaped) {
  ASSERT_EQ(post("A\x1b[2J", "B\tC", "S\x1b]0;t\x07", "red \x1b[31mX\x7f\tY\r\nnext\n").rc,
            exitOk);
  ASSERT_EQ(post("Plain", "All", "x", "y\n").rc, exitOk);
  Result list = qbase({"list", baseId});
  ASSERT_EQ(list.rc, exitOk) << list.err;
  // The padding counts the characters shown, not the bytes stored: the sender is 5 bytes but takes
  // 8 columns once escaped. The plain second message shows that the columns still line up.
  EXPECT_EQ(list.out,
            "     1  05-06-24 13:45  A\\x1B[2J              B\\x09C                S\\x1B]0;t\\x07\n"
            "     2  05-06-24 13:45  Plain                 All                   x\n");

  Result show = qbase({"show", baseId, "1"});
  ASSERT_EQ(show.rc, exitOk) << show.err;
  EXPECT_NE(show.out.find("From:       A\\x1B[2J (0:0/0)\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("Subject:    S\\x1B]0;t\\x07\n"), std::string::npos);
  // In the text a TAB stays a TAB, while in the To field above it shows as \x09, where it would
  // upset the columns. The CR LF of the input comes back as a single line feed.
  EXPECT_NE(show.out.find("Text:\nred \\x1B[31mX\\x7F\tY\nnext\n"), std::string::npos)
      << show.out;
  for (const std::string& out : {list.out, show.out}) {
    for (char c : out) {
      // Where char is signed, bytes from 0x80 up are negative and would wrongly count as below
      // 0x20, so the test is made on the unsigned value.
      const auto b = static_cast<unsigned char>(c);
      EXPECT_FALSE((b < 0x20 && c != '\n' && c != '\t') || b == 0x7F) << "byte " << int{b};
    }
  }

  Result json = qbase({"show", baseId, "1", "--json"});
  ASSERT_EQ(json.rc, exitOk);
  EXPECT_NE(json.out.find("\"from\":\"A\\u001b[2J\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"text\":\"red \\u001b[31mX\\u007f\\tY\\nnext\\n\""),
            std::string::npos)
      << json.out;
}

TEST(QbaseOutputTest, Conversions) {
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, \x01b would be one character. The backslash at the end comes out single, as display
  // does not double it.
  EXPECT_EQ(display("a\x01" "b\x84\\"), "a\\x01b\xc3\xa4\\");
  // The length is given because a string_view made from the bare literal would stop at the zero
  // byte.
  EXPECT_EQ(display(std::string_view("\t\x00", 2), Tabs::Keep), "\t\\x00");
  // Counts columns, not bytes: 1 for the letter, 4 for \x1B and 1 for the a-umlaut, though that is
  // two bytes in UTF-8.
  EXPECT_EQ(displayWidth("a\x1b\x84"), 6u);
  EXPECT_EQ(jsonString("q\"\\\x01\n"), "\"q\\\"\\\\\\u0001\\n\"");
  // A byte that is not valid UTF-8 becomes a question mark and does not make the conversion fail.
  EXPECT_EQ(fromUtf8("x\xc3\xa4\xff"), "x\x84?");
}

}  // namespace
}  // namespace qtoss::qbase

namespace qtoss::qbase {
namespace {

// A Fido *.MSG directory through the same commands: netmail addresses come
// back from their control lines, and check names damage with a failing exit.
TEST_F(QbaseTest, FidoDirectories) {
  const std::string fido = "FC:\\MSGS\\NETMAIL";
  // Takes the base id as a parameter, since the fixture's post is tied to the JAM base.
  auto postTo = [&](const std::string& id, std::vector<std::string> extra) {
    std::vector<std::string> args = {"post", id, "--from", "Joe", "--to", "Ann", "--subject",
                                     "Hello", "--create"};
    args.insert(args.end(), extra.begin(), extra.end());
    return qbase(args, "Some words\n");
  };
  Result posted = postTo(fido, {"--net", "--orig", "2:280/1.5", "--dest", "1:100/2"});
  ASSERT_EQ(posted.rc, exitOk) << posted.err;
  EXPECT_EQ(posted.out, "1\n");
  ASSERT_EQ(postTo(fido, {"--private"}).rc, exitOk);
  EXPECT_TRUE(dos_.exists("C:\\MSGS\\NETMAIL\\2.msg"));

  Result list = qbase({"list", fido});
  ASSERT_EQ(list.rc, exitOk) << list.err;
  EXPECT_EQ(list.out,
            "     1  05-06-24 13:45  Joe                   Ann                   Hello\n"
            "     2  05-06-24 13:45  Joe                   Ann                   Hello  P\n");
  Result show = qbase({"show", fido, "1"});
  ASSERT_EQ(show.rc, exitOk) << show.err;
  EXPECT_NE(show.out.find("From:       Joe (2:280/1.5)\nTo:         Ann (1:100/2)\n"),
            std::string::npos)
      << show.out;
  // INTL names the destination first, then the origin, and leaves out the point, so this line
  // alone cannot give the .5 shown in the From line.
  EXPECT_NE(show.out.find("  ^AINTL 1:100/2 2:280/1\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("Text:\nSome words\n"), std::string::npos) << show.out;
  Result json = qbase({"show", fido, "2", "--json"});
  EXPECT_NE(json.out.find("\"attributes\":[\"private\"]"), std::string::npos) << json.out;

  EXPECT_EQ(qbase({"check", fido}).out, "2 messages, 0 damaged, 0 warnings\n");
  // Cuts the file inside its 190-byte header. It still counts as a message, so check reports 2
  // messages with 1 damaged, and list fails as well.
  dos_.putFile("C:\\MSGS\\NETMAIL\\2.msg", dos_.fileText("C:\\MSGS\\NETMAIL\\2.msg").substr(0, 50));
  Result damaged = qbase({"check", fido});
  EXPECT_EQ(damaged.rc, exitFailed);
  EXPECT_EQ(damaged.out,
            "damage: 2.msg: 50 bytes, shorter than its 190-byte header\n"
            "2 messages, 1 damaged, 0 warnings\n");
  EXPECT_EQ(qbase({"list", fido}).rc, exitFailed);
  EXPECT_EQ(qbase({"list", "FC:\\MSGS\\NONE"}).rc, exitFailed);
}

}  // namespace
}  // namespace qtoss::qbase
