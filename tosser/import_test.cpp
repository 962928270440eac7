// The import run: packet order and rounds, conference switching, the
// bad-message modes and automatic JAM areas, name conversion, the lock
// shared with other writers, and mail that cannot be stored.
#include "tosser/import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "msgbase/base_id.h"
#include "msgbase/hudson/hudson_check.h"
#include "msgbase/jam/jam_check.h"
#include "msgbase/text.h"
#include "tosser/import_test_fixture.h"
#include "tosser/resume_record.h"
#include "tosser/run_aborted.h"

namespace qtoss {
namespace {

using testing::msg;
using testing::tossedNames;
using testing::PacketMessage;

constexpr const char* general = "JC:\\MSGS\\GENERAL";
constexpr const char* tech = "JC:\\MSGS\\TECH";
constexpr const char* badBase = "JC:\\MSGS\\BAD";

TEST(OrderPackets, QwkFirstThenAscendingExtension) {
  struct Case {
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {{"HUB.Q02", "HUB.QWK", "HUB.Q01"}, {"HUB.QWK", "HUB.Q01", "HUB.Q02"}},
      {{"HUB.Q03", "HUB.Q01", "HUB.Q02"}, {"HUB.Q01", "HUB.Q02", "HUB.Q03"}},
      {{"HUB.Q10", "HUB.Q02", "hub.qwk"}, {"hub.qwk", "HUB.Q02", "HUB.Q10"}},
      {{"HUB.Q01"}, {"HUB.Q01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.front());
    std::vector<std::string> names = c.in;
    orderPackets(names);
    EXPECT_EQ(names, c.out);
  }
}

class ImportTest : public testing::ImportFixture {
 protected:
  void SetUp() override {
    mapConference(1, general);
    mapConference(2, tech, 2);
    run.settings.hubOriginLines[1] = "origin one";
    run.settings.hubOriginLines[2] = "origin two";
    run.conferenceNames.add(1, "General");
    run.conferenceNames.add(2, "Tech");
    run.conferenceNames.add(12, "GENERAL");
  }
};

TEST_F(ImportTest, PacketsAreTossedInOrderAndInRoundsOfTwenty) {
  std::vector<std::string> expected = {"HUB.QWK"};
  addPacket("HUB.QWK", {msg(1, {"packet QWK"})});
  for (int i = 25; i >= 1; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "HUB.Q%02d", i);
    addPacket(name, {msg(1, {std::string("packet ") + name})});
  }
  for (int i = 1; i <= 25; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "HUB.Q%02d", i);
    expected.push_back(name);
  }
  addPacket("OTHER.QWK", {msg(1, {"not ours"})});
  importAll();
  std::vector<std::string> order;
  for (const auto& a : unpacked) order.push_back(a.substr(std::string(qwkDir).size()));
  EXPECT_EQ(order, expected);
  ASSERT_TRUE(run.tossedPackets.has_value());
  EXPECT_EQ(tossedNames(run), expected);
  EXPECT_EQ(stored(general).size(), 26u);
  EXPECT_EQ(run.outcome.exitCode(), 0);
}

// A hub's packet may hold more messages than 16 bits count.
TEST_F(ImportTest, TotalsCountPastSixteenBits) {
  constexpr std::uint32_t count = 65537;
  run.settings.dupeCheck = false;
  std::vector<PacketMessage> msgs;
  msgs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) msgs.push_back(msg(1, {}));
  msgs.push_back(msg(2, {"one more, so the conference's line is written"}));
  addPacket("HUB.QWK", msgs);
  importAll();
  EXPECT_EQ(run.totals.totalImported, count + 1);
  EXPECT_TRUE(logHas("Imported 65537 from General"));
}

TEST_F(ImportTest, AlternatingConferencesLogEveryChange) {
  addPacket("HUB.QWK", {msg(1, {"a"}), msg(1, {"b"}), msg(2, {"c"}), msg(1, {"d"})});
  addPacket("HUB.Q01", {msg(2, {"e"})});
  importAll();
  const std::vector<std::string> want = {"Processing HUB.QWK", "Imported 2 from General",
                                         "Imported 1 from Tech", "Processing HUB.Q01",
                                         "Imported 1 from General"};
  EXPECT_EQ(logLines(), want);
  // The last conference is left for the driver's end-of-run line.
  EXPECT_EQ(run.totals.currentConference, 2);
  EXPECT_EQ(run.totals.conferenceImported, 1);
  EXPECT_EQ(stored(general).size(), 3u);
  EXPECT_EQ(stored(tech).size(), 2u);
  EXPECT_EQ(run.totals.totalImported, 5);
  EXPECT_EQ(run.totals.bad, 0);
}

TEST_F(ImportTest, AutoModeCreatesTheJamAreaAndKeepsThePreviousSettings) {
  run.settings.badMode = BadMode::Auto;
  run.settings.autoJamPath = "C:\\MSGS\\";
  mapConference(3, "JC:\\MSGS\\LOCAL", 1, true);  // leaves its messages unsent
  run.settings.hubOriginLines[1] = "origin one";
  addPacket("HUB.QWK", {msg(3, {"local"}), msg(12, {"first"}), msg(12, {"second"})});
  importAll();

  // Conference 1 has GENERAL, the name conference 12's would be.
  const std::string created = "JC:\\MSGS\\GENERA12";
  EXPECT_TRUE(logHas("Created new JAM area " + created));
  EXPECT_EQ(mem.fileText("HUB.CFG"), "12=" + created + ",1\r\n");
  EXPECT_EQ(run.conferences.conferenceBaseId(12), created);
  EXPECT_EQ(run.totals.bad, 1);
  EXPECT_EQ(run.totals.totalImported, 3);
  const auto got = stored(created);
  ASSERT_EQ(got.size(), 2u);
  // Settings of conference 3 are still in force: not marked Sent.
  EXPECT_FALSE(got[0].sent);
  EXPECT_EQ(got[0].lines, (std::vector<std::string>{"first", "---", "origin one"}));
  EXPECT_EQ(got[0].lines.front(), "first");  // no AREA line: it has a base of its own now
}

TEST_F(ImportTest, AutoModeFirstConferenceOfTheRunHasEmptyOriginAndSent) {
  run.settings.badMode = BadMode::Auto;
  run.settings.autoJamPath = "C:\\MSGS\\";
  addPacket("HUB.QWK", {msg(4711, {"hello"})});
  importAll();
  const auto got = stored("JC:\\MSGS\\4711");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].sent);
  EXPECT_EQ(got[0].lines, (std::vector<std::string>{"hello", "---"}));  // no empty origin line
}

