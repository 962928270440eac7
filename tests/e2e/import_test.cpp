// Import runs of the built qtoss in temporary directories: real ZIP and ARJ
// packets, the bases checked through qbase, QTOSS.LOG, DUPES.DAT, the
// configuration line of a new JAM area, and what stays in QWKPATH.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

// Tests built on one fixture drop packets into a queue directory, run the program as a child
// process and judge it from outside by exit code, standard error and the files it leaves. SetUp()
// writes the configuration, packet() builds an archive, qtoss() runs the import, and subjects(),
// logTexts() and qwkFiles() read back the result. A packet still in the queue afterwards means
// that the run did not finish with it. State such as the bases and DUPES.DAT stays between runs
// inside one test, and several tests rely on that to provoke dupes. The kill test spawns the
// program itself and needs environ for it.
extern char** environ;

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::PacketMessage;
using testing::readWholeFile;
using testing::writeWholeFile;

// Takes the conference number, the subject and the text lines. Default arguments do not work
// through a function pointer, so a call has to give every argument.
constexpr auto* message = &testing::packetMessage;

// Googletest builds a new fixture for each test, so both directories start empty and nothing
// passes from one test to the next.
class ImportRun : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir;
  testing::ScopedTempDir scratch;  // TMPDIR: the run's own work directory goes here

  void SetUp() override {
    fs::create_directories(qwk());
    put("QTOSS.CFG", "NAME=Sysop\r\nQWKPATH=" + qwk().string() + "/\r\n");
    // Conferences 1 and 2 have an area of their own; BAD=AUTO names the directory in which an area
    // for an unlisted conference is made.
    put("HUB.CFG", "HUBORIGIN=1, * Origin: the hub\r\nBAD=AUTO," + msgs().string() + "/\r\n" +
                       "1=J" + base("GENERAL") + ",1\r\n2=J" + base("TECH") + ",1\r\n");
    // The first line is the number of conferences that follow. Conference 7 is named here but has
    // no line in HUB.CFG, so a message in it takes the path that creates a new area.
    put("HUB.CNF", "3\r\n1 General\r\n2 Tech\r\n7 Newcomers\r\n");
  }

  fs::path qwk() const { return dir.path() / "qwk"; }
  fs::path msgs() const { return dir.path() / "msgs"; }
  std::string base(const std::string& name) const { return (msgs() / name).string(); }
  void put(const std::string& name, std::string_view text) {
    writeWholeFile(dir.path() / name, text);
  }

  // A packet archive in QWKPATH made by Info-ZIP (or arj) from the messages.
  fs::path packet(const std::string& name, const std::vector<PacketMessage>& msgs,
                  const std::string& archiver = "zip") {
    // The packet's name is part of the directory name, so two packets never share a staging
    // directory.
    const fs::path staging = scratch.path() / ("staging-" + name);
    fs::create_directories(staging);
    testing::writePacketFiles(staging, testing::buildMessagesDat(msgs), "");
    fs::path p = qwk() / name;
    if (archiver == "zip") {
      testing::zipPacket(p, {staging / "MESSAGES.DAT"});
    } else {
      const fs::path arj = testing::findOnPath("arj");
      // Throws because the ASSERT macros work only in functions returning void; googletest reports
      // the exception as a failure of the test. Tests that ask for arj check for it first and
      // skip.
      if (arj.empty()) throw std::runtime_error("arj is not installed");
      // arj writes to a name with its own extension and the result is renamed, so the packet's
      // name never reaches arj. A rename cannot cross file systems, so scratch and dir must be on
      // the same one.
      const fs::path tmp = staging / "PACKET.ARJ";
      testing::BinaryRun run;
      // With -e arj stores the bare file name without its directory, and -y answers its questions,
      // as nobody is there to type.
      run.args = {arj.string(), "a", "-e", "-y", tmp.string(), (staging / "MESSAGES.DAT").string()};
      if (testing::runBinary(run).exitCode != 0) throw std::runtime_error("arj failed");
      fs::rename(tmp, p);
    }
    // The staging directory lies in the run's TMPDIR, so it has to go before the run or
    // scratchIsEmpty() would report it.
    fs::remove_all(staging);
    return p;
  }

  testing::BinaryResult qtoss(const std::map<std::string, std::string>& env = {}) {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qtoss").string(), "HUB", "/I"};
    run.workDir = dir.path();
    // Both variables are taken out of the child's environment, so a setting in the tester's shell
    // does not reach the run.
    run.unsetEnv = {"QTOSS", "RA"};
    run.env = {{"TMPDIR", scratch.path().string()}};
    // Entries of the caller come last and replace the defaults, which is how a test swaps PATH for
    // a directory that does not exist.
    for (auto& [k, v] : env) run.env[k] = v;
    return testing::runBinary(run);
  }

  // Subjects of the base's messages, in order, through qbase --json.
  std::vector<std::string> subjects(const std::string& name) {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qbase").string(), "list", "J" + base(name), "--json"};
    const testing::BinaryResult r = testing::runBinary(run);
    std::vector<std::string> out;
    // The match ends at the first quote, so subjects in these tests must not contain one. The exit
    // code is not looked at: a base that cannot be listed gives an empty vector, which tests use
    // to show that nothing was tossed.
    static const std::regex subject(R"re("subject":"([^"]*)")re");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), subject), end; it != end; ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }
  // Returns the text still escaped as JSON: a line end is a backslash and an n, so expected values
  // are written with a doubled backslash. If no text is found, the result holds the error output,
  // which then appears in the failure message.
  std::string shownText(const std::string& name, int number) {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qbase").string(), "show", "J" + base(name),
                std::to_string(number), "--json"};
    const testing::BinaryResult r = testing::runBinary(run);
    std::smatch m;
    // A backslash is matched together with the character after it, so an escaped quote does not
    // end the text: from a\"b the whole is captured, not just a and the backslash.
    static const std::regex text(R"re("text":"((?:[^"\\]|\\.)*)")re");
    return std::regex_search(r.out, m, text) ? std::string(m[1]) : "<none: " + r.err + ">";
  }

  std::vector<std::string> logTexts() {
    return testing::logTexts(dir.path() / "QTOSS.LOG");
  }
  std::vector<std::string> qwkFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(qwk())) out.push_back(e.path().filename());
    // A directory iterator gives no fixed order. After sorting, HUB.Q01 comes before HUB.QWK, and
    // expected lists must be written that way.
    std::sort(out.begin(), out.end());
    return out;
  }
  bool scratchIsEmpty() { return fs::is_empty(scratch.path()); }
};

TEST_F(ImportRun, TossesAZipPacketIntoJamBases) {
  // The fourth message repeats the text of the second under another subject in the same conference
  // and must be refused, so the subject does not tell messages apart.
  packet("HUB.QWK", {message(1, "Hello", {"First line", "Second line"}),
                     message(2, "Modems", {"Any 14k4 left?"}), message(7, "New", {"Unmapped"}),
                     message(2, "Modems again", {"Any 14k4 left?"})});
  const testing::BinaryResult r = qtoss({{"PATH", "/nonexistent"}});  // ZIP is built in
  ASSERT_EQ(r.exitCode, 0) << r.err;

  EXPECT_EQ(subjects("GENERAL"), std::vector<std::string>{"Hello"});
  EXPECT_EQ(subjects("TECH"), std::vector<std::string>{"Modems"});
  // The area made for Newcomers takes the first eight letters of the conference name in upper
  // case.
  EXPECT_EQ(subjects("NEWCOMER"), std::vector<std::string>{"New"});
  const std::string text = shownText("GENERAL", 1);
  EXPECT_TRUE(text.starts_with("First line\\nSecond line\\n---\\n ")) << text;
  // The three bytes are a black square in UTF-8. The origin text set by HUBORIGIN for conference 1
  // closes the message.
  EXPECT_TRUE(text.ends_with(std::string("QTOSS ") + QTOSS_VERSION +
                             " \xE2\x96\xA0  * Origin: the hub\\n"))
      << text;

  // The conferences come in the order 1, 2, 7, 2, and each change gives a line of its own, so Tech
  // is logged twice although its base holds one message. The message for conference 7 counts as
  // imported and also as bad: 3 imported and 1 dupe make up the 4 messages.
  const std::vector<std::string> want = {"QTOSS started",
                                         "Processing HUB for import",
                                         "Processing HUB.QWK",
                                         "Imported 1 from General",
                                         "Imported 1 from Tech",
                                         "Created new JAM area J" + base("NEWCOMER"),
                                         "Imported 1 from Newcomers",
                                         "Imported 1 from Tech",
                                         "Total imported: 3, Dupes: 1, Bad: 1"};
  EXPECT_EQ(logTexts(), want);
  const std::string cfg = readWholeFile(dir.path() / "HUB.CFG");
  EXPECT_TRUE(cfg.ends_with("\r\n7=J" + base("NEWCOMER") + ",1\r\n")) << cfg;
  // Six bytes for each stored message: three were stored, so 18 bytes, and the dupe added nothing.
  EXPECT_EQ(fs::file_size(dir.path() / "DUPES.DAT"), 3u * 6u);
  EXPECT_TRUE(qwkFiles().empty());
  EXPECT_TRUE(scratchIsEmpty());  // the run's own work directory is gone
}

// Packets that unpack to more than they may, or to two files where the
// reader would see one, are kept whole with the reason in the log and the
// run's code; the work directory is left empty, and the packet after them
// is tossed as it would be alone.
TEST_F(ImportRun, PacketsTheUnpackingRefusesAreKept) {
  const bool haveArj = !testing::findOnPath("arj").empty();
  const fs::path staging = scratch.path() / "staging";
  const fs::path other = scratch.path() / "other";
  // The name selects which extra files join MESSAGES.DAT in the archive; twins runs once per
  // archiver, and the expected wording differs between them (members or files).
  struct Case {
    std::string name;
    std::string archiver;  // zip: the built-in PKUNZIP unpacks; arj: Debian's arj
    std::string problem;   // what the log line says after "Refused HUB.QWK: "
  } cases[] = {
      {"zeros", "zip", "members unpack to 3000384 bytes, more than the limit of 1 MB"},
      {"many", "zip", "more than 4096 members"},
      {"twins", "zip", "members MESSAGES.DAT and messages.dat differ only in case"},
      {"twins", "arj", "files MESSAGES.DAT and messages.dat differ only in case"},
  };
  // The lowered limit lets a file of three million bytes exceed it, so the test needs no huge
  // packet.
  put("QTOSS.CFG", "NAME=Sysop\r\nQWKPATH=" + qwk().string() + "/\r\nUNPACKLIMIT=1\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " by " + c.archiver);
    if (c.archiver == "arj" && !haveArj) {
      // Fails without leaving the loop, so a missing arj does not hide the results of the other
      // cases.
      ADD_FAILURE() << "arj is not installed (scripts/install-deps.sh installs it)";
      continue;
    }
    fs::remove_all(staging);
    fs::remove_all(other);
    fs::create_directories(staging);
    fs::create_directories(other);
    testing::writePacketFiles(staging, testing::buildMessagesDat({message(1, "Kept", {"back"})}),
                              "");
    std::vector<fs::path> files{staging / "MESSAGES.DAT"};
    if (c.name == "zeros") {
      // Zeros pack down to almost nothing. The total in the message is these 3000000 bytes plus
      // 384 for MESSAGES.DAT, which is three QWK blocks of 128 bytes.
      writeWholeFile(staging / "ZERO.DAT", std::string(3'000'000, '\0'));
      files.push_back(staging / "ZERO.DAT");
    } else if (c.name == "many") {
      // These 4096 files and MESSAGES.DAT make 4097 members, one more than allowed.
      for (int i = 0; i < 4096; ++i) {
        files.push_back(other / ("F" + std::to_string(i)));
        writeWholeFile(files.back(), "x");
      }
    } else {
      // The twin holds a message of its own, which a reader of one name never sees.
      testing::writePacketFiles(other, testing::buildMessagesDat({message(1, "Twin", {"hidden"})}),
                                "");
      files.push_back(other / "messages.dat");
      // The builder writes the fixed name MESSAGES.DAT, so the twin is made in a directory of its
      // own and then renamed; in the same directory it would overwrite the first file.
      fs::rename(other / "MESSAGES.DAT", files.back());
    }
    const fs::path p = qwk() / "HUB.QWK";
    if (c.archiver == "zip") {
      testing::zipPacket(p, files);
    } else {
      testing::BinaryRun arj;
      arj.args = {testing::findOnPath("arj").string(), "a", "-e", "-y",
                  (scratch.path() / "P.ARJ").string()};
      for (const fs::path& f : files) arj.args.push_back(f.string());
      ASSERT_EQ(testing::runBinary(arj).exitCode, 0);
      fs::rename(scratch.path() / "P.ARJ", p);
    }
    fs::remove_all(staging);
    fs::remove_all(other);
    const std::string bytes = readWholeFile(p);
    // The archive itself stays below the limit, so a refusal can only come from what it holds, not
    // from its own size.
    ASSERT_LT(bytes.size(), 1'000'000u);
    packet("HUB.Q01", {message(1, "Next", {"after the refused one"})});

    const testing::BinaryResult r = qtoss();
    // The run reports 100 for the kept packet even though the one after it was tossed.
    EXPECT_EQ(r.exitCode, 100) << r.err;
    EXPECT_EQ(readWholeFile(p), bytes);
    const std::vector<std::string> log = logTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "Refused HUB.QWK: " + c.problem), log.end())
        << ::testing::PrintToString(log);
    EXPECT_EQ(subjects("GENERAL"), std::vector<std::string>{"Next"});  // once: later ones are dupes
    EXPECT_EQ(qwkFiles(), std::vector<std::string>{"HUB.QWK"});
    EXPECT_TRUE(scratchIsEmpty());
    // The bases and DUPES.DAT stay for the next case, but the log starts afresh so that an older
    // line cannot satisfy the search.
    fs::remove(dir.path() / "QTOSS.LOG");
  }
}

