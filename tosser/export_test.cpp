// The export run through runTosser, stopped as a kill would stop it at the
// calls that change the files, and then run again: every local message ends
// up in HUB.REP once and marked Sent, whatever the point.
#include "tosser/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/handle.h"
#include "msgbase/shared_file.h"
#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "runner/builtin_zip.h"
#include "tosser/pipeline_test_site.h"
#include "tosser/reply_journal.h"
#include "tosser/run_aborted.h"

namespace qtoss {
namespace {

using testing::PipelineSite;
using Op = FaultyDos::Op;

constexpr const char* chat = "JC:\\MSGS\\CHAT";
constexpr const char* repFile = "C:\\REP\\HUB.REP";
constexpr const char* journalFile = "C:\\REP\\HUB.RPJ";

void postLocal(MemoryDos& dos, const char* baseId, const std::string& subject) {
  SharedFiles files(dos);
  MsgBaseHandle h(files);
  ASSERT_TRUE(h.openOrCreate(baseId));
  MsgBase& b = h.base();
  ASSERT_TRUE(b.lockBase());
  b.startNewMessage();
  b.setTo("Hub Sysop");
  b.setFrom("Sysop");
  b.setSubject(subject);
  b.setDate("12-24-26");
  b.setTime("21:30");
  b.setLocal(true);
  b.writeLine("Text of " + subject);
  ASSERT_EQ(b.writeMessage(), DosCode::Ok);
  b.unlockBase();
}

// Subject -> marked Sent, over both bases.
std::map<std::string, bool> localMessages(MemoryDos& dos) {
  std::map<std::string, bool> out;
  SharedFiles files(dos);
  for (const char* id : {PipelineSite::general, chat}) {
    MsgBaseHandle h(files);
    if (!h.openOrCreate(id)) continue;
    MsgBase& b = h.base();
    for (b.seekFirst(1); b.seekFound(); b.seekNext()) {
      b.readHeader();
      out[b.getSubject()] = b.isSent();
    }
  }
  return out;
}

// The subjects of the messages in a reply file, in their order.
std::vector<std::string> subjectsOfReply(const std::string& msg) {
  std::vector<std::string> out;
  for (std::size_t block = 1; (block + 1) * 128 <= msg.size();) {
    const std::string header = msg.substr(block * 128, 128);
    std::string subject = header.substr(71, 25);
    subject.erase(subject.find_last_not_of(' ') + 1);
    out.push_back(subject);
    block += std::max<std::size_t>(std::stoul(header.substr(116, 6)), 1);
  }
  return out;
}

// The subjects of the messages in HUB.REP, in their order.
std::vector<std::string> repSubjects(const MemoryDos& dos) {
  std::vector<std::string> out;
  for (const auto& [name, msg] : testing::fakeMembers(dos.fileText(repFile))) {
    if (name == "HUB.MSG") out = subjectsOfReply(msg);
  }
  return out;
}

bool changesFiles(Op op) {
  switch (op) {
    case Op::Write: case Op::Truncate: case Op::Create: case Op::CreateNew:
    case Op::CreateUnique: case Op::Remove: case Op::Rename: case Op::MakeDir:
    case Op::RemoveDir:
      return true;
    default:
      return false;
  }
}

using KillPoint = std::function<bool(Op op, std::string_view path)>;

// Runs an export over site and stops it as a kill would, just before the
// first call that would change the files and that at() picks: the files as
// they are then go into the site returned, and every call of the run fails
// from there on, so nothing it does later counts. Null when at() picked none.
std::unique_ptr<PipelineSite> killExport(PipelineSite& site, const KillPoint& at) {
  FaultyDos faulty(site.dos);
  std::unique_ptr<PipelineSite> left;
  faulty.setObserver([&](Op op, std::string_view path) {
    if (left || !changesFiles(op) || !at(op, path)) return;
    left = std::make_unique<PipelineSite>(site.dos);
    for (int i = 0; i < FaultyDos::opCount; ++i) {
      faulty.failNext(static_cast<Op>(i), DosCode::GeneralFailure, FaultyDos::forever);
    }
  });
  try {
    (void)site.run({"HUB"}, &faulty);
  } catch (const RunAborted&) {
  }
  return left;
}

KillPoint atCall(int n) {
  return [n, seen = 0](Op, std::string_view) mutable { return ++seen == n; };
}

// The rename of the new packet over HUB.REP: the one rename in REPPATH made
// while the journal is there.
KillPoint atPacketRename(const MemoryDos& dos) {
  return [&dos](Op op, std::string_view path) {
    return op == Op::Rename && path.starts_with("C:\\REP\\") && dos.exists(journalFile);
  };
}

// An export whose every op on a file named like name fails with code from
// the moment the new packet replaces HUB.REP, as the marking begins.
void runFailingAfterPacketRename(PipelineSite& site, Op op, std::string_view name, DosCode code) {
  FaultyDos faulty(site.dos);
  faulty.setObserver([&, renamed = atPacketRename(site.dos), armed = false](
                         Op seen, std::string_view path) mutable {
    if (armed || !renamed(seen, path)) return;
    armed = true;
    faulty.failNextFor(op, name, code, FaultyDos::forever);
  });
  (void)site.run({"HUB"}, &faulty);
}

// The first change after the packet rename whose path holds pathPart.
KillPoint afterPacketRename(const MemoryDos& dos, const std::string& pathPart = {}) {
  return [rename = atPacketRename(dos), pathPart, renamed = false](
             Op op, std::string_view path) mutable {
    if (renamed) return path.find(pathPart) != std::string_view::npos;
    renamed = rename(op, path);
    return false;
  };
}

bool journalIsWhole(MemoryDos& dos) {
  ReplyJournalReader r(dos);
  return isOk(r.open(journalFile)) && r.whole();
}

class ExportJournalTest : public ::testing::Test {
 protected:
  // HUB.REP holds "Earlier", sent by an export before; five local messages
  // in two conferences wait for the next one.
  void SetUp() override {
    MemoryDos& dos = prepared.dos;
    dos.putFile("C:\\BBS\\HUB.CFG",
                "ORIGIN=1,My BBS\r\n1=JC:\\MSGS\\GENERAL,1\r\n2=JC:\\MSGS\\CHAT,1\r\n");
    dos.putFile("C:\\BBS\\HUB.CNF", "1\r\n1 General\r\n2 Chat\r\n");
    postLocal(dos, PipelineSite::general, "Earlier");
    ASSERT_EQ(prepared.run({"HUB"}), 0);
    ASSERT_EQ(repSubjects(dos), std::vector<std::string>{"Earlier"});
    for (const std::string& s : newSubjects) {
      postLocal(dos, s.starts_with("G") ? PipelineSite::general : chat, s);
    }
  }

