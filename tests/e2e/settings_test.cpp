// Settings a sysop gets wrong or merely long, through the built qtoss: long
// paths and base ids, conferences with nowhere to go, automatic areas whose
// names would clash, QWKPATH mistakes, yes/no values in any case and origin
// lines that are not configured. No setting may make mail vanish quietly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::PacketMessage;
using testing::readWholeFile;
using testing::runQbase;
using testing::writeWholeFile;

// Calls through this pointer have to pass every argument, because default arguments do not carry
// over to a function pointer.
constexpr auto* message = &testing::packetMessage;

// Each test writes its configuration and packets into dir, runs the built qtoss there as a
// separate process, then reads the outcome from the exit code, the log, the directories left
// behind and the bases as qbase lists them. gtest builds a new fixture per test, so no test sees
// another's files.
class SettingsRun : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir;
  testing::ScopedTempDir scratch;  // TMPDIR, and where packets are staged

  fs::path qwk() const { return dir.path() / "qwk"; }
  // No helper creates this directory, so a test can tell from its absence that no base was made.
  fs::path msgs() const { return dir.path() / "msgs"; }
  // An empty name gives the directory with its final separator, which base("") + "auto" relies on.
  std::string base(const std::string& name) const { return (msgs() / name).string(); }
  void put(const std::string& name, std::string_view text) {
    writeWholeFile(dir.path() / name, text);
  }
  // QTOSS.CFG with QWKPATH (separator included) and the extra lines.
  void shared(const std::string& extra = "") {
    // A missing QWKPATH ends a run with 3, so the directory has to be there before qtoss starts.
    fs::create_directories(qwk());
    // The extra lines go in as they are, so each has to bring its own CR LF.
    put("QTOSS.CFG", "NAME=Sysop\r\nQWKPATH=" + qwk().string() + "/\r\n" + extra);
  }

  // Builds MESSAGES.DAT in a staging directory under scratch and zips it to where, so no half-made
  // file shows up among the packets that a test lists.
  void packetAt(const fs::path& where, const std::vector<PacketMessage>& msgs) {
    const fs::path staging = scratch.path() / "staging";
    fs::create_directories(staging);
    testing::writePacketFiles(staging, testing::buildMessagesDat(msgs), "");
    testing::zipPacket(where, {staging / "MESSAGES.DAT"});
    // The next packet starts from an empty staging directory.
    fs::remove_all(staging);
  }
  void packet(const std::string& name, const std::vector<PacketMessage>& msgs) {
    packetAt(qwk() / name, msgs);
  }

  // Runs qtoss for HUB, which picks HUB.CFG and HUB.CNF in dir. With import false the /I is left
  // off and the run exports.
  testing::BinaryResult qtoss(bool import = true) {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qtoss").string(), "HUB"};
    if (import) run.args.push_back("/I");
    run.workDir = dir.path();
    // A QTOSS inherited from the developer's shell would send the run to other configuration
    // files, and RA would make it read RemoteAccess tables.
    run.unsetEnv = {"QTOSS", "RA"};
    run.env = {{"TMPDIR", scratch.path().string()}};
    return testing::runBinary(run);
  }

  // Lists the base with qbase and picks the subjects out of the JSON in listed order. Nothing is
  // unescaped, so test subjects have to do without quotes and backslashes. A failed listing gives
  // an empty vector, just as an empty base does.
  std::vector<std::string> subjectsOf(const std::string& baseId) {
    const testing::BinaryResult r = runQbase({"list", baseId, "--json"});
    std::vector<std::string> out;
    static const std::regex subject(R"re("subject":"([^"]*)")re");
    // The iterator refers to r.out, so r has to outlive the loop.
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), subject), end; it != end; ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }
  // The J in front selects a JAM base, the kind stored as .jhr, .jdt, .jdx and .jlr files.
  std::vector<std::string> subjects(const std::string& name) { return subjectsOf("J" + base(name)); }
  // The text comes back still escaped as in the JSON: a line end is a backslash and an n, which is
  // why the expectations write \\n. When nothing matches, the result carries qbase's stderr, so
  // the failed comparison shows the reason.
  std::string shownText(const std::string& baseId, int number) {
    const testing::BinaryResult r = runQbase({"show", baseId, std::to_string(number), "--json"});
    std::smatch m;
    // The pattern takes a backslash together with the character after it, so an escaped quote does
    // not end the text.
    static const std::regex text(R"re("text":"((?:[^"\\]|\\.)*)")re");
    return std::regex_search(r.out, m, text) ? std::string(m[1]) : "<none: " + r.err + ">";
  }

  std::vector<std::string> logTexts() {
    return testing::logTexts(dir.path() / "QTOSS.LOG");
  }
  // Counts entries equal to text as a whole; an entry that merely contains it does not count.
  int logged(const std::string& text) {
    const std::vector<std::string> log = logTexts();
    return static_cast<int>(std::count(log.begin(), log.end(), text));
  }
  std::vector<std::string> filesIn(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename());
    // The directory iterator promises no order, and the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The text blocks of the first message in HUB.MSG of the REP, read by Info-ZIP.
  std::string replyText(const fs::path& rep) {
    testing::BinaryRun run;
    run.args = {testing::findOnPath("unzip").string(), "-p", rep.string(), "HUB.MSG"};
    const testing::BinaryResult r = testing::runBinary(run);
    // The first message's text begins after two blocks, the packet's first block and the message
    // header, so anything under three blocks has no text to return.
    if (r.out.size() < 3 * testing::qwkBlock) return "<no message: " + r.err + ">";
    // The block count is an ASCII number at offset 116 of the message header and includes the
    // header itself. A count of 2 therefore means one block of text, 128 bytes from offset 256.
    const std::size_t blocks = std::stoul(r.out.substr(testing::qwkBlock + 116, 6));
    return r.out.substr(2 * testing::qwkBlock, (blocks - 1) * testing::qwkBlock);
  }
};

// Paths past 64 characters, an automatic-area path past 40, an unpack
// command past 40, and two base ids
// that agree in far more than their first 50 characters (and whose locations
// are longer than 128): every message lands where its setting says. Texts of
// a real format limit are cut, and each cut is logged once.
TEST_F(SettingsRun, LongPathsAndBaseIdsAreKeptWhole) {
  const fs::path deepQwk = dir.path() / std::string(70, 'q');
  const fs::path deepMsgs = dir.path() / ("areas-" + std::string(100, 'm'));
  fs::create_directories(deepQwk);
  const std::string one = "J" + (deepMsgs / "conference-one").string();
  const std::string two = "J" + (deepMsgs / "conference-two").string();
  // The two ids differ in their last three letters alone, so at 131 characters or more they share
  // at least the first 128.
  ASSERT_GT(one.size(), 130u);
  const std::string longName = "Joseph Sysop of the Long Name BBS";  // 33 characters
  // At 70 characters the text fits in 72 by itself, but not together with the rest of the origin
  // line.
  const std::string longOrigin = std::string(70, 'o');
  // An unpack command past 40 characters: arj through a link in a long directory.
  const fs::path arj = testing::findOnPath("arj");
  ASSERT_FALSE(arj.empty()) << "arj is not installed (scripts/install-deps.sh installs it)";
  const fs::path tools = dir.path() / ("tools-" + std::string(40, 't'));
  fs::create_directories(tools);
  fs::create_symlink(arj, tools / "arj");
  // The command carries its own arguments, so it survives only if it is kept to its end. A cut at
  // 40 characters would fall before the name arj, and HUB.Q01 could not be unpacked.
  const std::string unarj = (tools / "arj").string() + " e -y";
  ASSERT_GT(unarj.size(), 60u);
  put("QTOSS.CFG", "NAME=" + longName + "\r\nQWKPATH=" + deepQwk.string() + "/\r\nARJ=arj a," +
                       unarj + "\r\n");
  // Conferences 1 and 2 are mapped to the two long ids. Conference 7 is not, so BAD=AUTO has to
  // make a base for it under the long path.
  put("HUB.CFG", "HUBORIGIN=1," + longOrigin + "\r\nBAD=AUTO," + deepMsgs.string() + "/\r\n1=" +
                     one + ",1\r\n2=" + two + ",1\r\n");
  put("HUB.CNF", "3\r\n1 One\r\n2 Two\r\n7 Newcomers\r\n");
  packetAt(deepQwk / "HUB.QWK", {message(1, "For one", {"first"}), message(2, "For two", {"second"}),
                               message(7, "For new", {"third"})});
  {
    // packetAt() makes zip files only, so the ARJ packet that needs the long unpack command is
    // built by hand.
    const fs::path staging = scratch.path() / "arj";
    fs::create_directories(staging);
    testing::writePacketFiles(staging, testing::buildMessagesDat({message(1, "One more", {"4th"})}),
                              "");
    testing::BinaryRun pack;
    // The -e leaves the directory out of the stored name, so MESSAGES.DAT sits at the top of the
    // archive.
    pack.args = {arj.string(), "a", "-e", "-y", (staging / "P.ARJ").string(),
                 (staging / "MESSAGES.DAT").string()};
    ASSERT_EQ(testing::runBinary(pack).exitCode, 0);
    // The extension .Q01 says nothing about the archive type. The rename also needs both temporary
    // directories on one file system.
    fs::rename(staging / "P.ARJ", deepQwk / "HUB.Q01");
  }

  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The mail of HUB.QWK comes before that of HUB.Q01.
  EXPECT_EQ(subjectsOf(one), (std::vector<std::string>{"For one", "One more"}));
  EXPECT_EQ(subjectsOf(two), std::vector<std::string>{"For two"});
  // The automatic base takes the first eight letters of the conference name in upper case:
  // Newcomers becomes NEWCOMER.
  EXPECT_EQ(subjectsOf("J" + (deepMsgs / "NEWCOMER").string()), std::vector<std::string>{"For new"});
  // Three bases of four files each make exactly these twelve. An id cut short would leave a file
  // of another name or miss one here.
  EXPECT_EQ(filesIn(deepMsgs),
            (std::vector<std::string>{"NEWCOMER.jdt", "NEWCOMER.jdx", "NEWCOMER.jhr",
                                      "NEWCOMER.jlr", "conference-one.jdt", "conference-one.jdx",
                                      "conference-one.jhr", "conference-one.jlr",
                                      "conference-two.jdt", "conference-two.jdx",
                                      "conference-two.jhr", "conference-two.jlr"}));
  // Both packets are gone because all their mail was stored.
  EXPECT_TRUE(filesIn(deepQwk).empty());
  EXPECT_EQ(logged("QTOSS.CFG: NAME: \"" + longName +
                   "\" is cut to 25 characters, the most a QWK name field holds"),
            1);
  EXPECT_EQ(logged("HUB.CFG: HUBORIGIN=1: the origin line is cut to 72 characters, the most "
                   "an origin line holds"),
            1);
  const std::string text = shownText(one, 1);
  // The line keeps 72 - 17 = 55 characters for the configured text, so the o's have to run right
  // up to the last line end.
  EXPECT_TRUE(text.ends_with(std::string(72 - 17, 'o') + "\\n")) << text;
}

// A conference whose base cannot take its messages and no bad base to take
// them instead: the packet stays, the run says why once and ends with 100.
// With a bad base they are stored there.
TEST_F(SettingsRun, MessagesWithNowhereToGoKeepTheirPacket) {
  // One configuration and its outcome. The packet and HUB.CNF are the same for all cases, so the
  // lines of HUB.CFG alone decide whether the mail finds a base.
  struct Case {
    std::string name;
    std::string hub;  // the lines of HUB.CFG
    int exitCode;
    std::string line;     // logged once
    bool inBadBase;
  };
  // Both E and X ids are refused as a bad base type; the J id can take messages.
  const std::string ezy = "E" + base("EZY");
  const std::string odd = "X" + base("ODD");
  const std::string bad = "J" + base("BAD");
  const Case cases[] = {
      {"Ezycom, no bad base", "BAD=KEEP\r\n5=" + ezy + ",1\r\n", 100,
       "Not stored: conference 5 (Five): Bad Base Type: " + ezy +
           ", and there is no KEEPBAD base to take its messages",
       false},
      {"unknown letter under IGNORE", "BAD=IGNORE\r\n5=" + odd + ",1\r\n", 100,
       "Not stored: conference 5 (Five): Bad Base Type: " + odd +
           ", and there is no KEEPBAD base to take its messages",
       false},
      {"unmapped under KEEP", "BAD=KEEP\r\n", 100,
       "Not stored: conference 5 (Five) has no base, and there is no KEEPBAD base to take its "
       "messages",
       false},
      {"Ezycom with a bad base", "BAD=KEEP\r\nKEEPBAD=" + bad + "\r\n5=" + ezy + ",1\r\n", 0,
       "Bad Base Type: " + ezy, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below need a log without the entries of the case before, and the check for msgs()
    // needs its bases gone.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    shared();
    put("HUB.CFG", c.hub);
    put("HUB.CNF", "1\r\n5 Five\r\n");
    packet("HUB.QWK", {message(5, "Lost?", {"first"}), message(5, "Lost too?", {"second"})});
    // Kept to show that a packet that stays is left byte for byte as it came.
    const std::string bytes = readWholeFile(qwk() / "HUB.QWK");

    const testing::BinaryResult r = qtoss();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.inBadBase) {
      EXPECT_TRUE(filesIn(qwk()).empty());
      EXPECT_EQ(subjectsOf(bad), (std::vector<std::string>{"Lost?", "Lost too?"}));
      // Mail in the bad base starts with a line naming the BBS, the conference number and its
      // name, so it can still be traced to where it belonged.
      EXPECT_TRUE(shownText(bad, 1).starts_with("AREA:@QHUB 5 Five\\n")) << shownText(bad, 1);
      EXPECT_GE(logged(c.line), 1) << ::testing::PrintToString(logTexts());
    } else {
      EXPECT_EQ(filesIn(qwk()), std::vector<std::string>{"HUB.QWK"});
      EXPECT_EQ(readWholeFile(qwk() / "HUB.QWK"), bytes);
      // The packet holds two messages for conference 5, yet the reason is logged once.
      EXPECT_EQ(logged(c.line), 1) << ::testing::PrintToString(logTexts());
      EXPECT_EQ(logged("Kept HUB.QWK in the QWK directory: not all of its mail was stored"), 1);
      EXPECT_FALSE(fs::exists(msgs())) << "no base was made";
    }
  }
}

// BAD=IGNORE drops the messages of a conference without a base, as the sysop
// chose, and says so once per conference with the count over the run.
TEST_F(SettingsRun, IgnoredMessagesAreCountedInTheLog) {
  shared();
  put("HUB.CFG", "BAD=IGNORE\r\n1=J" + base("GENERAL") + ",1\r\n");
  put("HUB.CNF", "3\r\n1 General\r\n7 Newcomers\r\n8 Chat\r\n");
  // Conference 7 has two messages here and one in HUB.Q01, so the count of 3 below is right only
  // if it is kept across packets and logged after the last.
  packet("HUB.QWK", {message(7, "Dropped", {"a"}), message(1, "Kept", {"b"}),
                     message(7, "Dropped too", {"c"}), message(8, "Chatter", {"d"})});
  packet("HUB.Q01", {message(7, "And another", {"e"})});
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects("GENERAL"), std::vector<std::string>{"Kept"});
  EXPECT_EQ(logged("Conference 7 (Newcomers): 3 messages ignored (BAD=IGNORE)"), 1)
      << ::testing::PrintToString(logTexts());
  EXPECT_EQ(logged("Conference 8 (Chat): 1 messages ignored (BAD=IGNORE)"), 1)
      << ::testing::PrintToString(logTexts());
  // Ignored mail counts as dealt with and does not hold its packet back, unlike mail that could
  // not be stored.
  EXPECT_TRUE(filesIn(qwk()).empty());
}

// Automatic areas whose names would share a base (the same first eight
// characters, a name already mapped, a blank name or one in parentheses) get
// bases of their own, and a local reply goes out to its own conference only.
TEST_F(SettingsRun, AutomaticAreasGetUniqueNames) {
  shared();
  fs::create_directories(dir.path() / "rep");
  // Reads back what shared() wrote and appends to it, so NAME and QWKPATH stay in force.
  put("QTOSS.CFG", readWholeFile(dir.path() / "QTOSS.CFG") + "REPPATH=" +
                       (dir.path() / "rep").string() + "/\r\n");
  put("HUB.CFG", "BAD=AUTO," + msgs().string() + "/\r\n1=J" + base("GENERAL") + ",1\r\n");
  // 11 and 12 share their first eight letters, 13 has a blank name, 14 is in parentheses, and 15
  // has the name that conference 1 already uses.
  put("HUB.CNF", "6\r\n1 General\r\n11 Programming C\r\n12 Programming Pascal\r\n13 \r\n"
                 "14 (NEW)\r\n15 General\r\n");
  packet("HUB.QWK", {message(11, "In C", {"a"}), message(12, "In Pascal", {"b"}),
                     message(13, "Blank", {"c"}), message(14, "Parenthesis", {"d"}),
                     message(15, "Second general", {"e"}), message(1, "First general", {"f"})});
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects("PROGRAMM"), std::vector<std::string>{"In C"});
  // PROGRAMM is taken by conference 11, so six letters are kept and the conference number fills
  // the eight: PROGRA and 12.
  EXPECT_EQ(subjects("PROGRA12"), std::vector<std::string>{"In Pascal"});
  // With a blank or parenthesised name, the conference number alone names the base.
  EXPECT_EQ(subjects("13"), std::vector<std::string>{"Blank"});
  EXPECT_EQ(subjects("14"), std::vector<std::string>{"Parenthesis"});
  // GENERAL is taken by the mapped conference 1, so 15 becomes GENERA and 15.
  EXPECT_EQ(subjects("GENERA15"), std::vector<std::string>{"Second general"});
  EXPECT_EQ(subjects("GENERAL"), std::vector<std::string>{"First general"});
  // A base made from an empty name would consist of its extension alone, such as .jhr.
  for (const std::string& f : filesIn(msgs())) EXPECT_NE(f.front(), '.') << f;
  const std::string cfg = readWholeFile(dir.path() / "HUB.CFG");
  // The new area is written into HUB.CFG as a mapping, and the CR LF on both sides shows that it
  // has a line to itself.
  EXPECT_NE(cfg.find("\r\n12=J" + base("PROGRA12") + ",1\r\n"), std::string::npos) << cfg;

  // A reply in Programming C goes to conference 11 alone.
  ASSERT_EQ(runQbase({"post", "J" + base("PROGRAMM"), "--from", "Local", "--to", "All", "--subject",
                   "Reply in C", "--local"},
                  "my reply\n")
                .exitCode,
            0);
  const testing::BinaryResult e = qtoss(false);
  ASSERT_EQ(e.exitCode, 0) << e.err;
  testing::BinaryRun unzip;
  unzip.args = {testing::findOnPath("unzip").string(), "-p",
                (dir.path() / "rep" / "HUB.REP").string(), "HUB.MSG"};
  const std::string msg = testing::runBinary(unzip).out;
  std::size_t replies = 0;
  // Two conferences mapped to one base would each export the reply, so the occurrences are counted
  // rather than just looked for.
  for (std::size_t at = msg.find("Reply in C"); at != std::string::npos;
       at = msg.find("Reply in C", at + 1)) {
    ++replies;
  }
  EXPECT_EQ(replies, 1u);
}

