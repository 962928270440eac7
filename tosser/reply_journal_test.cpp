/*
 * Tests the reply journal from writing to reading back, mostly on an in-memory file system. They
 * check that messages return unchanged, that cut or altered files are reported as damaged, and
 * that failed writes leave no fresh file behind. One test uses the host's file system because it
 * needs a real symbolic link. The last one compares messageIdentity with a CRC-32 computed
 * independently through zlib.
 */
#include "tosser/reply_journal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "msgbase/handle.h"
#include "msgbase/shared_file.h"
#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

constexpr const char* journalPath = "C:\\REP\\HUB.RPJ";

// The values probe the encoding: a conference above the signed 16-bit range, a negative number, a
// message not to be marked, and a base id of 310 characters, whose length needs both bytes of its
// le16.
std::vector<JournalMessage> sampleMessages() {
  return {
      {1, true, 7, 0x11111111u, 0xAAAAAAAAu, "JC:\\MSGS\\GENERAL"},
      {1, false, 8, 0x22222222u, 0xBBBBBBBBu, "JC:\\MSGS\\GENERAL"},
      {40000, true, -1, 0x33333333u, 0xCCCCCCCCu, "J/srv/bbs/" + std::string(300, 'x')},
  };
}

void expectSame(const JournalMessage& a, const JournalMessage& b) {
  EXPECT_EQ(a.conference, b.conference);
  EXPECT_EQ(a.markSent, b.markSent);
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.identity, b.identity);
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.baseId, b.baseId);
}

class ReplyJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)dos.makeDir("C:\\REP");
    // Added before begin(), so these messages wait in memory and go to the file together when
    // begin() flushes.
    for (const JournalMessage& m : sampleMessages()) writer.add(m);
    head = {"0A1B2C3D", 12345, 0xDEADBEEFu};
  }
  MemoryDos dos;
  ReplyJournalWriter writer;
  JournalHead head;
};

TEST_F(ReplyJournalTest, WrittenThroughAFreshFileAndReadBackOneMessageAtATime) {
  dos.putFile(journalPath, "an older journal");
  ASSERT_EQ(writer.write(dos, "C:\\REP", journalPath, head), DosCode::Ok);
  // A single name in the directory shows that the fresh file was renamed over the older journal,
  // not left beside it.
  EXPECT_EQ(dos.list("C:\\REP"), std::vector<std::string>{"HUB.RPJ"});
  EXPECT_EQ(dos.fileText(journalPath).substr(0, 4), "QRJ1");

  ReplyJournalReader r(dos);
  ASSERT_EQ(r.open(journalPath), DosCode::Ok);
  ASSERT_TRUE(r.whole()) << r.damage();
  EXPECT_EQ(r.head().packetTemp, "0A1B2C3D");
  EXPECT_EQ(r.head().packetSize, 12345u);
  EXPECT_EQ(r.head().packetCrc, 0xDEADBEEFu);
  EXPECT_EQ(r.count(), 3u);
  JournalMessage m;
  bool got = false;
  for (const JournalMessage& want : sampleMessages()) {
    ASSERT_EQ(r.next(m, got), DosCode::Ok);
    ASSERT_TRUE(got);
    expectSame(m, want);
  }
  // Asking past the last message is not an error: the code is Ok and only got turns false.
  ASSERT_EQ(r.next(m, got), DosCode::Ok);
  EXPECT_FALSE(got);

  ReplyJournalReader none(dos);
  EXPECT_EQ(none.open("C:\\REP\\OTHER.RPJ"), DosCode::FileNotFound);
}