TEST_F(ImportTest, UnknownBaseTypeGoesToTheBadBase) {
  run.settings.badMode = BadMode::Keep;
  run.settings.badBaseId = badBase;
  mapConference(5, "EC:\\EZY\\");
  run.conferenceNames.add(5, "Ezy");
  addPacket("HUB.QWK", {msg(5, {"one"}), msg(5, {"two"})});
  importAll();
  std::size_t reports = 0;
  for (const auto& l : logLines()) reports += l == "Bad Base Type: EC:\\EZY\\";
  EXPECT_EQ(reports, 1u);  // once for the conference, not for each message
  const auto got = stored(badBase);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].lines.front(), "AREA:@QHUB 5 Ezy");
  EXPECT_EQ(run.totals.bad, 1);
  EXPECT_EQ(run.totals.totalImported, 0);
}

TEST_F(ImportTest, KeepAndIgnoreModesForAConferenceWithoutBase) {
  struct Case {
    BadMode mode;
    std::string badBaseId;
    std::size_t inBadBase;  // after this run and the ones before
    int exitCode;           // 100: the unmapped messages had nowhere to go
  };
  const Case cases[] = {{BadMode::Keep, badBase, 2, 0}, {BadMode::Ignore, "", 2, 0},
                        {BadMode::Keep, "", 2, 100}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(++round);
    run.settings.badMode = c.mode;
    run.settings.badBaseId = c.badBaseId;
    run.totals = {};
    run.outcome = {};
    const std::string tag = std::to_string(round);
    addPacket("HUB.QWK", {msg(9, {"unmapped", tag}), msg(9, {"again", tag}),
                          msg(1, {"mapped", tag})});
    importAll();
    EXPECT_EQ(stored(badBase).size(), c.inBadBase);
    EXPECT_EQ(run.totals.bad, 1);
    EXPECT_EQ(run.totals.totalImported, 1);
    EXPECT_EQ(run.outcome.exitCode(), c.exitCode);
  }
  EXPECT_EQ(stored(badBase).at(0).lines.front(), "AREA:@QHUB 9 9");
}