// A missing QWKPATH stops the run with 3; paths without their final
// separator get one; an import that finds nothing says where it looked.
TEST_F(SettingsRun, QwkPathMistakesAreVisible) {
  fs::create_directories(qwk());
  // Neither automatic-area path nor the paths in the QTOSS.CFG files below end in a separator.
  put("HUB.CFG", "BAD=AUTO," + base("") + "auto\r\n1=J" + base("GENERAL") + ",1\r\n");
  put("HUB.CNF", "2\r\n1 General\r\n7 Newcomers\r\n");

  put("QTOSS.CFG", "QWKPATH=" + (dir.path() / "nowhere").string() + "\r\n");
  const testing::BinaryResult missing = qtoss();
  EXPECT_EQ(missing.exitCode, 3) << missing.err;
  const std::string why = "QWKPATH " + (dir.path() / "nowhere").string() + ": no such directory";
  EXPECT_NE(missing.err.find(why), std::string::npos) << missing.err;
  // The reason goes to the log as well as to stderr, so it can still be read when nobody saw the
  // run.
  EXPECT_EQ(logged("Run stopped: " + why), 1) << ::testing::PrintToString(logTexts());

  fs::create_directories(dir.path() / "rep");
  fs::create_directories(dir.path() / "work");
  put("QTOSS.CFG", "QWKPATH=" + qwk().string() + "\r\nREPPATH=" + (dir.path() / "rep").string() +
                       "\r\nWORKPATH=" + (dir.path() / "work").string() + "\r\n");
  // Starts the log afresh, without the entries of the stopped run.
  fs::remove(dir.path() / "QTOSS.LOG");
  const testing::BinaryResult none = qtoss();
  EXPECT_EQ(none.exitCode, 0) << none.err;
  // The logged path ends in the separator that the configuration left out.
  EXPECT_EQ(logged("No packet HUB.Q* in " + qwk().string() + "/"), 1)
      << ::testing::PrintToString(logTexts());

  packet("HUB.QWK", {message(1, "Found", {"a"}), message(7, "Auto", {"b"})});
  const testing::BinaryResult found = qtoss();
  ASSERT_EQ(found.exitCode, 0) << found.err;
  EXPECT_EQ(subjects("GENERAL"), std::vector<std::string>{"Found"});
  // The area lies inside auto, not beside it under a name like autoNEWCOMER.
  EXPECT_EQ(subjectsOf("J" + base("auto/NEWCOMER")), std::vector<std::string>{"Auto"});
  EXPECT_TRUE(filesIn(qwk()).empty());

  ASSERT_EQ(runQbase({"post", "J" + base("GENERAL"), "--from", "Local", "--to", "All", "--subject",
                   "Out", "--local"},
                  "reply\n")
                .exitCode,
            0);
  const testing::BinaryResult exported = qtoss(false);
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(filesIn(dir.path() / "rep"), std::vector<std::string>{"HUB.REP"});
  EXPECT_TRUE(filesIn(dir.path() / "work").empty());
  // A path joined without its separator leaves a file beside the directory instead of in it: rep
  // and HUB.REP would give repHUB.REP here.
  for (const std::string& f : filesIn(dir.path())) {
    EXPECT_FALSE(f.starts_with("qwkHUB") || f.starts_with("repHUB") || f.starts_with("workqtoss") ||
                 f.starts_with("msgsauto"))
        << f;
  }
}