// The twin that arj left from a refused packet is not read as the next
// packet's MESSAGES.DAT when that one unpacks to nothing.
TEST_F(ImportRun, ALeftoverTwinDoesNotPassForTheNextPacket) {
  const fs::path arj = testing::findOnPath("arj");
  if (arj.empty()) GTEST_SKIP() << "arj is not installed";
  const fs::path upper = scratch.path() / "upper", lower = scratch.path() / "lower";
  fs::create_directories(upper);
  fs::create_directories(lower);
  testing::writePacketFiles(upper, testing::buildMessagesDat({message(1, "Upper", {"u"})}), "");
  testing::writePacketFiles(lower, testing::buildMessagesDat({message(1, "Twin", {"t"})}), "");
  fs::rename(lower / "MESSAGES.DAT", lower / "messages.dat");
  testing::BinaryRun pack;
  pack.args = {arj.string(), "a", "-e", "-y", (scratch.path() / "P.ARJ").string(),
               (upper / "MESSAGES.DAT").string(), (lower / "messages.dat").string()};
  ASSERT_EQ(testing::runBinary(pack).exitCode, 0);
  // HUB.QWK holds both spellings, so unpacking it can leave a MESSAGES.DAT and a messages.dat in
  // the work directory.
  fs::rename(scratch.path() / "P.ARJ", qwk() / "HUB.QWK");
  fs::remove_all(upper);
  fs::remove_all(lower);
  // Starts with the two bytes that mark an ARJ archive, but there is nothing in it to unpack.
  writeWholeFile(qwk() / "HUB.Q01", "\x60\xEA not really an arj archive");

  const testing::BinaryResult r = qtoss();
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(qwkFiles(), (std::vector<std::string>{"HUB.Q01", "HUB.QWK"}));
  // Had a leftover file been read for HUB.Q01, Upper or Twin would now be in the base.
  EXPECT_TRUE(subjects("GENERAL").empty());
}