TEST_F(ImportTest, IncomingSysopNamesBecomeTheHubSysop) {
  run.settings.convertIncoming = true;
  PacketMessage toSysop = msg(1, {"to"});
  toSysop.to = "Sysop";
  PacketMessage fromSysops = msg(1, {"from"});
  fromSysops.from = "SYSOPS";
  PacketMessage other = msg(1, {"other"});
  other.to = "Sys Op";
  addPacket("HUB.QWK", {toSysop, fromSysops, other});

  run.settings.hubSysopName = "JOHN DOE";
  importAll();
  auto got = stored(general);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].to, "JOHN DOE");
  EXPECT_EQ(got[1].from, "JOHN DOE");
  EXPECT_EQ(got[2].to, "Sys Op");

  run.settings.hubSysopName = "";
  run.settings.dupeCheck = false;
  addPacket("HUB.QWK", {toSysop});
  importAll();
  got = stored(general);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].to, "All");
}

TEST_F(ImportTest, MissingDirectoriesAreMadeAndTheBaseOpened) {
  mapConference(6, "JC:\\NEW\\DEEP\\AREA");
  addPacket("HUB.QWK", {msg(6, {"into a new directory"})});
  importAll();
  EXPECT_EQ(stored("JC:\\NEW\\DEEP\\AREA").size(), 1u);
  EXPECT_EQ(run.outcome.exitCode(), 0);
}

// A Squish base the run makes keeps at most 200 messages; the older ones
// that make room for new mail are named in the log, never removed unsaid.
TEST_F(ImportTest, MessagesASquishLimitRemovesAreLogged) {
  run.settings.dupeCheck = false;
  mapConference(6, "SC:\\MSGS\\LIMITED");
  std::vector<PacketMessage> messages;
  for (int i = 1; i <= 203; ++i) messages.push_back(msg(6, {"number " + std::to_string(i)}));
  addPacket("HUB.QWK", messages);
  importAll();
  EXPECT_EQ(run.outcome.exitCode(), 0);
  const auto kept = stored("SC:\\MSGS\\LIMITED");
  ASSERT_EQ(kept.size(), 200u);
  ASSERT_FALSE(kept.front().lines.empty());
  EXPECT_EQ(kept.front().lines.front(), "number 4");
  int removals = 0;
  for (const std::string& line : logLines()) {
    if (line.find(": removed the oldest message to keep the base within its limit of 200") !=
        std::string::npos)
      ++removals;
  }
  EXPECT_EQ(removals, 3) << ::testing::PrintToString(logLines());
  EXPECT_TRUE(logHas("Msg #201 of SC:\\MSGS\\LIMITED: removed the oldest message to keep the base "
                     "within its limit of 200"))
      << ::testing::PrintToString(logLines());
}

TEST_F(ImportTest, MailThatCannotBeStoredKeepsItsPacket) {
  mapConference(6, "JC:\\BROKEN\\AREA");
  // Nothing named BROKEN can be made or created.
  faulty.failNextFor(FaultyDos::Op::MakeDir, "BROKEN", DosCode::AccessDenied, FaultyDos::forever);
  addPacket("HUB.QWK", {msg(1, {"fine"})});
  addPacket("HUB.Q01", {msg(1, {"fine too"}), msg(6, {"nowhere to go"}), msg(2, {"after"})});
  importAll();
  EXPECT_EQ(tossedNames(run), std::vector<std::string>{"HUB.QWK"});
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
  EXPECT_TRUE(logHas("Not stored: HUB.Q01 message #1 (conference 6): cannot open "
                     "JC:\\BROKEN\\AREA (PathNotFound(3))"))
      << ::testing::PrintToString(logLines());
  EXPECT_TRUE(logHas("Kept HUB.Q01 in the QWK directory: not all of its mail was stored"));
  // The rest of the packet was tossed; the lost message left no key.
  EXPECT_EQ(stored(general).size(), 2u);
  EXPECT_EQ(stored(tech).size(), 1u);
  EXPECT_EQ(run.dupes.size(), 3u);
}