// DUPECHECK=yes turns duplicate checking on, as YES does.
TEST_F(SettingsRun, YesAndNoInAnyCase) {
  shared("DUPECHECK=yes\r\nCNV=in,yes\r\n");
  put("HUB.CFG", "NAME=Sysop,Hub Sysop\r\n1=J" + base("GENERAL") + ",1\r\n");
  put("HUB.CNF", "1\r\n1 General\r\n");
  PacketMessage toSysop = message(1, "Same", {"the same text"});
  toSysop.to = "SYSOP";
  // The two messages differ in subject but not in text, and the second still has to count as a
  // duplicate.
  packet("HUB.QWK", {toSysop, message(1, "Same again", {"the same text"})});
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects("GENERAL"), std::vector<std::string>{"Same"});
  EXPECT_EQ(logTexts().back(), "Total imported: 1, Dupes: 1, Bad: 0");
  // One message was stored, so the file holds one six-byte record.
  EXPECT_EQ(fs::file_size(dir.path() / "DUPES.DAT"), 6u);
  const testing::BinaryResult shown = runQbase({"show", "J" + base("GENERAL"), "1", "--json"});
  // The message was addressed to SYSOP and is stored to the second name of the NAME line in
  // HUB.CFG.
  EXPECT_NE(shown.out.find("\"to\":\"Hub Sysop\""), std::string::npos) << shown.out;
}