TEST_F(ImportRun, ArjPacketThroughDebiansArj) {
  if (testing::findOnPath("arj").empty()) GTEST_SKIP() << "arj is not installed";
  // The ARJ packet is made first and its name sorts first, yet the base must list By ZIP before By
  // ARJ: HUB.QWK is tossed ahead of HUB.Q01.
  packet("HUB.Q01", {message(1, "By ARJ", {"packed with arj"})}, "arj");
  packet("HUB.QWK", {message(1, "By ZIP", {"packed with zip"})});
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects("GENERAL"), (std::vector<std::string>{"By ZIP", "By ARJ"}));
  EXPECT_TRUE(qwkFiles().empty());
}

TEST_F(ImportRun, NoArchiverOnPathLeavesAnArjPacketAlone) {
  if (testing::findOnPath("arj").empty()) GTEST_SKIP() << "arj is not installed";
  // Packed while the test's own PATH still finds arj; only the child run gets the useless PATH.
  // The name HUB.QWK says nothing about the archive type.
  packet("HUB.QWK", {message(1, "By ARJ", {"packed with arj"})}, "arj");
  const testing::BinaryResult r = qtoss({{"PATH", "/nonexistent"}});
  EXPECT_EQ(r.exitCode, 100) << r.err;  // no MESSAGES.DAT came out of it: kept
  EXPECT_EQ(qwkFiles(), std::vector<std::string>{"HUB.QWK"});
  EXPECT_TRUE(subjects("GENERAL").empty());
}