  std::unique_ptr<PipelineSite> copyOfPrepared() {
    return std::make_unique<PipelineSite>(prepared.dos);
  }

  // After the run that finishes: HUB.REP holds every message once, each
  // marked Sent, and no journal is left.
  void expectEachOnceAndSent(PipelineSite& site) {
    std::vector<std::string> rep = repSubjects(site.dos);
    std::sort(rep.begin(), rep.end());
    std::vector<std::string> all = newSubjects;
    all.push_back("Earlier");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(rep, all);
    for (const auto& [subject, sent] : localMessages(site.dos)) {
      EXPECT_TRUE(sent) << subject << " not marked Sent";
    }
    EXPECT_FALSE(site.dos.exists(journalFile));
  }

  const std::vector<std::string> newSubjects{"G1", "G2", "G3", "C1", "C2"};
  PipelineSite prepared;
};

TEST_F(ExportJournalTest, KilledAtAnyChangeThenRunAgainSendsEachMessageOnce) {
  int changes = 0;
  {
    auto site = copyOfPrepared();
    EXPECT_FALSE(killExport(*site, [&](Op, std::string_view) {
      ++changes;
      return false;
    }));
  }
  ASSERT_GT(changes, 20);
  int withJournal = 0;
  for (int n = 1; n <= changes; ++n) {
    SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(changes));
    auto site = copyOfPrepared();
    std::unique_ptr<PipelineSite> left = killExport(*site, atCall(n));
    ASSERT_TRUE(left);

    // Whatever the moment: a message marked Sent is in HUB.REP, and a
    // journal in place is a whole one.
    const std::vector<std::string> rep = repSubjects(left->dos);
    for (const auto& [subject, sent] : localMessages(left->dos)) {
      EXPECT_TRUE(!sent || std::count(rep.begin(), rep.end(), subject) == 1) << subject;
    }
    const bool journal = left->dos.exists(journalFile);
    if (journal) {
      ++withJournal;
      EXPECT_TRUE(journalIsWhole(left->dos));
    }

    ASSERT_EQ(left->run({"HUB"}), 0) << left->log();
    expectEachOnceAndSent(*left);
    // A run that found a journal leaves nothing of the earlier one behind.
    if (journal) {
      EXPECT_EQ(left->dos.list("C:\\REP"), std::vector<std::string>{"HUB.REP"});
    }
    if (HasFailure()) return;
  }
  // The journal stands from its rename until it goes: over the packet's
  // copy, sync and rename and each base's gathered Sent marks.
  EXPECT_GE(withJournal, 5);
}

// The run that finds a journal is killed too, anywhere, and a third one ends.
TEST_F(ExportJournalTest, KilledAgainWhileFinishingAnEarlierExport) {
  const std::function<KillPoint(const MemoryDos&)> firstKills[] = {
      atPacketRename, [](const MemoryDos& d) { return afterPacketRename(d); }};
  for (const auto& first : firstKills) {
    auto site = copyOfPrepared();
    std::unique_ptr<PipelineSite> killed = killExport(*site, first(site->dos));
    ASSERT_TRUE(killed);
    ASSERT_TRUE(killed->dos.exists(journalFile));
    for (int n = 1;; ++n) {
      SCOPED_TRACE("second run killed before change " + std::to_string(n));
      PipelineSite second(killed->dos);
      std::unique_ptr<PipelineSite> left = killExport(second, atCall(n));
      if (!left) break;  // the second run ended before its n-th change
      const std::vector<std::string> rep = repSubjects(left->dos);
      for (const auto& [subject, sent] : localMessages(left->dos)) {
        EXPECT_TRUE(!sent || std::count(rep.begin(), rep.end(), subject) == 1) << subject;
      }
      ASSERT_EQ(left->run({"HUB"}), 0) << left->log();
      expectEachOnceAndSent(*left);
      if (HasFailure()) return;
    }
  }
}

TEST_F(ExportJournalTest, NextRunFinishesTheMarkingOrDiscardsTheJournal) {
  struct Case {
    const char* name;
    std::function<KillPoint(const MemoryDos&)> at;
    bool repTakenMeanwhile;  // the mail program fetched HUB.REP before the next run
    const char* logged;
    int exportedAgain;
  };
  const Case cases[] = {
      {"before the packet replaces HUB.REP", atPacketRename, false,
       "HUB.RPJ: the packet of an earlier export was never installed; discarded", 5},
      {"after the rename, before marking", [](const MemoryDos& d) { return afterPacketRename(d); },
       false, "Marking the 5 messages of an earlier export in C:\\REP\\HUB.REP Sent", 0},
      {"while marking, after the first base",
       [](const MemoryDos& d) { return afterPacketRename(d, "CHAT"); }, false,
       "Marking the 5 messages of an earlier export", 0},
      {"after the rename, and HUB.REP was fetched",
       [](const MemoryDos& d) { return afterPacketRename(d); }, true,
       "C:\\REP\\HUB.REP is no longer the packet C:\\REP\\HUB.RPJ names", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto site = copyOfPrepared();
    std::unique_ptr<PipelineSite> left = killExport(*site, c.at(site->dos));
    ASSERT_TRUE(left);
    ASSERT_TRUE(journalIsWhole(left->dos));
    if (c.repTakenMeanwhile) {
      ASSERT_EQ(left->dos.remove(repFile), DosCode::Ok);
    }

    ASSERT_EQ(left->run({"HUB"}), 0) << left->log();
    const std::string log = left->log();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find("Total exported: " + std::to_string(c.exportedAgain)), std::string::npos)
        << log;
    if (c.repTakenMeanwhile) {
      EXPECT_FALSE(left->dos.exists(repFile));
      for (const auto& [subject, sent] : localMessages(left->dos)) EXPECT_TRUE(sent) << subject;
      EXPECT_FALSE(left->dos.exists(journalFile));
    } else {
      expectEachOnceAndSent(*left);
    }
    EXPECT_EQ(left->dos.list("C:\\REP"),
              c.repTakenMeanwhile ? std::vector<std::string>{} : std::vector<std::string>{"HUB.REP"});
  }
}

// A journal is renamed into place only once it is whole and synced, and the
// packet is renamed only after that; so a damaged journal can only name a
// packet that never replaced HUB.REP, and its messages are still unsent.
TEST_F(ExportJournalTest, DamagedJournalIsDiscardedAndItsMessagesSentOnce) {
  auto site = copyOfPrepared();
  std::unique_ptr<PipelineSite> killed = killExport(*site, atPacketRename(site->dos));
  ASSERT_TRUE(killed);
  const std::string whole = killed->dos.fileText(journalFile);
  ASSERT_GT(whole.size(), 40u);

  struct Tear {
    const char* name;
    std::string bytes;
  };
  std::string flipped = whole;
  flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x10);
  const Tear tears[] = {
      {"empty", ""},
      {"cut inside its head", whole.substr(0, 10)},
      {"cut inside a message", whole.substr(0, whole.size() - 20)},
      {"one byte short", whole.substr(0, whole.size() - 1)},
      {"one byte changed", flipped},
      {"a byte too many", whole + "x"},
  };
  for (const Tear& t : tears) {
    SCOPED_TRACE(t.name);
    PipelineSite left(killed->dos);
    left.dos.putFile(journalFile, t.bytes);
    ASSERT_EQ(left.run({"HUB"}), 0) << left.log();
    const std::string log = left.log();
    EXPECT_NE(log.find("C:\\REP\\HUB.RPJ: damaged journal of an earlier export"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Total exported: 5"), std::string::npos) << log;
    expectEachOnceAndSent(left);
  }
}

// A packet that cannot be put in place takes its journal and its fresh file
// with it, leaves the earlier HUB.REP and marks nothing; the next run sends
// the messages once. The run's totals say nothing was exported.
TEST_F(ExportJournalTest, PacketNotInstalledLeavesNoJournalAndCountsNothingExported) {
  struct Case {
    const char* name;
    std::function<void(PipelineSite&, FaultyDos&)> fault;
    int exitCode = packFailedExitCode;  // a full disk says so instead
  };
  const Case cases[] = {
      {"the archiver fails", [](PipelineSite& s, FaultyDos&) { s.packResult = 1; }},
      {"the journal cannot be synced",
       [](PipelineSite&, FaultyDos& f) { f.failNextFor(Op::Sync, "C:\\REP\\", DosCode::DiskFull); },
       diskFullExitCode},
      {"the packet cannot be copied",
       [](PipelineSite&, FaultyDos& f) {
         f.failNextFor(Op::Write, "C:\\REP\\", DosCode::DiskFull, 1, 1);
       },
       diskFullExitCode},
      {"the packet cannot be renamed",
       [](PipelineSite&, FaultyDos& f) {
         f.failNextFor(Op::Rename, "C:\\REP\\", DosCode::AccessDenied, 1, 1);
       }},
  };
  const std::string earlier = prepared.dos.fileText(repFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto site = copyOfPrepared();
    FaultyDos faulty(site->dos);
    c.fault(*site, faulty);
    EXPECT_EQ(site->run({"HUB"}, &faulty), c.exitCode);
    const std::string log = site->log();
    EXPECT_NE(log.find("Total exported: 0"), std::string::npos) << log;
    EXPECT_EQ(site->dos.list("C:\\REP"), std::vector<std::string>{"HUB.REP"});
    EXPECT_EQ(site->dos.fileText(repFile), earlier);
    for (const auto& [subject, sent] : localMessages(site->dos)) {
      EXPECT_EQ(sent, subject == "Earlier") << subject;
    }

    site->packResult = run::ok;
    ASSERT_EQ(site->run({"HUB"}), 0) << site->log();
    expectEachOnceAndSent(*site);
  }
}

// The lines of the messages exported are in the log before the packet is
// made: a run killed while it packs leaves them behind.
TEST_F(ExportJournalTest, ExportedMessagesAreLoggedBeforeThePacking) {
  const auto exportLines = [](const std::string& log) {
    std::size_t n = 0;
    for (std::size_t at = log.find("Exporting Msg #"); at != std::string::npos;
         at = log.find("Exporting Msg #", at + 1)) {
      ++n;
    }
    return n;
  };
  auto site = copyOfPrepared();
  const std::size_t before = exportLines(site->log());
  std::unique_ptr<PipelineSite> left = killExport(*site, [](Op op, std::string_view path) {
    return op == Op::Remove && path.starts_with("C:\\WORK\\") && path.ends_with("\\HUB.REP");
  });
  ASSERT_TRUE(left);
  EXPECT_EQ(exportLines(left->log()), before + newSubjects.size()) << left->log();
}

// A base that another program keeps locked while the export marks its
// messages: the journal stays, so the next export finishes the marking
// instead of sending those messages again; while the base stays locked, that
// export sends nothing new and says so.
TEST_F(ExportJournalTest, MarkingThatFailsKeepsTheJournalForTheNextExport) {
  auto site = copyOfPrepared();
  runFailingAfterPacketRename(*site, Op::Lock, "CHAT.JHR", DosCode::LockViolation);
  const std::string firstLog = site->log();
  EXPECT_NE(firstLog.find("Cannot mark Msg #"), std::string::npos) << firstLog;
  EXPECT_TRUE(journalIsWhole(site->dos));
  const std::string installed = site->dos.fileText(repFile);

  postLocal(site->dos, PipelineSite::general, "G4");
  {
    FaultyDos faulty(site->dos);
    faulty.failNextFor(Op::Lock, "CHAT.JHR", DosCode::LockViolation, FaultyDos::forever);
    EXPECT_EQ(site->run({"HUB"}, &faulty), packFailedExitCode) << site->log();
  }
  EXPECT_EQ(site->dos.fileText(repFile), installed);
  EXPECT_TRUE(journalIsWhole(site->dos));

  ASSERT_EQ(site->run({"HUB"}), 0) << site->log();
  std::vector<std::string> rep = repSubjects(site->dos);
  std::sort(rep.begin(), rep.end());
  EXPECT_EQ(rep, (std::vector<std::string>{"C1", "C2", "Earlier", "G1", "G2", "G3", "G4"}));
  for (const auto& [subject, sent] : localMessages(site->dos)) {
    EXPECT_TRUE(sent) << subject << " not marked Sent";
  }
  EXPECT_FALSE(site->dos.exists(journalFile));
}

// The Sent marks of a base go out together as its lock is let go: when that
// write fails, the journal stays and the next export finishes the marking.
TEST_F(ExportJournalTest, SentMarksThatCannotBeWrittenKeepTheJournal) {
  auto site = copyOfPrepared();
  runFailingAfterPacketRename(*site, Op::Write, "CHAT.JHR", DosCode::DiskFull);
  const std::string firstLog = site->log();
  EXPECT_NE(firstLog.find("Cannot mark"), std::string::npos) << firstLog;
  EXPECT_NE(firstLog.find("kept: the next export marks its messages Sent"), std::string::npos)
      << firstLog;
  EXPECT_TRUE(journalIsWhole(site->dos));

  ASSERT_EQ(site->run({"HUB"}), 0) << site->log();
  expectEachOnceAndSent(*site);
}

// Without PKZIP on the path the built-in one packs the reply, and the
// packet is checked by reading HUB.MSG back out of it against the size and
// CRC-32 of the reply file as it was written: one whose member differs
// (the file changed between its writing and the packing, in a byte or in
// its length) is not installed and nothing is marked; the next run sends
// the message.
TEST(ExportBuiltinZip, APacketThatDoesNotReadBackAsTheReplyIsNotInstalled) {
  for (const bool longer : {false, true}) {
    SCOPED_TRACE(longer ? "one byte more" : "one byte changed");
    PipelineSite site;
    ASSERT_EQ(site.dos.remove("C:\\BIN\\PKZIP.EXE"), DosCode::Ok);
    site.dos.putFile("C:\\BBS\\HUB.CFG", "ORIGIN=1,My BBS\r\n1=JC:\\MSGS\\GENERAL,1\r\n");
    site.dos.putFile("C:\\BBS\\HUB.CNF", "1\r\n1 General\r\n");
    postLocal(site.dos, PipelineSite::general, "Only");
    {
      // The reply file changes after it was written, as PKZIP opens it.
      FaultyDos faulty(site.dos);
      int opens = 0;
      faulty.setObserver([&](Op op, std::string_view path) {
        if (op != Op::Open || !path.ends_with("\\HUB.MSG") || ++opens != 1) return;
        std::string msg = site.dos.fileText(std::string(path));
        if (longer) {
          msg += ' ';
        } else {
          msg.back() = msg.back() == 'x' ? 'y' : 'x';
        }
        site.dos.putFile(std::string(path), msg);
      });
      EXPECT_EQ(site.run({"HUB"}, &faulty), packFailedExitCode);
      EXPECT_EQ(opens, 1);  // the check reads the packet alone
    }
    EXPECT_NE(site.log().find("does not hold HUB.MSG"), std::string::npos) << site.log();
    EXPECT_FALSE(site.dos.exists("C:\\REP\\HUB.REP"));
    EXPECT_FALSE(localMessages(site.dos).at("Only"));
    EXPECT_EQ(site.programsRun(), std::vector<std::string>{});  // no PKUNZIP run to check it

    ASSERT_EQ(site.run({"HUB"}), 0) << site.log();
    EXPECT_TRUE(site.dos.exists("C:\\REP\\HUB.REP"));
    EXPECT_TRUE(localMessages(site.dos).at("Only"));
  }
}

// An earlier packet of the built-in PKZIP gets the new replies appended to
// its reply file, and the check covers the whole file: a change in the part
// the earlier packet held, made as PKZIP opens the file, refuses the packet.
TEST(ExportBuiltinZip, AnAppendedReplyFileIsCheckedWhole) {
  PipelineSite site;
  ASSERT_EQ(site.dos.remove("C:\\BIN\\PKZIP.EXE"), DosCode::Ok);
  ASSERT_EQ(site.dos.remove("C:\\BIN\\PKUNZIP.EXE"), DosCode::Ok);
  site.dos.putFile("C:\\BBS\\HUB.CFG", "ORIGIN=1,My BBS\r\n1=JC:\\MSGS\\GENERAL,1\r\n");
  site.dos.putFile("C:\\BBS\\HUB.CNF", "1\r\n1 General\r\n");
  auto subjects = [&] {
    std::string msg;
    const int rc = zip::readZipMember(site.dos, "C:\\REP\\HUB.REP", "C:\\", "HUB.MSG",
                                      [&](std::span<const std::uint8_t> run) {
                                        msg.append(run.begin(), run.end());
                                        return true;
                                      });
    EXPECT_EQ(rc, zip::exitOk);
    return subjectsOfReply(msg);
  };
  postLocal(site.dos, PipelineSite::general, "First");
  ASSERT_EQ(site.run({"HUB"}), 0) << site.log();
  postLocal(site.dos, PipelineSite::general, "Second");
  ASSERT_EQ(site.run({"HUB"}), 0) << site.log();
  EXPECT_EQ(subjects(), (std::vector<std::string>{"First", "Second"}));
  const std::string installed = site.dos.fileText("C:\\REP\\HUB.REP");

  postLocal(site.dos, PipelineSite::general, "Third");
  {
    FaultyDos faulty(site.dos);
    faulty.setObserver([&, done = false](Op op, std::string_view path) mutable {
      if (done || op != Op::Open || !path.ends_with("\\HUB.MSG")) return;
      std::string msg = site.dos.fileText(std::string(path));
      if (msg.size() < 7 * 128) return;  // not yet appended to: two 2-block messages and block 1
      done = true;
      msg[128 + 71] = msg[128 + 71] == 'F' ? 'G' : 'F';  // the first subject
      site.dos.putFile(std::string(path), msg);
    });
    EXPECT_EQ(site.run({"HUB"}, &faulty), packFailedExitCode);
  }
  EXPECT_NE(site.log().find("does not hold HUB.MSG"), std::string::npos) << site.log();
  EXPECT_EQ(site.dos.fileText("C:\\REP\\HUB.REP"), installed);
  EXPECT_FALSE(localMessages(site.dos).at("Third"));
  EXPECT_EQ(site.programsRun(), std::vector<std::string>{});
}

TEST_F(ExportJournalTest, JournalThatCannotBeReadStopsTheRunNamingIt) {
  auto site = copyOfPrepared();
  std::unique_ptr<PipelineSite> left = killExport(*site, afterPacketRename(site->dos));
  ASSERT_TRUE(left);
  FaultyDos faulty(left->dos);
  faulty.failNextFor(Op::Open, "HUB.RPJ", DosCode::LinkNotFollowed);
  try {
    (void)left->run({"HUB"}, &faulty);
    ADD_FAILURE() << "the run went on";
  } catch (const RunAborted& stop) {
    EXPECT_EQ(stop.code(), DosCode::LinkNotFollowed);
    EXPECT_NE(std::string(stop.what()).find("C:\\REP\\HUB.RPJ: cannot read the journal"),
              std::string::npos)
        << stop.what();
  }
  // Nothing was marked, and the journal waits for a run that can read it.
  for (const auto& [subject, sent] : localMessages(left->dos)) {
    EXPECT_EQ(sent, subject == "Earlier") << subject;
  }
  EXPECT_TRUE(journalIsWhole(left->dos));
  ASSERT_EQ(left->run({"HUB"}), 0);
  expectEachOnceAndSent(*left);
}

}  // namespace
}  // namespace qtoss