// With no HUBORIGIN and no ORIGIN, neither the stored message nor the reply
// ends in an empty line after the tear line.
TEST_F(SettingsRun, NoEmptyOriginLine) {
  shared("REPPATH=" + (dir.path() / "rep").string() + "/\r\n");
  fs::create_directories(dir.path() / "rep");
  put("HUB.CFG", "1=J" + base("GENERAL") + ",1\r\n");
  put("HUB.CNF", "1\r\n1 General\r\n");
  packet("HUB.QWK", {message(1, "In", {"hello"})});
  ASSERT_EQ(qtoss().exitCode, 0);
  // The tear line and its line end close the text.
  EXPECT_EQ(shownText("J" + base("GENERAL"), 1), "hello\\n---\\n");

  ASSERT_EQ(runQbase({"post", "J" + base("GENERAL"), "--from", "Local", "--to", "All", "--subject",
                   "Out", "--local"},
                  "reply\n")
                .exitCode,
            0);
  const testing::BinaryResult e = qtoss(false);
  ASSERT_EQ(e.exitCode, 0) << e.err;
  const std::string text = replyText(dir.path() / "rep" / "HUB.REP");
  // The last block is filled up with spaces, so they are cut off before the comparison. The byte
  // E3 is the line end in QWK text.
  const std::size_t end = text.find_last_not_of(' ');
  // A text of nothing but spaces gives npos, and end + 1 would then wrap round to 0.
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(text.substr(0, end + 1), "reply\xE3---\xE3") << text;
}

}  // namespace
}  // namespace qtoss