// A disk that fills while the base is made, or while a message is stored:
// the log names the base and says the disk is full, the packet stays, the
// base is left whole or not at all, and a run after space was freed stores
// the message.
TEST_F(ImportTest, AFullDiskIsNamedAndTheNextRunStoresTheMail) {
  const struct {
    const char* name;
    const char* file;  // whose writes fail
    bool baseBefore;
    std::vector<std::string> lines;
  } cases[] = {
      {"while the base is made", "GENERAL.JHR", false,
       {"Cannot open JC:\\MSGS\\GENERAL: disk full (DiskFull(39))",
        "Not stored: HUB.QWK message #1 (conference 1): cannot open JC:\\MSGS\\GENERAL: disk "
        "full (DiskFull(39))"}},
      {"while a message is stored", "GENERAL.JDT", true,
       {"Not stored: HUB.QWK message #1 (conference 1) in JC:\\MSGS\\GENERAL: disk full "
        "(DiskFull(39))"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : mem.list("C:\\MSGS")) (void)mem.remove("C:\\MSGS\\" + name);
    if (c.baseBefore) {
      ASSERT_TRUE(stored(general).empty());
    }
    const std::vector<std::string> before = mem.list("C:\\MSGS");
    addPacket("HUB.QWK", {msg(1, {std::string("mail ") + c.name})});
    faulty.failNextFor(FaultyDos::Op::Write, c.file, DosCode::DiskFull, FaultyDos::forever);
    importAll();
    for (const auto& line : c.lines)
      EXPECT_TRUE(logHas(line)) << line << "\n" << ::testing::PrintToString(logLines());
    EXPECT_EQ(run.outcome.exitCode(), diskFullExitCode);
    EXPECT_TRUE(tossedNames(run).empty());  // kept
    EXPECT_EQ(mem.list("C:\\MSGS"), before);

    faulty.clear();
    run.outcome = {};
    importAll();
    EXPECT_EQ(run.outcome.exitCode(), 0);
    EXPECT_EQ(stored(general).size(), 1u);
    EXPECT_EQ(tossedNames(run), std::vector<std::string>{"HUB.QWK"});
    ASSERT_EQ(mem.remove(std::string(qwkDir) + "HUB.QWK"), DosCode::Ok);
  }
}

// A run killed between two writes of a message leaves a count that missed
// it; the run after it, which finds the packet in the resume record, sets
// the base right before storing into it. A run after a clean end does not
// look.
TEST_F(ImportTest, TheRunAfterAStoppedOneRepairsTheBasesItOpens) {
  addPacket("HUB.QWK", {msg(1, {"one"}), msg(1, {"two"})});
  importAll();
  // What the driver does after a clean end: the packets and their record go.
  auto cleanEnd = [&](const char* packet) {
    ASSERT_EQ(mem.remove(std::string(qwkDir) + packet), DosCode::Ok);
    (void)mem.remove(resumeFileName(run.bbsId));
  };
  cleanEnd("HUB.QWK");
  const std::string jhr = "C:\\MSGS\\GENERAL.jhr";
  auto plantStaleCount = [&] {
    std::string bytes = mem.fileText(jhr);
    bytes[12] = 1;
    mem.putFile(jhr, bytes);
  };
  const std::string repaired = "Repaired JC:\\MSGS\\GENERAL: active messages set from 1 to ";

  plantStaleCount();  // two messages, counted as one
  addPacket("HUB.Q01", {msg(1, {"three"})});
  importAll();
  EXPECT_FALSE(logHas(repaired + "2"));
  EXPECT_TRUE(jam::checkBase(run.files, "C:\\MSGS\\GENERAL").damaged());
  cleanEnd("HUB.Q01");

  // As a killed run leaves it: the record names a packet not finished.
  plantStaleCount();
  mem.putFile(resumeFileName(run.bbsId),
              asText(encodeResumeFile({ResumeEntry{PacketStamp{"HUB.Q09", 100, 0}, {5, 0}}})));
  addPacket("HUB.Q02", {msg(1, {"four"})});
  importAll();
  EXPECT_TRUE(logHas(repaired + "3")) << ::testing::PrintToString(logLines());
  const CheckReport r = jam::checkBase(run.files, "C:\\MSGS\\GENERAL");
  EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  EXPECT_EQ(stored(general).size(), 4u);
}

TEST_F(ImportTest, EveryBaseAPacketWroteIsSyncedBeforeThePacketCounts) {
  run.settings.dupeCheck = false;
  mapConference(3, "JC:\\MSGS\\QUIET");
  // general, tech, general again: the two bases stay open across the changes
  // and are synced once each when the packet is done, three files each.
  addPacket("HUB.QWK", {msg(1, {"one"}), msg(2, {"two"}), msg(1, {"three"})});
  const int before = faulty.calls(FaultyDos::Op::Sync);
  EXPECT_TRUE(importer().tossPacket("HUB.QWK"));
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Sync) - before, 6);

  // A conference whose only message is a duplicate wrote nothing: no sync.
  run.settings.dupeCheck = true;
  addPacket("HUB.Q01", {msg(3, {"same"}), msg(3, {"same"})});
  EXPECT_TRUE(importer().tossPacket("HUB.Q01"));
  const int afterFirst = faulty.calls(FaultyDos::Op::Sync);
  addPacket("HUB.Q02", {msg(3, {"same"})});
  EXPECT_TRUE(importer().tossPacket("HUB.Q02"));
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Sync), afterFirst);
  EXPECT_EQ(stored("JC:\\MSGS\\QUIET").size(), 1u);
}