// Whatever a journal lost or had changed, it is never taken for a whole one.
TEST_F(ReplyJournalTest, EveryCutAndEveryChangedByteIsDamage) {
  ASSERT_EQ(writer.write(dos, "C:\\REP", journalPath, head), DosCode::Ok);
  const std::string whole = dos.fileText(journalPath);
  // Requires open() to succeed, so a damaged journal stays distinct from one that could not be
  // read, and requires a stated reason.
  auto refused = [this](const std::string& bytes) {
    dos.putFile(journalPath, bytes);
    ReplyJournalReader r(dos);
    return isOk(r.open(journalPath)) && !r.whole() && !r.damage().empty();
  };
  // Cuts below 17 bytes fail on the short head; longer ones fail because the stored length, 426,
  // is no longer the file's size.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    ASSERT_TRUE(refused(whole.substr(0, n))) << "cut to " << n;
  }
  // Some flips are caught before the checksum. At byte 16 the name length goes from 8 to 9, the
  // count is then read one byte late as 0x01000000, and the file ends inside a message.
  for (std::size_t at = 0; at < whole.size(); ++at) {
    std::string changed = whole;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    ASSERT_TRUE(refused(changed)) << "byte " << at;
  }
  EXPECT_TRUE(refused(whole + '\0'));
  // The counter-check: without it, a reader that refused everything would pass the loops above.
  EXPECT_FALSE(refused(whole));
}

TEST_F(ReplyJournalTest, FailedWriteLeavesNoFileAndTheOldJournal) {
  dos.putFile(journalPath, "an older journal");
  // The missing directory stops begin() when it makes the fresh file, so finish() is not reached
  // and the journal in C:\REP keeps its text.
  ASSERT_EQ(writer.write(dos, "C:\\NOWHERE", "C:\\NOWHERE\\HUB.RPJ", head), DosCode::PathNotFound);
  EXPECT_EQ(dos.list("C:\\REP"), std::vector<std::string>{"HUB.RPJ"});
  EXPECT_EQ(dos.fileText(journalPath), "an older journal");
}

// Messages added after begin go to the file in pieces: a journal many
// pieces long reads back whole, and a write that fails on the way leaves
// neither the fresh file nor a journal.
TEST_F(ReplyJournalTest, ALongJournalIsWrittenInPieces) {
  // Each message follows from its index alone, so the reading loop can rebuild what it expects
  // without keeping 6000 messages.
  auto message = [](std::uint32_t i) {
    return JournalMessage{static_cast<std::uint16_t>(i % 50),
                          i % 3 != 0,
                          static_cast<std::int32_t>(i),
                          i * 7,
                          i * 13,
                          "J/srv/bbs/msgs/conference" + std::to_string(i % 50)};
  };
  // A record takes 43 or 44 bytes here, so add() flushes four pieces of about 64 KB and finish()
  // writes the small rest.
  constexpr std::uint32_t count = 6000;  // about 260 KB of messages
  for (const int failAfter : {-1, 0, 2}) {
    SCOPED_TRACE(failAfter);
    MemoryDos memory;
    FaultyDos faulty(memory);
    (void)memory.makeDir("C:\\REP");
    ReplyJournalWriter w;
    ASSERT_EQ(w.begin(faulty, "C:\\REP", head), DosCode::Ok);
    // Set after begin(), so the head is already in the fresh file when a write fails. add()
    // returns nothing; the error has to come out of finish().
    if (failAfter >= 0) faulty.failNext(FaultyDos::Op::Write, DosCode::DiskFull, 1, failAfter);
    for (std::uint32_t i = 0; i < count; ++i) w.add(message(i));
    if (failAfter >= 0) {
      EXPECT_EQ(w.finish(journalPath), DosCode::DiskFull);
      // finish() gives up the journal after the failure and removes the fresh file, so the
      // directory is empty again.
      EXPECT_TRUE(memory.list("C:\\REP").empty());
      continue;
    }
    ASSERT_EQ(w.finish(journalPath), DosCode::Ok);
    EXPECT_EQ(memory.list("C:\\REP"), std::vector<std::string>{"HUB.RPJ"});
    ReplyJournalReader r(memory);
    ASSERT_EQ(r.open(journalPath), DosCode::Ok);
    ASSERT_TRUE(r.whole()) << r.damage();
    EXPECT_EQ(r.head().packetTemp, head.packetTemp);
    ASSERT_EQ(r.count(), count);
    JournalMessage m;
    bool got = false;
    for (std::uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(r.next(m, got), DosCode::Ok);
      ASSERT_TRUE(got);
      expectSame(m, message(i));
    }
  }
}