TEST_F(ImportRun, NoPacketAtAll) {
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Finding no packet is no error: the exit code is 0, and the log still closes with a line of
  // totals.
  EXPECT_EQ(logTexts(), (std::vector<std::string>{"QTOSS started", "Processing HUB for import",
                                                  "No packet HUB.Q* in " + qwk().string() + "/",
                                                  "Total imported: 0, Dupes: 0, Bad: 0"}));
}

TEST_F(ImportRun, CorruptArchiveIsKeptAndTheGoodPacketTossed) {
  packet("HUB.QWK", {message(1, "Good one", {"from the good packet"})});
  // Opens with the signature of a ZIP entry, so only what follows shows that it is no archive.
  writeWholeFile(qwk() / "HUB.Q01", "PK\x03\x04 this is no zip archive at all");
  const testing::BinaryResult r = qtoss();
  EXPECT_EQ(r.exitCode, 100) << r.err;
  EXPECT_EQ(qwkFiles(), (std::vector<std::string>{"HUB.Q01"}));
  EXPECT_EQ(subjects("GENERAL"), std::vector<std::string>{"Good one"});
  // With the broken file gone the same setup must end with 0, which ties the earlier 100 to that
  // file. The good message stays single because its packet was removed by the first run.
  fs::remove(qwk() / "HUB.Q01");
  const testing::BinaryResult again = qtoss();
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(subjects("GENERAL"), std::vector<std::string>{"Good one"});
  EXPECT_TRUE(qwkFiles().empty());
}