// More conferences than bases kept open: the base used longest ago leaves the
// set synced, and opens again when its conference comes back.
TEST_F(ImportTest, InterleavedConferencesPastTheOpenBasesStoreEveryMessage) {
  run.settings.dupeCheck = false;
  const int conferences = static_cast<int>(OpenBases::defaultCapacity()) + 1;
  std::vector<PacketMessage> messages;
  for (int c = 1; c <= conferences; ++c) {
    mapConference(static_cast<std::uint16_t>(100 + c), "JC:\\MSGS\\C" + std::to_string(c));
    messages.push_back(msg(static_cast<std::uint16_t>(100 + c), {"first " + std::to_string(c)}));
  }
  messages.push_back(msg(101, {"first again"}));
  addPacket("HUB.QWK", messages);
  const int before = faulty.calls(FaultyDos::Op::Sync);
  EXPECT_TRUE(importer().tossPacket("HUB.QWK"));
  // Two bases left early (each synced then), every base open at the end
  // synced once: three files a base.
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Sync) - before, 3 * (conferences + 1));
  const auto first = stored("JC:\\MSGS\\C1");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].lines.front(), "first again");
  EXPECT_EQ(stored("JC:\\MSGS\\C" + std::to_string(conferences)).size(), 1u);
}

// An Ezycom board shares three files in its root with every other board and
// opens them only around each update: they are synced with the board, or a
// power loss after the packet went could take back what the messages changed.
TEST_F(ImportTest, AnEzycomBadBaseSyncsTheSharedRootFilesItsMessagesChanged) {
  (void)mem.makeDir("C:\\EZY");
  run.settings.dupeCheck = false;
  run.settings.badMode = BadMode::Keep;
  run.settings.badBaseId = "E0001C:\\EZY\\";
  std::set<std::string> written, synced;
  faulty.setObserver([&](FaultyDos::Op op, std::string_view path) {
    const std::string name = upperText(path);
    if (!name.starts_with("C:\\EZY\\")) return;
    if (op == FaultyDos::Op::Write) written.insert(name);
    if (op == FaultyDos::Op::Sync) synced.insert(name);
  });
  addPacket("HUB.QWK", {msg(9, {"one"}), msg(9, {"two"})});
  EXPECT_TRUE(importer().tossPacket("HUB.QWK"));
  for (const char* root : {"C:\\EZY\\MSGFAST.BBS", "C:\\EZY\\MSGCOUNT.BBS"}) {
    EXPECT_TRUE(written.contains(root)) << root;
  }
  for (const std::string& name : written) EXPECT_TRUE(synced.contains(name)) << name << " not synced";

  // A root file that cannot be synced keeps the packet, as any other base file.
  faulty.failNextFor(FaultyDos::Op::Sync, "MSGCOUNT.BBS", DosCode::GeneralFailure);
  addPacket("HUB.Q01", {msg(9, {"three"})});
  EXPECT_FALSE(importer().tossPacket("HUB.Q01"));
  EXPECT_EQ(faulty.injected(FaultyDos::Op::Sync), 1);
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
}

TEST_F(ImportTest, ABaseThatCannotBeSyncedKeepsItsPacket) {
  faulty.failNextFor(FaultyDos::Op::Sync, "TECH.JDX", DosCode::GeneralFailure);
  addPacket("HUB.QWK", {msg(1, {"general"}), msg(2, {"tech"}), msg(1, {"general again"})});
  addPacket("HUB.Q01", {msg(2, {"later"})});
  importAll();
  // The failure at the conference change still lets the rest of the packet in.
  EXPECT_EQ(stored(general).size(), 2u);
  EXPECT_EQ(stored(tech).size(), 2u);
  EXPECT_EQ(tossedNames(run), std::vector<std::string>{"HUB.Q01"});
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
  EXPECT_TRUE(logHas("Not stored: HUB.QWK: cannot sync JC:\\MSGS\\TECH to disk "
                     "(GeneralFailure(31))"))
      << ::testing::PrintToString(logLines());
  EXPECT_TRUE(logHas("Kept HUB.QWK in the QWK directory: not all of its mail was stored"));
}

TEST_F(ImportTest, DamagedPacketIsReadToItsEndAndKept) {
  PacketMessage cut = msg(1, {"the text that is there"});
  cut.blockCount = 40;  // runs far past the end of the file
  addPacket("HUB.QWK", {msg(2, {"whole"}), cut});
  importAll();
  EXPECT_EQ(tossedNames(run).size(), 0u);
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lines.front(), "the text that is there");
  EXPECT_TRUE(logHas("Damaged packet: HUB.QWK message #1 (conference 1) runs past the end of "
                     "MESSAGES.DAT"))
      << ::testing::PrintToString(logLines());
}

