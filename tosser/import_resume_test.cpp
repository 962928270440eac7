// A packet tossed again after a run that stopped part-way goes on after the
// messages the stopped run handed to posting, though the duplicate ring is
// far smaller than the packet.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "msgbase/base_id.h"
#include "msgbase/hudson/hudson_check.h"
#include "msgbase/jam/jam_check.h"
#include "tosser/import_test_fixture.h"
#include "tosser/run_aborted.h"

namespace qtoss {
namespace {

using testing::ImportFixture;
using testing::tossedNames;
using testing::msg;
using testing::PacketMessage;

constexpr const char* baseA = "JC:\\MSGS\\A";
constexpr const char* baseB = "JC:\\MSGS\\B";
constexpr const char* baseC = "JC:\\MSGS\\C";
constexpr const char* hudsonB = "H002C:\\MSGS\\HUDSON\\";
constexpr std::int32_t smallRing = 5;

class ImportResume : public ImportFixture {
 protected:
  // bBase: the base of conference 2.
  explicit ImportResume(const char* bBase = baseB) : bBase_(bBase) {
    mapConference(1, baseA);
    mapConference(2, bBase_);
    mapConference(3, baseC);
    run.settings.badMode = BadMode::Ignore;
    run.dupes.setLimit(smallRing);
  }

  // 30 messages: 10 in conference 1, 3 in conference 9 (no base: skipped),
  // 10 in 2 and 7 in 3. Subjects M1..M30.
  static std::vector<PacketMessage> thirty() {
    std::vector<PacketMessage> out;
    for (int n = 1; n <= 30; ++n) {
      const std::uint16_t conference = n <= 10 ? 1 : n <= 13 ? 9 : n <= 23 ? 2 : 3;
      out.push_back(msg(conference, {"Text of message " + std::to_string(n)},
                        "M" + std::to_string(n)));
    }
    return out;
  }

  // A new run over the same files, as after a kill: nothing held over but
  // the ring read back from DUPES.DAT.
  void startOver(std::int32_t ring = smallRing) {
    dropImporter();
    faulty.clear();
    run.totals = {};
    run.outcome = {};
    run.dupes = DupeRing(ring);
    ASSERT_EQ(loadDupes(run.dos, dupesFileName, run.dupes), DosCode::Ok);
  }

  // Subject -> times stored, over the three bases.
  std::map<std::string, int> storedTimes() {
    std::map<std::string, int> times;
    for (const char* base : {baseA, bBase_, baseC}) {
      for (const auto& m : stored(base)) times[m.subject] += 1;
    }
    return times;
  }

  // Every message with a base is stored, none more than `doubled` times over.
  void expectStoredOnce(int doubled) {
    const std::map<std::string, int> times = storedTimes();
    int extra = 0;
    for (int n = 1; n <= 30; ++n) {
      if (n >= 11 && n <= 13) continue;
      const std::string subject = "M" + std::to_string(n);
      const auto it = times.find(subject);
      ASSERT_NE(it, times.end()) << subject << " lost";
      extra += it->second - 1;
    }
    EXPECT_EQ(extra, doubled) << ::testing::PrintToString(times);
    EXPECT_FALSE(times.contains("M11") || times.contains("M12") || times.contains("M13"));
  }

  // Imports as a run killed at the call killHere picks: nothing a killed
  // process still meant to write reaches the files, so every call fails from
  // then on. The run is then given up, as after the kill.
  void importKilledAt(const std::function<bool(FaultyDos::Op, std::string_view)>& killHere) {
    faulty.setObserver([&](FaultyDos::Op op, std::string_view path) {
      if (!killHere(op, path)) return;
      for (int o = 0; o < FaultyDos::opCount; ++o)
        faulty.failNext(static_cast<FaultyDos::Op>(o), DosCode::GeneralFailure, FaultyDos::forever);
    });
    try {
      importAll();
    } catch (const RunAborted&) {
    }
    faulty.setObserver({});
    dropImporter();
    faulty.clear();
  }