// Conference numbers are 16-bit unsigned: one past 32767 makes its area and
// its configuration line once, and the next run finds both.
TEST_F(ImportRun, AConferenceAbove32767IsCreatedOnce) {
  // Held in a signed 16-bit number, 40000 would turn into -25536. HUB.CNF does not list the
  // conference, so its base is named after the number.
  packet("HUB.QWK", {message(40000, "High", {"from a high conference"})});
  ASSERT_EQ(qtoss().exitCode, 0);
  // The text has to differ from the first run's, or the message would be refused as a dupe.
  packet("HUB.QWK", {message(40000, "High again", {"another text"})});
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects("40000"), (std::vector<std::string>{"High", "High again"}));
  const std::string cfg = readWholeFile(dir.path() / "HUB.CFG");
  const std::string line = "40000=J" + base("40000") + ",1\r\n";
  EXPECT_TRUE(cfg.ends_with(line)) << cfg;
  // find() gives the first place where the line occurs; it equals the start of the last line only
  // if the line is there once.
  EXPECT_EQ(cfg.find(line), cfg.size() - line.size()) << "appended twice: " << cfg;
  int created = 0;
  for (const auto& l : logTexts()) created += l.starts_with("Created new JAM area") ? 1 : 0;
  EXPECT_EQ(created, 1);
}