TEST_F(ImportTest, AHeaderWithoutAUsableBlockCountEndsThePacketAndKeepsIt) {
  run.settings.badMode = BadMode::Auto;
  run.settings.autoJamPath = "C:\\MSGS\\";
  PacketMessage bad = msg(1, {std::string(100, 'x'), std::string(100, 'y')});
  bad.number = 7;
  bad.blockCountField = "      ";  // its text blocks would be read as headers
  addPacket("HUB.QWK", {msg(2, {"before"}), bad, msg(2, {"after"})});
  importAll();
  EXPECT_EQ(tossedNames(run).size(), 0u);
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
  ASSERT_EQ(stored(tech).size(), 1u);
  EXPECT_EQ(stored(tech)[0].lines.front(), "before");
  EXPECT_TRUE(logHas("Damaged packet: HUB.QWK message #7 (block 4) has no usable block count; "
                     "the rest of MESSAGES.DAT is not read"))
      << ::testing::PrintToString(logLines());
  EXPECT_TRUE(logHas("Kept HUB.QWK in the QWK directory: not all of its mail was stored"));
  // No area is made up from the text blocks.
  EXPECT_EQ(mem.fileText("HUB.CFG"), "");
  EXPECT_EQ(run.totals.bad, 0);
}

TEST_F(ImportTest, APacketTheUnpackerRefusesIsKeptAndTheRunGoesOn) {
  addPacket("HUB.QWK", {msg(1, {"from the refused packet"})});
  addPacket("HUB.Q01", {msg(1, {"from the next packet"})});
  refusals["HUB.QWK"] = "more than 4096 members";
  importAll();
  ASSERT_TRUE(run.tossedPackets.has_value());
  EXPECT_EQ(tossedNames(run), std::vector<std::string>{"HUB.Q01"});
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
  const auto got = stored(general);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lines.front(), "from the next packet");
  EXPECT_TRUE(logHas("Refused HUB.QWK: more than 4096 members")) << ::testing::PrintToString(logLines());
}

// A packet that yields nothing to toss is kept with its reason, and the
// packets after it are tossed all the same.
TEST_F(ImportTest, APacketWithNothingToTossIsKeptAndTheRunGoesOn) {
  addPacket("HUB.QWK", {msg(1, {"one"})});
  mem.putFile(std::string(qwkDir) + "HUB.Q01", "not an archive");  // unpacks to nothing
  (void)mem.makeDir(std::string(qwkDir) + "HUB.Q02");
  addPacket("HUB.Q03", {msg(1, {"three"})});
  importAll();
  EXPECT_EQ(tossedNames(run), (std::vector<std::string>{"HUB.QWK", "HUB.Q03"}));
  // The first packet's MESSAGES.DAT did not pass for the second's.
  EXPECT_EQ(stored(general).size(), 2u);
  EXPECT_TRUE(logHas("Refused HUB.Q01: no MESSAGES.DAT after unpacking"))
      << ::testing::PrintToString(logLines());
  EXPECT_TRUE(logHas("Refused HUB.Q02: it is a directory, not a packet file"));
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
  EXPECT_EQ(run.outcome.reason(),
            "no MESSAGES.DAT after unpacking; packet HUB.Q01 kept; "
            "it is a directory, not a packet file; packet HUB.Q02 kept");
}

TEST_F(ImportTest, ALongConferenceLetsGoOfTheLockEverySecond) {
  run.settings.dupeCheck = false;
  std::vector<PacketMessage> msgs;
  for (int i = 0; i < 10; ++i) msgs.push_back(msg(1, {"message " + std::to_string(i)}));

  // Without time passing the lock is taken once for the conference (the base
  // is made beforehand: making it takes a lock of its own).
  ASSERT_TRUE(stored(general).empty());
  addPacket("HUB.QWK", msgs);
  int before = faulty.calls(FaultyDos::Op::Lock);
  importAll();
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Lock) - before, 1);

  // 400 ms per message: let go and taken again after about a second each time.
  ASSERT_EQ(mem.remove(std::string(qwkDir) + "HUB.QWK"), DosCode::Ok);
  addPacket("HUB.Q01", msgs);
  ticking.tickMs = 400;
  before = faulty.calls(FaultyDos::Op::Lock);
  importAll();
  const int slow = faulty.calls(FaultyDos::Op::Lock) - before;
  EXPECT_GE(slow, 3);
  EXPECT_LE(slow, 5);
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Lock), faulty.calls(FaultyDos::Op::Unlock));
  EXPECT_EQ(stored(general).size(), 20u);
}