TEST(ReplyJournalHostTest, SymbolicLinkInItsPlaceIsNotFollowed) {
  testing::ScopedTempDir dir;
  PosixDos dos;
  ReplyJournalWriter writer;
  ASSERT_EQ(writer.write(dos, dir.path().string(), dir.file("REAL.RPJ"), {"0A1B2C3D", 1, 2}),
            DosCode::Ok);
  // The link leads to a valid journal, so a refusal can only come from the link and not from the
  // contents.
  std::filesystem::create_symlink(dir.path() / "REAL.RPJ", dir.path() / "HUB.RPJ");
  ReplyJournalReader r(dos);
  EXPECT_EQ(r.open(dir.file("HUB.RPJ")), DosCode::LinkNotFollowed);
  // The same reader is used again: open() resets its state, so the refusal before has no effect on
  // this journal.
  EXPECT_EQ(r.open(dir.file("REAL.RPJ")), DosCode::Ok);
  EXPECT_TRUE(r.whole());
}

// Each header field counts, and texts do not run into each other.
TEST(MessageIdentityTest, ChangesWithEveryFieldTheMarkingCompares) {
  struct Fields {
    const char *from, *to, *subject, *date, *time;
  };
  // Each case differs from the first in one field, except the second: "a", "bc" joins to the same
  // "abc" as "ab", "c" and differs only through the lengths.
  const Fields cases[] = {
      {"ab", "c", "Subject", "12-24-26", "21:30"},  {"a", "bc", "Subject", "12-24-26", "21:30"},
      {"ab", "c", "Subject!", "12-24-26", "21:30"}, {"ab", "c", "Subject", "12-25-26", "21:30"},
      {"ab", "c", "Subject", "12-24-26", "21:31"},  {"ab", "d", "Subject", "12-24-26", "21:30"},
      {"xb", "c", "Subject", "12-24-26", "21:30"},
  };
  MemoryDos dos;
  SharedFiles files(dos);
  MsgBaseHandle h(files);
  ASSERT_TRUE(h.openOrCreate("JC:\\MSGS\\IDENT"));
  MsgBase& b = h.base();
  ASSERT_TRUE(b.lockBase());
  for (const Fields& f : cases) {
    b.startNewMessage();
    b.setFrom(f.from);
    b.setTo(f.to);
    b.setSubject(f.subject);
    b.setDate(f.date);
    b.setTime(f.time);
    b.writeLine("text");
    ASSERT_EQ(b.writeMessage(), DosCode::Ok);
  }
  b.unlockBase();
  std::set<std::uint32_t> seen;
  for (b.seekFirst(1); b.seekFound(); b.seekNext()) {
    // messageIdentity reads the fields of the header last read, so this has to come first for each
    // message.
    b.readHeader();
    const std::uint32_t identity = messageIdentity(b);
    b.readHeader();
    EXPECT_EQ(messageIdentity(b), identity);  // the same header gives the same value
    // What journals on disk hold: the standard CRC-32 of each field's le32
    // length and text, one after the other.
    std::string fields;
    for (const std::string& f :
         {b.getFrom(), b.getTo(), b.getSubject(), b.getDate(), b.getTime()}) {
      // Builds the le32 by hand, independent of putLe32: "ab" becomes 02 00 00 00 61 62.
      for (int i = 0; i < 4; ++i) fields += static_cast<char>((f.size() >> (8 * i)) & 0xFF);
      fields += f;
    }
    // zlib's crc32 does the inversion at start and end itself, so it starts from 0 where
    // messageIdentity starts from 0xFFFFFFFF and inverts the result.
    EXPECT_EQ(identity, crc32(0L, reinterpret_cast<const Bytef*>(fields.data()),
                              static_cast<uInt>(fields.size())));
    seen.insert(identity);
  }
  // A set drops duplicates, so the sizes agree only if the seven headers gave seven different
  // values.
  EXPECT_EQ(seen.size(), std::size(cases));
}

}  // namespace
}  // namespace qtoss