// DUPES.DAT is shared by every hub: a hub whose MAXDUPES is 0 still refuses
// the keys it knows, but neither adds keys nor takes any away.
TEST_F(ImportRun, MaxDupesZeroKeepsEveryHubsKeys) {
  packet("HUB.QWK", {message(1, "Known", {"seen before"}), message(2, "Other", {"another"})});
  ASSERT_EQ(qtoss().exitCode, 0);
  const std::string keys = readWholeFile(dir.path() / "DUPES.DAT");
  ASSERT_EQ(keys.size(), 2u * 6u);

  put("HUB.CFG", readWholeFile(dir.path() / "HUB.CFG") + "MAXDUPES=0\r\n");
  fs::remove(dir.path() / "QTOSS.LOG");
  // The first text is known from the run before and is refused under its new subject. The other
  // two are stored, but their keys must not appear in DUPES.DAT.
  packet("HUB.QWK", {message(1, "Known again", {"seen before"}), message(1, "New", {"fresh"}),
                     message(2, "Newer", {"fresher"})});
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects("GENERAL"), (std::vector<std::string>{"Known", "New"}));
  // Compared byte for byte, so a key added, dropped or moved would show.
  EXPECT_EQ(readWholeFile(dir.path() / "DUPES.DAT"), keys);
  const std::vector<std::string> log = logTexts();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "MAXDUPES is 0: this run adds no keys to DUPES.DAT and removes none"),
            1)
      << ::testing::PrintToString(log);
  EXPECT_EQ(log.back(), "Total imported: 2, Dupes: 1, Bad: 0");
}

// The run's own files are never written through a symbolic link: one in
// their place stops the run, naming the file, before anything is tossed.
TEST_F(ImportRun, AStateFileThatIsASymbolicLinkStopsTheRun) {
  // Each file is tried with a link to an existing file, whose content must survive, and with a
  // dangling link, through which no file may be created.
  struct Case {
    const char* file;
    bool targetExists;
  } cases[] = {{"DUPES.DAT", true}, {"QTOSS.LOG", true}, {"DUPES.DAT", false},
               {"QTOSS.LOG", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.targetExists ? " to a file" : " to nothing"));
    const fs::path target = scratch.path() / "elsewhere";
    fs::remove(target);
    if (c.targetExists) writeWholeFile(target, "not qtoss's");
    // Removes the link left by the round before, not its target; create_symlink() fails if the
    // name is still taken. Removing a file that does not exist is no error.
    fs::remove(dir.path() / "DUPES.DAT");
    fs::remove(dir.path() / "QTOSS.LOG");
    fs::create_symlink(target, dir.path() / c.file);
    packet("HUB.QWK", {message(1, "Kept", {"not tossed"})});
    const testing::BinaryResult r = qtoss();
    EXPECT_EQ(r.exitCode, 95) << r.err;
    // The reason is looked for on standard error, since the log itself may be the file that was
    // replaced by a link.
    EXPECT_NE(r.err.find(std::string(c.file) + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it is a symbolic link"), std::string::npos) << r.err;
    // exists() follows links, and target is the path the link points to: a dangling link must
    // still lead to nothing after the run.
    EXPECT_EQ(fs::exists(target), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(readWholeFile(target), "not qtoss's");
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / c.file));
    EXPECT_EQ(qwkFiles(), std::vector<std::string>{"HUB.QWK"});
    EXPECT_TRUE(subjects("GENERAL").empty());
  }
}

TEST_F(ImportRun, PacketNameWithShellCharactersIsOneArgument) {
  // A shell would end its command at the semicolon and run touch. The file it would leave is
  // looked for both in the run's working directory and in QWKPATH.
  const std::string name = "HUB.Q1;touch PWNED";
  packet(name, {message(1, "Odd name", {"still tossed"})});
  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(subjects("GENERAL"), std::vector<std::string>{"Odd name"});
  EXPECT_FALSE(fs::exists(dir.path() / "PWNED"));
  EXPECT_FALSE(fs::exists(qwk() / "PWNED"));
  EXPECT_TRUE(qwkFiles().empty());
}