// Conferences that take turns keep their bases' locks for the slice, taken
// once each; a lock another writer holds is waited for only after every
// lock held has been let go, and so is a base opened; each second all of
// them are let go.
TEST_F(ImportTest, TakingTurnsKeepsTheLocksForTheSliceAndNeverWaitsHoldingOne) {
  run.settings.dupeCheck = false;
  std::vector<PacketMessage> msgs;
  for (int i = 0; i < 10; ++i) msgs.push_back(msg(i % 2 == 0 ? 1 : 2, {"m" + std::to_string(i)}));
  addPacket("HUB.QWK", {msg(1, {"made"}), msg(2, {"made"})});  // both bases made beforehand
  importAll();
  ASSERT_EQ(mem.remove(std::string(qwkDir) + "HUB.QWK"), DosCode::Ok);

  std::vector<std::string> locks;
  std::function<void(const std::string&)> onLock = [](const std::string&) {};
  faulty.setObserver([&](FaultyDos::Op op, std::string_view path) {
    if (op != FaultyDos::Op::Lock && op != FaultyDos::Op::Unlock) return;
    const bool isGeneral = path.find("GENERAL") != std::string_view::npos;
    if (!isGeneral && path.find("TECH") == std::string_view::npos) return;  // not a base
    const std::string what =
        std::string(op == FaultyDos::Op::Lock ? "lock " : "unlock ") + (isGeneral ? "g" : "t");
    locks.push_back(what);
    onLock(what);
  });
  // Each base is opened (a lock to see whether it must be made) with no
  // other lock held, then locked for the rest of the slice; the first base's
  // lock is taken again beside the second's, without waiting.
  const std::vector<std::string> turns = {"lock g", "unlock g", "lock g",   "unlock g",
                                          "lock t", "unlock t", "lock t",   "lock g",
                                          "unlock g", "unlock t"};
  addPacket("HUB.Q01", msgs);
  importAll();
  EXPECT_EQ(locks, turns);

  // Another writer has the first base's lock when it is wanted beside the
  // second's: the second's goes first, then the first's is waited for.
  ASSERT_EQ(mem.remove(std::string(qwkDir) + "HUB.Q01"), DosCode::Ok);
  locks.clear();
  int techLocks = 0;
  onLock = [&](const std::string& what) {
    if (what == "lock t" && ++techLocks == 2) {
      faulty.failNextFor(FaultyDos::Op::Lock, "GENERAL.JHR", DosCode::LockViolation);
    }
  };
  addPacket("HUB.Q02", msgs);
  importAll();
  std::vector<std::string> refused(turns.begin(), turns.begin() + 8);
  refused.insert(refused.end(), {"unlock t", "lock g"});
  ASSERT_GE(locks.size(), refused.size());
  EXPECT_EQ(std::vector<std::string>(locks.begin(), locks.begin() + 10), refused);

  // 400 ms per message: every lock let go about once a second.
  ASSERT_EQ(mem.remove(std::string(qwkDir) + "HUB.Q02"), DosCode::Ok);
  onLock = [](const std::string&) {};
  locks.clear();
  ticking.tickMs = 400;
  addPacket("HUB.Q03", msgs);
  importAll();
  const auto count = [&](const std::string& what) {
    return std::count(locks.begin(), locks.end(), what);
  };
  EXPECT_GE(count("unlock g") + count("unlock t"), 6);
  EXPECT_EQ(count("lock g"), count("unlock g"));
  EXPECT_EQ(count("lock t"), count("unlock t"));
  EXPECT_EQ(stored(general).size(), 16u);
  EXPECT_EQ(stored(tech).size(), 16u);
}