  // The line of the messages found stored, or none when found is 0.
  void expectFound(int found) {
    bool any = false;
    for (const auto& line : logLines()) any |= line.starts_with("Found ");
    if (found == 0) {
      EXPECT_FALSE(any) << ::testing::PrintToString(logLines());
      return;
    }
    EXPECT_TRUE(logHas("Found " + std::to_string(found) +
                       " messages of HUB.QWK stored by an earlier run that was stopped before it "
                       "counted them"))
        << ::testing::PrintToString(logLines());
  }

  const char* bBase_;
};

struct StopCase {
  const char* name;
  const char* file;  // whose write fails
  int after;         // writes to it that go through first
  std::uint32_t resumedAt;
  int doubled;
  int found;  // messages the next run finds stored by the batch the stop cut short
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ImportResumeAfterStop : public ImportResume,
                              public ::testing::WithParamInterface<StopCase> {};

TEST_P(ImportResumeAfterStop, GoesOnAfterWhatWasHandedToPosting) {
  const StopCase& c = GetParam();
  addPacket("HUB.QWK", thirty());
  faulty.failNextFor(FaultyDos::Op::Write, c.file, DosCode::AccessDenied, 1, c.after);
  EXPECT_THROW(importAll(), RunAborted);

  startOver();
  importAll();
  EXPECT_EQ(tossedNames(run), std::vector<std::string>{"HUB.QWK"});
  EXPECT_EQ(run.outcome.exitCode(), 0);
  EXPECT_TRUE(logHas("Resuming HUB.QWK after " + std::to_string(c.resumedAt) +
                     " messages tossed by an earlier run"))
      << ::testing::PrintToString(logLines());
  expectFound(c.found);
  expectStoredOnce(c.doubled);
}

// The messages of a conference go to their base together, before the next
// base is opened: M1..M13 (with the three skipped), M14..M23, M24..M30. A
// stop after the second batch's index entries leaves the batch record to
// tell the next run they are stored; a stop before them leaves them out.
INSTANTIATE_TEST_SUITE_P(
    Stops, ImportResumeAfterStop,
    ::testing::Values(StopCase{"RecordAfterKeys", "HUB.RSM", 1, 23, 0, 10},
                      StopCase{"KeysAfterIndex", "DUPES.DAT", 1, 23, 0, 10},
                      StopCase{"BatchRecordBeforeIndex", "HUB.RSB", 2, 13, 0, 0}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return param.param.name; });

struct KillCase {
  const char* name;
  bool beforeCounters;  // killed after the index entry (else before it)
  int doubled;
  int found;
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class ImportResumeAfterKill : public ImportResume,
                              public ::testing::WithParamInterface<KillCase> {};

// Killed in the middle of writing B's batch (M14..M23), as nothing a killed
// process still meant to write reaches the files: every call fails from the
// kill on. The base is left damaged; the next run sets it right before it
// goes on.
TEST_P(ImportResumeAfterKill, TheBaseInFlightIsSetRightBeforeTheTossGoesOn) {
  const KillCase& c = GetParam();
  addPacket("HUB.QWK", thirty());
  const int killedIndexWrite = 2;  // A's batch is the first
  int indexWrites = 0;
  bool afterIndex = false;
  importKilledAt([&](FaultyDos::Op op, std::string_view path) {
    if (op != FaultyDos::Op::Write) return false;
    const bool index = path.ends_with(".jdx");
    if (index) ++indexWrites;
    const bool kill = c.beforeCounters ? afterIndex && path.ends_with(".jhr")
                                       : index && indexWrites == killedIndexWrite;
    afterIndex = index && indexWrites == killedIndexWrite;
    return kill;
  });
  const std::string location = baseLocation(baseB);
  ASSERT_TRUE(jam::checkBase(run.files, location).damaged());

  startOver();
  importAll();
  EXPECT_FALSE(jam::checkBase(run.files, location).damaged());
  bool repaired = false;
  for (const auto& line : logLines()) repaired |= line.starts_with(std::string("Repaired ") + baseB);
  EXPECT_TRUE(repaired) << ::testing::PrintToString(logLines());
  expectFound(c.found);
  expectStoredOnce(c.doubled);
}

// Killed before B's index entries, their headers are there but no reader
// finds them, and the batch is stored again; killed after them, before the
// counters, the batch record tells the next run that the batch is stored.
INSTANTIATE_TEST_SUITE_P(
    Kills, ImportResumeAfterKill,
    ::testing::Values(KillCase{"BetweenHeadersAndIndex", false, 0, 0},
                      KillCase{"BetweenIndexAndCounters", true, 0, 10}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return param.param.name; });

// With a ring that keeps twice a batch, each base's entries go in one
// write. Conferences 1 and 2 take turns (M1, M3 ... to A; M2, M4 ... to B);
// the second batch, M2..M30, holds B's messages first. Killed at A's write,
// B's fifteen are stored and A's fourteen are not: the next run journals
// B's keys, goes on from M3 and finds B's later messages duplicates.
TEST_F(ImportResume, AStopBetweenTwoBasesEntriesStoresTheRestOnce) {
  constexpr std::int32_t ring = 1000;
  run.dupes.setLimit(ring);
  std::vector<PacketMessage> messages;
  for (int n = 1; n <= 30; ++n) {
    messages.push_back(msg(n % 2 == 1 ? 1 : 2, {"Text " + std::to_string(n)}, "M" + std::to_string(n)));
  }
  addPacket("HUB.QWK", messages);
  int indexWrites = 0;
  importKilledAt([&](FaultyDos::Op op, std::string_view path) {
    return op == FaultyDos::Op::Write && path.ends_with(".jdx") && ++indexWrites == 3;
  });
  EXPECT_EQ(stored(baseA).size(), 1u);
  EXPECT_EQ(stored(baseB).size(), 15u);

  startOver(ring);
  importAll();
  EXPECT_EQ(run.outcome.exitCode(), 0);
  expectFound(15);
  EXPECT_TRUE(logHas("Resuming HUB.QWK after 2 messages tossed by an earlier run"))
      << ::testing::PrintToString(logLines());
  EXPECT_EQ(run.totals.duplicates, 14);  // B's after M2, which the record now counts
  std::map<std::string, int> times;
  for (const char* base : {baseA, baseB}) {
    for (const auto& m : stored(base)) times[m.subject] += 1;
  }
  EXPECT_EQ(times.size(), 30u);
  for (const auto& [subject, count] : times) EXPECT_EQ(count, 1) << subject;
}

TEST_F(ImportResume, APacketTossedWholeButNotDeletedIsNotTossedAgain) {
  addPacket("HUB.QWK", thirty());
  EXPECT_TRUE(importer().tossPacket("HUB.QWK"));
  // Stopped before the driver deleted it.
  startOver();
  EXPECT_TRUE(importer().tossPacket("HUB.QWK"));
  EXPECT_TRUE(logHas("Resuming HUB.QWK after 30 messages tossed by an earlier run"));
  EXPECT_EQ(run.totals.totalImported, 0);
  EXPECT_EQ(run.totals.duplicates, 0);
  expectStoredOnce(0);
}

TEST_F(ImportResume, AMessageThatWasNotStoredIsTossedAgainAndThoseBeforeItAreNot) {
  run.dupes.setLimit(100);
  mapConference(4, "JC:\\BROKEN\\D");
  faulty.failNextFor(FaultyDos::Op::MakeDir, "BROKEN", DosCode::AccessDenied, FaultyDos::forever);
  std::vector<PacketMessage> messages = thirty();
  messages[16].conference = 4;  // M17, in the middle of conference 2
  addPacket("HUB.QWK", messages);
  int bIndexWrites = 0;
  faulty.setObserver([&](FaultyDos::Op op, std::string_view path) {
    if (op == FaultyDos::Op::Write && path.ends_with("\\B.jdx")) ++bIndexWrites;
  });
  importAll();
  faulty.setObserver({});
  EXPECT_EQ(run.outcome.exitCode(), keptMailExitCode);
  EXPECT_TRUE(tossedNames(run).empty());
  // M14..M16 go to B together; once M17 has stopped the count, M18..M23
  // are written one by one, each with its key, as no record could tell a
  // later run which of a batch of them were stored.
  EXPECT_EQ(bIndexWrites, 1 + 6);

  faulty.clear();
  run.totals = {};
  run.outcome = {};
  importAll();
  EXPECT_EQ(tossedNames(run), std::vector<std::string>{"HUB.QWK"});
  EXPECT_TRUE(logHas("Resuming HUB.QWK after 16 messages tossed by an earlier run"));
  ASSERT_EQ(stored("JC:\\BROKEN\\D").size(), 1u);
  EXPECT_EQ(stored("JC:\\BROKEN\\D")[0].subject, "M17");
  // What followed it was stored by the first run and is refused by its key.
  EXPECT_EQ(run.totals.duplicates, 13);
  EXPECT_EQ(run.totals.totalImported, 1);
}

TEST_F(ImportResume, ARecordOfAnotherPacketOfThatNameIsIgnoredAndReplaced) {
  addPacket("HUB.QWK", thirty());
  EXPECT_TRUE(importer().tossPacket("HUB.QWK"));

  // The same name, size and time, other messages: the last message the record
  // counts does not carry its key.
  std::vector<PacketMessage> other;
  for (int n = 1; n <= 40; ++n) {
    other.push_back(msg(1, {"Another text " + std::to_string(n)}, "N" + std::to_string(n)));
  }
  addPacket("HUB.QWK", other);
  startOver();
  EXPECT_TRUE(importer().tossPacket("HUB.QWK"));
  EXPECT_TRUE(logHas("HUB.RSM: HUB.QWK is not the packet the record was written for; tossing "
                     "it from its first message"))
      << ::testing::PrintToString(logLines());
  EXPECT_EQ(run.totals.totalImported, 40);

  // Another size: the entry is not looked at, and is replaced. The ring holds
  // only the second packet's last keys, so the first is stored again whole.
  addPacket("HUB.QWK", thirty());
  mem.putFile(std::string(qwkDir) + "HUB.QWK", "PK another size");
  startOver();
  EXPECT_TRUE(importer().tossPacket("HUB.QWK"));
  for (const auto& line : logLines()) EXPECT_FALSE(line.starts_with("Resuming")) << line;
  EXPECT_EQ(run.totals.totalImported, 27);
  dropImporter();
  ResumeRecord record(mem, "HUB.RSM");
  ASSERT_EQ(record.load(), DosCode::Ok);
  ASSERT_EQ(record.entries().size(), 1u);
  EXPECT_EQ(record.entries()[0].point.done, 30u);
  EXPECT_EQ(record.entries()[0].packet.size, 15u);
}

}  // namespace
}  // namespace qtoss

namespace qtoss {
namespace {

// Killed in the middle of storing M18 into a Hudson board, after its header
// and before its receiver-index entry: the files' lengths disagree and the
// base does not open. The next run repairs it first, then stores M18 once.
class ImportResumeHudson : public ImportResume {
 protected:
  ImportResumeHudson() : ImportResume(hudsonB) {}
};

TEST_F(ImportResumeHudson, ABaseLeftUnopenableIsRepairedBeforeTheTossGoesOn) {  addPacket("HUB.QWK", thirty());
  int toIdxWrites = 0;
  importKilledAt([&](FaultyDos::Op op, std::string_view path) {
    return op == FaultyDos::Op::Write && path.ends_with("msgtoidx.bbs") && ++toIdxWrites == 5;
  });
  const std::string location = baseLocation(hudsonB);
  ASSERT_TRUE(hudson::checkBase(run.files, location).damaged());

  startOver();
  importAll();
  EXPECT_EQ(run.outcome.exitCode(), 0) << ::testing::PrintToString(logLines());
  EXPECT_FALSE(hudson::checkBase(run.files, location).damaged());
  bool repaired = false;
  for (const auto& line : logLines()) repaired |= line.starts_with(std::string("Repaired ") + hudsonB);
  EXPECT_TRUE(repaired) << ::testing::PrintToString(logLines());
  expectStoredOnce(0);
}

}  // namespace
}  // namespace qtoss