TEST_F(ImportRun, MessageThatCannotBeStoredKeepsItsPacket) {
  // Conference 2's base lies under a plain file: no directory can be made.
  writeWholeFile(dir.path() / "blocker", "");
  put("HUB.CFG", "1=J" + base("GENERAL") + ",1\r\n2=J" + (dir.path() / "blocker" / "TECH").string() +
                     ",1\r\n");
  packet("HUB.QWK", {message(1, "Stored", {"fine"})});
  // One message of this packet can be stored and one cannot, so the packet as a whole must stay
  // while HUB.QWK goes.
  packet("HUB.Q01", {message(1, "Stored too", {"also fine"}), message(2, "Lost?", {"no"})});
  const testing::BinaryResult r = qtoss();
  EXPECT_EQ(r.exitCode, 100) << r.err;
  EXPECT_EQ(qwkFiles(), std::vector<std::string>{"HUB.Q01"});
  EXPECT_EQ(subjects("GENERAL"), (std::vector<std::string>{"Stored", "Stored too"}));
  bool logged = false;
  // Only the start of the line is compared; whatever follows it is left open.
  for (const auto& l : logTexts()) logged |= l.starts_with("Not stored: HUB.Q01 message #1 (conference 2)");
  EXPECT_TRUE(logged);
  // Two keys for three messages: the one that was not stored leaves none, so a later run on the
  // kept packet does not take it for a dupe.
  EXPECT_EQ(fs::file_size(dir.path() / "DUPES.DAT"), 2u * 6u);
}

// A run killed in the middle of a large packet, then run again: every message
// is in the base, and at most the one in flight twice.
TEST_F(ImportRun, SecondRunAfterAKillLosesNothing) {
  constexpr int count = 4000;
  std::vector<PacketMessage> all;
  for (int i = 0; i < count; ++i) {
    // The number is in the text as well as in the subject, because messages with equal text would
    // be refused as dupes.
    all.push_back(message(1, "Msg " + std::to_string(i),
                           {"Message number " + std::to_string(i), std::string(600, 'x')}));
  }
  packet("HUB.QWK", all);

  const std::string program = testing::binaryPath("qtoss").string();
  // Set in the test's own process, because the child is started with environ and not through
  // qtoss().
  setenv("TMPDIR", scratch.path().c_str(), 1);
  std::vector<std::string> args = {program, "HUB", "/I"};
  // The pointers lead into the strings of args, which must therefore stay unchanged until the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Changes the directory in the child only, so the test process stays where it is.
  posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // Kill it once a good part of the packet is in the base.
  const fs::path index = msgs() / "GENERAL.jdx";
  // Polls for at least four seconds in steps of 2 ms. The error code overload is needed because
  // the index does not exist until the run creates the base, and the other overload would throw.
  for (int i = 0; i < 2000; ++i) {
    std::error_code ec;
    const auto size = fs::file_size(index, ec);
    // A JAM index has 8 bytes per message, so the limit is 8 * 4000 / 3 = 10666 bytes, about a
    // third of the packet.
    if (!ec && size >= 8u * count / 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // SIGKILL cannot be caught, so the run gets no chance to finish a message or tidy up.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // If the run had already ended, the rest would prove nothing, so that counts as a failure here.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be killed";
  const std::size_t before = subjects("GENERAL").size();
  EXPECT_GT(before, 0u);
  EXPECT_LT(before, static_cast<std::size_t>(count));
  EXPECT_EQ(qwkFiles(), std::vector<std::string>{"HUB.QWK"});

  const testing::BinaryResult r = qtoss();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, int> seen;
  for (const auto& s : subjects("GENERAL")) seen[s] += 1;
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));  // none lost
  int twice = 0;
  // Adds up the surplus copies: 4001 messages with 4000 different subjects give 1, the most that
  // is allowed.
  for (const auto& [s, n] : seen) twice += n - 1;
  EXPECT_LE(twice, 1);
  EXPECT_TRUE(qwkFiles().empty());
}

}  // namespace
}  // namespace qtoss