// Messages that go into no base (BAD=IGNORE drops them, or there is nowhere
// to put them) still take time: the locks kept from before them are let go
// within about a second all the same.
TEST_F(ImportTest, LocksKeptAcrossMessagesStoredNowhereAreLetGoEverySecond) {
  run.settings.dupeCheck = false;
  const std::string text(60, 't');
  std::vector<PacketMessage> msgs = {msg(1, {"first"}), msg(2, {"second"})};
  for (int i = 0; i < 300; ++i) msgs.push_back(msg(9, std::vector<std::string>(30, text)));
  msgs.push_back(msg(1, {"last"}));
  for (const BadMode mode : {BadMode::Ignore, BadMode::Keep}) {
    SCOPED_TRACE(mode == BadMode::Ignore ? "ignored" : "nowhere");
    run.settings.badMode = mode;
    std::map<std::string, std::uint64_t> lockedAt;
    std::uint64_t longest = 0;
    faulty.setObserver([&](FaultyDos::Op op, std::string_view path) {
      const std::string name = upperText(path);
      // Reading the packet takes time.
      if (op == FaultyDos::Op::Read && name.find("MESSAGES.DAT") != std::string::npos) {
        mem.advanceMs(250);
      }
      if (op == FaultyDos::Op::Lock) lockedAt[name] = mem.monotonicMs();
      if (op == FaultyDos::Op::Unlock && lockedAt.contains(name)) {
        longest = std::max(longest, mem.monotonicMs() - lockedAt[name]);
        lockedAt.erase(name);
      }
    });
    const std::string packet = mode == BadMode::Ignore ? "HUB.QWK" : "HUB.Q01";
    addPacket(packet, msgs);
    importAll();
    faulty.setObserver({});
    EXPECT_TRUE(lockedAt.empty());
    EXPECT_LE(longest, 2 * lockSliceMs);
    ASSERT_EQ(mem.remove(std::string(qwkDir) + packet), DosCode::Ok);
  }
  EXPECT_EQ(stored(general).size(), 4u);
  EXPECT_EQ(stored(tech).size(), 2u);
}

// The lines a packet's conferences logged are in the log before its bases
// are synced, which may take a while: a run stopped there leaves them behind.
TEST_F(ImportTest, ConferenceLinesAreLoggedBeforeTheBasesAreSynced) {
  addPacket("HUB.QWK", {msg(1, {"one"}), msg(2, {"two"}), msg(1, {"three"})});
  std::string atSync;
  faulty.setObserver([&](FaultyDos::Op op, std::string_view) {
    if (op == FaultyDos::Op::Sync && atSync.empty()) atSync = mem.fileText(logFileName);
  });
  importAll();
  faulty.setObserver({});
  EXPECT_NE(atSync.find("Imported 1 from General\r\n"), std::string::npos) << atSync;
  EXPECT_NE(atSync.find("Imported 1 from Tech\r\n"), std::string::npos) << atSync;
}

// Two conferences whose base ids differ name the same files: each handle's
// lock keeps the other out, so neither writes with what it knew of the
// files before the other wrote, and every message is stored whole.
TEST_F(ImportTest, ConferencesOnOneBaseUnderTwoIdsTakeTurnsWithoutLosingMail) {
  run.settings.dupeCheck = false;
  (void)mem.makeDir("C:\\MSGS\\X");
  mapConference(3, "JC:\\MSGS\\X\\..\\GENERAL");
  std::vector<PacketMessage> msgs;
  for (int i = 0; i < 12; ++i) msgs.push_back(msg(i % 2 == 0 ? 1 : 3, {"m" + std::to_string(i)}));
  addPacket("HUB.QWK", msgs);
  importAll();
  const CheckReport r = jam::checkBase(run.files, "C:\\MSGS\\GENERAL");
  EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  std::multiset<std::string> texts;
  for (const testing::StoredMessage& m : stored(general)) {
    if (!m.lines.empty()) texts.insert(m.lines.front());
  }
  std::multiset<std::string> sent;
  for (int i = 0; i < 12; ++i) sent.insert("m" + std::to_string(i));
  EXPECT_EQ(texts, sent);
}

// Two boards of one Hudson base, which keeps them in the same files, in
// turn with a JAM conference: the lock of one board's handle is let go
// before the other board's is taken, whatever is held beside them.
TEST_F(ImportTest, TwoBoardsOfOneHudsonBaseTakeTurnsBesideAJamBase) {
  run.settings.dupeCheck = false;
  const char* boardOne = "H001C:\\MSGS\\HUDSON\\";
  const char* boardTwo = "H002C:\\MSGS\\HUDSON\\";
  mapConference(4, boardOne);
  mapConference(5, boardTwo);
  std::vector<PacketMessage> msgs;
  const std::uint16_t turns[] = {4, 1, 5, 1, 4, 5, 5, 1, 4};
  for (int round = 0; round < 2; ++round) {
    for (const std::uint16_t c : turns) msgs.push_back(msg(c, {"in " + std::to_string(c)}));
  }
  addPacket("HUB.QWK", msgs);
  importAll();
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Lock), faulty.calls(FaultyDos::Op::Unlock));
  const CheckReport r = hudson::checkBase(run.files, baseLocation(boardOne));
  EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  EXPECT_EQ(stored(boardOne).size(), 6u);
  EXPECT_EQ(stored(boardTwo).size(), 6u);
  EXPECT_EQ(stored(general).size(), 6u);
}

}  // namespace
}  // namespace qtoss
