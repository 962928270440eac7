/*
 * Drives a Squish message base through an in-memory DOS and compares two views of it: what the
 * base object reports, and the raw bytes of its .sqd, .sqi and .sql files. A typical test opens a
 * base through the fixture, stores messages, seeks to one, reads its header and then its text. A
 * second base object opened on the same files shows what reached the disk rather than what the
 * first one remembers. Where the cases of one test must not see each other's files, each case
 * builds its own in-memory DOS.
 */
#include "msgbase/squish/squish_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/handle.h"
#include "msgbase/text.h"
#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"

namespace qtoss::squish {
namespace {

const std::string basePath = "C:\\MSGS\\GENERAL";

struct Sample {
  std::string to = "All", from = "Sysop", subject = "Hello";
  std::string date = "05-06-24", time = "13:45";
  std::string text = "Some text\r";
};

class SquishBaseTest : public ::testing::Test {
 protected:
  // The clock stands still at 2024-05-06 13:45:10, so the arrival date a message gets can be
  // checked as a fixed value. The zero retry delay keeps tests that run into a held lock from
  // waiting between tries.
  void SetUp() override {
    dos_.setNow(LocalTime{2024, 5, 6, 13, 45, 10, 0});
    files_.setLockRetryDelay(0);
  }

  // A base made with the given limit, opened.
  std::unique_ptr<SquishBase> openBase(std::uint16_t maxMsgs = 0,
                                       const std::string& path = basePath) {
    auto b = std::make_unique<SquishBase>(files_);
    b->setBasePath(path);
    // An existing base is opened as it is, and maxMsgs then has no effect. A second call therefore
    // gives another instance on the same files, which the tests use to see what the first one
    // wrote.
    if (!b->baseExists()) {
      EXPECT_EQ(b->createBase(maxMsgs, 10), DosCode::Ok);
    }
    EXPECT_EQ(b->openBase(), DosCode::Ok);
    return b;
  }

  static DosCode write(SquishBase& b, const Sample& s) {
    b.startNewMessage();
    b.setTo(s.to);
    b.setFrom(s.from);
    b.setSubject(s.subject);
    b.setDate(s.date);
    b.setTime(s.time);
    b.writeText(s.text);
    return b.writeMessage();
  }

  static DosCode writeText(SquishBase& b, const std::string& text) {
    Sample s;
    s.text = text;
    return write(b, s);
  }

  // The whole text of the current message.
  static std::string readAll(SquishBase& b) {
    // Works on the message the last seek landed on, so callers seek first. The header is read
    // before the text is started, because the length of the message comes from it.
    b.readHeader();
    b.startText();
    std::string out;
    while (out.size() < 10'000'000) {
      const char c = b.readChar();
      if (b.endOfText()) break;
      out += c;
    }
    return out;
  }

  // Collects the message ids in index order. Ids are not positions: with messages 1, 2 and 4 of
  // five deleted the result is 3, 5. The size cap stops a scan whose seeks do not run out.
  static std::vector<std::int32_t> numbers(SquishBase& b) {
    std::vector<std::int32_t> out;
    for (b.seekFirst(1); b.seekFound() && out.size() < 100000; b.seekNext()) out.push_back(b.getMsgNum());
    return out;
  }

  // Frame offsets along a chain from its first frame, at most limit of them.
  std::vector<std::uint32_t> chain(std::uint32_t first, std::size_t limit = 1000) {
    std::vector<std::uint32_t> out;
    const std::string dat = file(".sqd");
    // Each frame keeps the offset of the next one four bytes in, behind its id, and 0 ends the
    // chain. The walk reads the file and not the base object, so it checks the links on disk; the
    // limit stops it if they form a loop.
    for (std::uint32_t at = first; at != 0 && out.size() < limit; at = get32(dat, at + 4))
      out.push_back(at);
    return out;
  }

  std::string file(std::string_view ext) { return dos_.fileText(basePath + std::string(ext)); }
  static std::uint32_t get32(const std::string& s, std::size_t at) {
    return getLe32(asBytes(std::string_view(s).substr(at, 4)));
  }
  static std::uint16_t get16(const std::string& s, std::size_t at) {
    return getLe16(asBytes(std::string_view(s).substr(at, 2)));
  }
  void putHeaderWord(std::size_t at, std::uint16_t v) {
    std::string f = file(".sqd");
    f[at] = static_cast<char>(v & 0xFF);
    f[at + 1] = static_cast<char>(v >> 8);
    dos_.putFile(basePath + ".sqd", f);
  }

  MemoryDos dos_;
  // Built on dos_, so it must stay declared after it: members are constructed in this order and
  // destroyed in the reverse.
  SharedFiles files_{dos_};
};

TEST_F(SquishBaseTest, ANewBaseIsAHeaderAndTwoEmptyFiles) {
  auto b = openBase(200);
  EXPECT_EQ(file(".sqd").size(), baseHeaderSize);
  EXPECT_TRUE(dos_.exists(basePath + ".sqi"));
  EXPECT_TRUE(dos_.exists(basePath + ".sql"));
  EXPECT_EQ(file(".sqi"), "");
  EXPECT_EQ(file(".sql"), "");
  // Made with lower-case extensions, the base name as written.
  EXPECT_EQ(dos_.list("C:\\MSGS"),
            (std::vector<std::string>{"GENERAL.sqd", "GENERAL.sqi", "GENERAL.sql"}));
  const BaseHeader& h = b->baseHeader();
  EXPECT_EQ(h.maxMsgs, 200u);
  EXPECT_EQ(h.keepDays, 10u);
  EXPECT_EQ(h.nextUmsgId, 1u);
  EXPECT_EQ(h.endOfData, 256u);
  EXPECT_EQ(h.baseName, basePath);
  EXPECT_EQ(b->createBase(200, 10), alreadyOpen);
}

// A base whose index is lost is not made over: its messages are still in
// the data file, and an empty index would hide them.
TEST_F(SquishBaseTest, ALostIndexIsNotMadeAgain) {
  {
    auto b = openBase();
    ASSERT_EQ(writeText(*b, "kept\r"), DosCode::Ok);
  }
  ASSERT_EQ(dos_.remove(basePath + ".sqi"), DosCode::Ok);
  const std::string dat = file(".sqd");
  // The handle takes the base path with an S in front. openOrCreate may make a base that does not
  // exist, so a damaged one has to be told apart from an absent one: the .sqd is still there and
  // must be the same byte for byte afterwards.
  MsgBaseHandle h(files_);
  EXPECT_FALSE(h.openOrCreate("S" + basePath));
  EXPECT_EQ(h.lastOpenError(), damaged);
  EXPECT_FALSE(dos_.exists(basePath + ".sqi"));
  EXPECT_EQ(file(".sqd"), dat);
}

TEST_F(SquishBaseTest, FilesAreFoundInAnyCaseAndOnlyAFinalExtensionIsDropped) {
  struct Case {
    const char* location;
    const char* made;  // the base the location names, made beforehand
  };
  // The dot in MY.MAIL belongs to a directory and has to stay, whereas .SQD, .sqi and .Sql at the
  // very end are dropped in any case. Cutting at the last dot without looking further would turn
  // C:\MY.MAIL\AREA into C:\MY.
  const Case cases[] = {
      {"C:\\MSGS\\GENERAL", "C:\\MSGS\\GENERAL"},
      {"C:\\MSGS\\general.SQD", "C:\\MSGS\\GENERAL"},
      {"C:\\MSGS\\GENERAL.sqi", "C:\\MSGS\\GENERAL"},
      {"C:\\MY.MAIL\\AREA", "C:\\MY.MAIL\\AREA"},
      {"C:\\MY.MAIL\\AREA.Sql", "C:\\MY.MAIL\\AREA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    MemoryDos dos;
    SharedFiles files(dos);
    {
      SquishBase maker(files);
      maker.setBasePath(c.made);
      ASSERT_EQ(maker.createBase(0, 0), DosCode::Ok);
      ASSERT_EQ(maker.openBase(), DosCode::Ok);
      Sample s;
      ASSERT_EQ(write(maker, s), DosCode::Ok);
    }
    SquishBase b(files);
    b.setBasePath(c.location);
    EXPECT_TRUE(b.baseExists());
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    EXPECT_EQ(numbers(b), std::vector<std::int32_t>{1});
  }
  // Upper-case files of another program open just the same.
  MemoryDos dos;
  SharedFiles files(dos);
  {
    SquishBase maker(files);
    maker.setBasePath("C:\\B\\AREA");
    ASSERT_EQ(maker.createBase(0, 0), DosCode::Ok);
  }
  for (const char* ext : {".sqd", ".sqi", ".sql"}) {
    const std::string upper = upperText(ext);
    ASSERT_EQ(dos.rename(std::string("C:\\B\\AREA") + ext, std::string("C:\\B\\AREA") + upper),
              DosCode::Ok);
  }
  SquishBase b(files);
  b.setBasePath("C:\\B\\AREA");
  EXPECT_TRUE(b.baseExists());
  EXPECT_EQ(b.openBase(), DosCode::Ok);
}

TEST_F(SquishBaseTest, WhatAMessageHeaderHolds) {
  auto b = openBase();
  Sample s;
  // Sender and subject are longer than what is kept of them: 40 characters come back as 34, and 80
  // come back as 71. The rest is cut without an error from the write.
  s.from = std::string(40, 'f');
  s.to = "Joe";
  s.subject = std::string(80, 's');
  s.date = "12-31-99";
  s.time = "23:59";
  ASSERT_EQ(write(*b, s), DosCode::Ok);
  b->seekFirst(1);
  b->readHeader();
  EXPECT_EQ(b->getFrom(), std::string(34, 'f'));
  EXPECT_EQ(b->getSubject(), std::string(71, 's'));
  const MsgHeader& m = b->msgHeader();
  // The low word is the DOS date: (1999 - 1980) * 512 + 12 * 32 + 31 = 10143, which is 0x279F. The
  // high word is the time: 23 * 2048 + 59 * 32 = 48992, which is 0xBF60.
  EXPECT_EQ(m.dateWritten & 0xFFFF, 0x279Fu);  // the date word first
  EXPECT_EQ(m.dateWritten >> 16, 0xBF60u);
  EXPECT_EQ(m.ftsDate, "31 Dec 99  23:59:00");
  // After fromStoredDate the date is in the high word: 44 * 512 + 5 * 32 + 6 = 22694, which is
  // 0x58A6. It comes from the clock set in SetUp, not from the date given with the message.
  EXPECT_EQ(fromStoredDate(m.dateArrived) >> 16, 0x58A6u);  // 2024-05-06, the clock
  EXPECT_EQ(b->getDate(), "12-31-99");
  EXPECT_EQ(b->getTime(), "23:59:00");
  EXPECT_EQ(b->frameHeader().msgLength, msgHeaderSize + s.text.size() + 1);  // with its NUL
  EXPECT_EQ(b->index()[0].nameHash, squishHash("joe"));
  EXPECT_EQ(file(".sqd").back(), '\0');
}

TEST_F(SquishBaseTest, TimesAndDates) {
  struct Case {
    const char* date;
    const char* time;
    const char* dateBack;
    const char* timeBack;
  };
  // Two-digit years from 80 up belong to 19yy and the rest to 20yy, since a DOS date cannot go
  // below 1980. 80 and 79 are the two sides of that border, and 00 has to become 2000, a leap
  // year, for February 29 to hold.
  const Case cases[] = {
      {"03-07-95", "09:05", "03-07-95", "09:05:00"},
      {"01-01-80", "00:00", "01-01-80", "00:00:00"},
      {"02-29-00", "12:30", "02-29-00", "12:30:00"},  // 79 or less is 20yy
      {"12-31-79", "23:59", "12-31-79", "23:59:00"},
  };
  auto b = openBase();
  for (const Case& c : cases) {
    Sample s;
    s.date = c.date;
    s.time = c.time;
    ASSERT_EQ(write(*b, s), DosCode::Ok);
  }
  b->seekFirst(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    ASSERT_TRUE(b->seekFound());
    b->readHeader();
    EXPECT_EQ(b->getDate(), c.dateBack);
    EXPECT_EQ(b->getTime(), c.timeBack);
    b->seekNext();
  }
}

TEST_F(SquishBaseTest, ReadLineWrapsAtBlanks) {
  auto b = openBase();
  // The tenth column falls inside the second word, so the line breaks after the blank in column
  // five, and the blank stays with the first line. The eight characters left fit, and the carriage
  // return ends that line, so it does not count as wrapped.
  ASSERT_EQ(writeText(*b, "abcd efghijkl\r"), DosCode::Ok);
  b->seekFirst(1);
  b->readHeader();
  b->startText();
  EXPECT_EQ(b->readLine(10), "abcd ");
  EXPECT_TRUE(b->lastLineWrapped());
  EXPECT_EQ(b->readLine(10), "efghijkl");
  EXPECT_FALSE(b->lastLineWrapped());
  EXPECT_EQ(b->readLine(10), "");
  EXPECT_TRUE(b->endOfText());
}

// A text of any length is kept whole, also past the old 34000-byte buffer.
TEST_F(SquishBaseTest, LongTextsAreKeptWhole) {
  std::string text;
  for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i) + "\r";
  auto b = openBase();
  ASSERT_EQ(writeText(*b, text), DosCode::Ok);
  ASSERT_EQ(writeText(*b, "after\r"), DosCode::Ok);
  auto again = openBase();
  again->seekFirst(1);
  EXPECT_EQ(readAll(*again), text);
  again->seekNext();
  EXPECT_EQ(readAll(*again), "after\r");
}

TEST_F(SquishBaseTest, TheLimitDeletesTheOldestIntoTheFreeChain) {
  auto b = openBase(200);
  for (int n = 1; n <= 200; ++n) ASSERT_EQ(writeText(*b, "m" + std::to_string(n) + "\r"), DosCode::Ok);
  // Taken before the limit is passed, as entry 0 names another message afterwards. The frame of
  // message 1 holds 4 text bytes, with the return and the NUL, while m201 needs 6, so the freed
  // frame cannot be reused at once and stays in the free chain.
  const std::uint32_t oldest = b->index()[0].frameOffset;
  ASSERT_EQ(writeText(*b, "m201\r"), DosCode::Ok);
  EXPECT_EQ(b->getMsgNum(), 201);
  const BaseHeader& h = b->baseHeader();
  EXPECT_EQ(h.msgCount, 200u);
  // highMsg in the header follows the number of messages, 200, while getHighMsgNum gives the
  // highest id, 201. The two part once a message has been deleted.
  EXPECT_EQ(h.highMsg, h.msgCount);
  EXPECT_EQ(h.nextUmsgId, 202u);
  EXPECT_EQ(b->getHighMsgNum(), 201);
  EXPECT_EQ(h.firstFreeFrame, oldest);
  EXPECT_EQ(h.lastFreeFrame, oldest);
  EXPECT_EQ(file(".sqd")[oldest + 24], freeFrame);
  EXPECT_EQ(file(".sqi").size(), 200 * indexEntrySize);

  // What is on disk agrees, read by another instance.
  auto other = openBase();
  const std::vector<std::int32_t> nums = numbers(*other);
  ASSERT_EQ(nums.size(), 200u);
  EXPECT_EQ(nums.front(), 2);
  EXPECT_EQ(nums.back(), 201);
  EXPECT_EQ(chain(h.firstFrame).size(), 200u);
  EXPECT_EQ(chain(h.firstFrame).back(), h.lastFrame);
  EXPECT_EQ(other->countMessages(), 200);
  // seekFirst(1) lands on the oldest message there is, and gives its id.
  other->seekFirst(1);
  EXPECT_EQ(other->getMsgNum(), 2);
  EXPECT_EQ(other->getMsgOrdinal(), 1);
  other->readHeader();
  EXPECT_EQ(readAll(*other), "m2\r");
}

// A free frame is reused only by a message that needs fewer bytes than it
// holds; among several the smallest that is large enough, the first of equals.
TEST_F(SquishBaseTest, FreeFramesAreReusedBestFitStrictlyLarger) {
  struct Case {
    const char* name;
    std::vector<std::size_t> freed;  // text lengths of messages deleted, in order
    std::size_t next;                // text length of the next message
    int reused;                      // index into freed, -1: appended
  };
  // The lengths include the NUL. Of frames for 300, 120 and 200 bytes, a text of 110 goes into the
  // one for 120. A text of 100 does not go into a frame for exactly 100, but to the end of the
  // data.
  const Case cases[] = {
      {"smaller reuses", {100}, 50, 0},
      {"equal is appended", {100}, 100, -1},
      {"larger is appended", {100}, 150, -1},
      {"best fit", {300, 120, 200}, 110, 1},
      {"first of equals", {200, 200}, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDos dos;
    SharedFiles files(dos);
    SquishBase b(files);
    b.setBasePath(basePath);
    ASSERT_EQ(b.createBase(0, 0), DosCode::Ok);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    std::vector<std::uint32_t> offsets;
    for (std::size_t len : c.freed) {
      // Texts keep their NUL: a message of len - 1 characters needs len bytes.
      ASSERT_EQ(writeText(b, std::string(len - 1, 'x')), DosCode::Ok);
      offsets.push_back(b.index().back().frameOffset);
      ASSERT_EQ(writeText(b, "keep\r"), DosCode::Ok);  // so frames do not touch
    }
    for (std::size_t i = 0; i < c.freed.size(); ++i) {
      b.seekFirst(static_cast<std::int32_t>(2 * i + 1));
      b.readHeader();
      b.deleteMessage();
      ASSERT_EQ(b.lastError(), DosCode::Ok);
    }
    const std::uint32_t end = b.baseHeader().endOfData;
    ASSERT_EQ(writeText(b, std::string(c.next - 1, 'y')), DosCode::Ok);
    const std::uint32_t at = b.index().back().frameOffset;
    if (c.reused < 0) {
      EXPECT_EQ(at, end);
      EXPECT_EQ(b.baseHeader().endOfData, end + frameHeaderSize + msgHeaderSize + c.next);
    } else {
      EXPECT_EQ(at, offsets[static_cast<std::size_t>(c.reused)]);
      EXPECT_EQ(b.baseHeader().endOfData, end);
      b.seekFirst(b.getMsgNum());
      b.readHeader();
      // A reused frame keeps its length; the message says how much it uses.
      EXPECT_EQ(b.frameHeader().frameLength,
                msgHeaderSize + c.freed[static_cast<std::size_t>(c.reused)]);
      EXPECT_EQ(b.frameHeader().msgLength, msgHeaderSize + c.next);
      EXPECT_EQ(readAll(b), std::string(c.next - 1, 'y'));
    }
    // Whatever was not reused is still in the free chain, and the message
    // chain holds every message.
    SquishBase check(files);
    check.setBasePath(basePath);
    ASSERT_EQ(check.openBase(), DosCode::Ok);
    EXPECT_EQ(numbers(check).size(), c.freed.size() + 1);
  }
}

TEST_F(SquishBaseTest, LockIsNotCounted) {
  auto b = openBase();
  auto other = openBase();
  EXPECT_TRUE(b->lockBase());
  // The second call fails although the lock stays held, so a caller must not take false to mean
  // that somebody else has the base. One unlock releases it after both calls, and the next unlock
  // fails in turn.
  EXPECT_FALSE(b->lockBase());
  EXPECT_TRUE(b->locked());
  ASSERT_EQ(writeText(*b, "one\r"), DosCode::Ok);
  ASSERT_EQ(writeText(*b, "two\r"), DosCode::Ok);
  EXPECT_FALSE(other->lockBase());
  // Storing needs the lock, and while another instance holds it the result is notLocked. Nothing
  // of the message is kept, as the count of 2 below shows.
  EXPECT_EQ(writeText(*other, "refused\r"), notLocked);
  EXPECT_TRUE(b->unlockBase());
  EXPECT_FALSE(b->unlockBase());
  EXPECT_EQ(get32(file(".sqd"), 4), 2u);  // msgCount
  EXPECT_EQ(file(".sqi").size(), 2 * indexEntrySize);
  EXPECT_TRUE(other->lockBase());
  EXPECT_EQ(numbers(*other), (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(other->unlockBase());
}

// Each message is in the files when writeMessage returns, lock held or not,
// so a run killed while it holds the lock loses nothing it was told is stored.
TEST_F(SquishBaseTest, AStoredMessageIsOnDiskWhileTheLockIsHeld) {
  auto b = openBase();
  ASSERT_TRUE(b->lockBase());
  ASSERT_EQ(writeText(*b, "one\r"), DosCode::Ok);
  SquishBase reader(files_);
  reader.setBasePath(basePath);
  ASSERT_EQ(reader.openBase(), DosCode::Ok);
  EXPECT_EQ(numbers(reader), std::vector<std::int32_t>{1});
  reader.seekFirst(1);
  EXPECT_EQ(readAll(reader), "one\r");
  b->unlockBase();
}

TEST_F(SquishBaseTest, HeaderLengthRules) {
  struct Case {
    const char* name;
    std::uint16_t length;
    DosCode open;
  };
  const Case cases[] = {
      {"0 stands for 256", 0, DosCode::Ok},
      {"256", 256, DosCode::Ok},
      {"a longer header", 300, DosCode::Ok},
      {"the longest", 356, DosCode::Ok},
      {"past the longest", 357, badHeaderLength},
      {"shorter than the fields", 131, badHeaderLength},
      {"1", 1, badHeaderLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDos dos;
    SharedFiles files(dos);
    {
      SquishBase maker(files);
      maker.setBasePath(basePath);
      ASSERT_EQ(maker.createBase(0, 0), DosCode::Ok);
      ASSERT_EQ(maker.openBase(), DosCode::Ok);
      ASSERT_EQ(writeText(maker, "first\r"), DosCode::Ok);
    }
    // The header is made as long as it says, the frames moved up behind it.
    std::string dat = dos.fileText(basePath + ".sqd");
    const std::size_t length = c.length == 0 ? 256 : c.length;
    // Only 300 and 356 need the frames moved. For 0 and 256 the layout is already right, and the
    // bad lengths have to be refused from the length word alone, so the rest of the file stays as
    // it is.
    if (length > 256 && length <= 356) {
      const std::size_t shift = length - 256;
      std::string moved = dat.substr(0, 256) + std::string(shift, '\0') + dat.substr(256);
      auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) moved[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
      };
      // The fields at 104, 108 and 120 hold the first frame, the last frame and the end of data,
      // which move with the frames: for length 300 by 44 bytes, so the first frame goes from 256
      // to 300. The free chain is empty, and its zeros must stay zeros.
      for (std::size_t at : {104u, 108u, 120u}) put32(at, get32(moved, at) + static_cast<std::uint32_t>(shift));
      std::string idx = dos.fileText(basePath + ".sqi");
      for (std::size_t i = 0; i < 4; ++i)
        idx[i] = static_cast<char>(((get32(idx, 0) + shift) >> (8 * i)) & 0xFF);
      dos.putFile(basePath + ".sqi", idx);
      dat = moved;
    }
    dat[0] = static_cast<char>(c.length & 0xFF);
    dat[1] = static_cast<char>(c.length >> 8);
    dos.putFile(basePath + ".sqd", dat);
    const std::string before = dos.fileText(basePath + ".sqd");

    SquishBase b(files);
    b.setBasePath(basePath);
    ASSERT_EQ(b.openBase(), c.open);
    if (!isOk(c.open)) {
      EXPECT_EQ(dos.fileText(basePath + ".sqd"), before);  // nothing written
      MsgBaseHandle h(files);
      EXPECT_FALSE(h.openOrCreate("S" + basePath));
      EXPECT_EQ(dos.fileText(basePath + ".sqd"), before);
      continue;
    }
    ASSERT_EQ(writeText(b, "second\r"), DosCode::Ok);
    // A stored 0 stays 0 although it is read as 256; storing a message must not put the resolved
    // length in its place.
    EXPECT_EQ(get16(dos.fileText(basePath + ".sqd"), 0), c.length);  // kept as found
    b.seekFirst(1);
    EXPECT_EQ(readAll(b), "first\r");
    b.seekNext();
    EXPECT_EQ(readAll(b), "second\r");
    // Another base opened after it is read by its own header.
    SquishBase next(files);
    next.setBasePath("C:\\MSGS\\NEXT");
    ASSERT_EQ(next.createBase(0, 0), DosCode::Ok);
    ASSERT_EQ(next.openBase(), DosCode::Ok);
    ASSERT_EQ(writeText(next, "next\r"), DosCode::Ok);
    EXPECT_EQ(next.index()[0].frameOffset, 256u);
    next.seekFirst(1);
    EXPECT_EQ(readAll(next), "next\r");
  }
}

TEST_F(SquishBaseTest, DeletedMessagesLeaveTheIndexAndKeepTheirIds) {
  auto b = openBase();
  for (int n = 1; n <= 5; ++n) ASSERT_EQ(writeText(*b, "m" + std::to_string(n) + "\r"), DosCode::Ok);
  for (std::int32_t n : {1, 2, 4}) {
    b->seekFirst(n);
    b->readHeader();
    b->deleteMessage();
    ASSERT_EQ(b->lastError(), DosCode::Ok);
  }
  EXPECT_EQ(numbers(*b), (std::vector<std::int32_t>{3, 5}));
  b->seekFirst(1);
  EXPECT_EQ(b->getMsgNum(), 3);
  EXPECT_EQ(b->getHighMsgNum(), 5);
  EXPECT_EQ(chain(b->baseHeader().firstFreeFrame).size(), 3u);
  EXPECT_EQ(chain(b->baseHeader().firstFrame).size(), 2u);
  // Deleting while scanning visits every message once.
  std::vector<std::int32_t> seen;
  // Deleting takes the current entry out of the index, and the one behind it moves up. seekNext
  // has to stop there: stepping one further would skip message 5 after 3 is deleted.
  for (b->seekFirst(1); b->seekFound(); b->seekNext()) {
    b->readHeader();
    seen.push_back(b->getMsgNum());
    b->deleteMessage();
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{3, 5}));
  EXPECT_EQ(b->countMessages(), 0);
  EXPECT_EQ(b->baseHeader().firstFrame, 0u);
  EXPECT_EQ(b->baseHeader().lastFrame, 0u);
  // Ids are never handed out again.
  ASSERT_EQ(writeText(*b, "m6\r"), DosCode::Ok);
  // The base was empty before this message, so 6 can only come from the nextUmsgId kept in the
  // header. Counting from the index would give 1 again.
  EXPECT_EQ(b->getMsgNum(), 6);
}

TEST_F(SquishBaseTest, SixThousandMessagesInOneBase) {
  auto b = openBase();
  ASSERT_TRUE(b->lockBase());
  for (int n = 1; n <= 6000; ++n) {
    ASSERT_EQ(writeText(*b, "message " + std::to_string(n) + "\r"), DosCode::Ok) << n;
  }
  ASSERT_TRUE(b->unlockBase());
  auto again = openBase();
  EXPECT_EQ(again->countMessages(), 6000);
  // 6000 entries of 12 bytes come to 72000, more than a 16-bit size or a single 64 KB block can
  // hold.
  EXPECT_EQ(file(".sqi").size(), 6000 * indexEntrySize);
  again->seekFirst(5999);
  EXPECT_EQ(readAll(*again), "message 5999\r");
  EXPECT_EQ(numbers(*again).size(), 6000u);
}

TEST_F(SquishBaseTest, SeekYoursFindsUnreceivedMessagesByName) {
  auto b = openBase();
  const char* to[] = {"Joe", "Ann", "JOE", "joe handle", "Joe"};
  for (const char* t : to) {
    Sample s;
    s.to = t;
    ASSERT_EQ(write(*b, s), DosCode::Ok);
  }
  b->seekFirst(5);
  b->readHeader();
  b->setReceived(true);
  b->rewriteHeader();
  ASSERT_EQ(b->lastError(), DosCode::Ok);
  EXPECT_EQ(b->index()[4].nameHash, 0u);  // a received message hashes to 0
  std::vector<std::int32_t> found;
  // Either name matches, in any case, so Joe, JOE and joe handle are found. Message 5 is to Joe as
  // well but has been received, and message 2 is to Ann.
  for (b->seekYoursFirst("joe", "Joe Handle"); b->yoursFound(); b->seekYoursNext())
    found.push_back(b->getMsgNum());
  EXPECT_EQ(found, (std::vector<std::int32_t>{1, 3, 4}));
}

TEST_F(SquishBaseTest, RewriteKeepsBitsOfOtherSoftware) {
  auto b = openBase();
  ASSERT_EQ(writeText(*b, "hi\r"), DosCode::Ok);
  std::string dat = file(".sqd");
  const std::uint32_t frame = b->index()[0].frameOffset;
  // The attributes come right after the 28 bytes of the frame header, lowest byte first, so the
  // third byte holds bits 16 to 23, and 0x40 there is 0x400000. The file changes behind the open
  // base, which picks it up with the next readHeader.
  dat[frame + 28 + 2] = 0x40;  // a bit of another program, 0x400000
  dos_.putFile(basePath + ".sqd", dat);
  b->seekFirst(1);
  b->readHeader();
  EXPECT_TRUE(b->isEchoPending());
  b->setSent(true);
  // Echo pending is stored the other way round: clearing it sets the scanned bit. This is why the
  // message, stored without that bit, counted as pending above.
  b->setEchoPending(false);
  b->rewriteHeader();
  ASSERT_EQ(b->lastError(), DosCode::Ok);
  EXPECT_EQ(get32(file(".sqd"), frame + 28), 0x400000u | attr::sent | attr::scanned);
  b->readHeader();
  EXPECT_FALSE(b->isEchoPending());
  EXPECT_TRUE(b->isSent());
}

TEST_F(SquishBaseTest, LastReadRecords) {
  auto b = openBase();
  b->setLastRead(3, 77);
  // Records are 4 bytes each and placed by number: record 3 starts at byte 12, and 77 is 0x4D,
  // lowest byte first. The gap in front is filled with zeros, so record 2 reads as 0, and so does
  // record 9 past the end.
  EXPECT_EQ(file(".sql"), std::string(12, '\0') + std::string("\x4D\0\0\0", 4));
  EXPECT_EQ(b->getLastRead(3), 77);
  EXPECT_EQ(b->getLastRead(2), 0);
  EXPECT_EQ(b->getLastRead(9), 0);
  // A base without a last-read file, as other Squish software makes them,
  // opens and reads.
  ASSERT_EQ(writeText(*b, "hi\r"), DosCode::Ok);
  ASSERT_EQ(dos_.remove(basePath + ".sql"), DosCode::Ok);
  auto again = openBase();
  EXPECT_EQ(again->getLastRead(3), 0);
  again->seekFirst(1);
  EXPECT_EQ(readAll(*again), "hi\r");
}

TEST_F(SquishBaseTest, AFullDiskLeavesTheBaseAsItWas) {
  // The frame is written first and the index entry second, so the number says how many writes
  // succeed before the failure. In the second case the frame is already in the .sqd and has to be
  // taken back for the files to compare equal.
  for (int after : {0, 1}) {
    SCOPED_TRACE(after);
    MemoryDos mem;
    FaultyDos faulty(mem);
    SharedFiles files(faulty);
    SquishBase b(files);
    b.setBasePath(basePath);
    ASSERT_EQ(b.createBase(0, 0), DosCode::Ok);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    ASSERT_EQ(writeText(b, "kept\r"), DosCode::Ok);
    const std::string dat = mem.fileText(basePath + ".sqd");
    const std::string idx = mem.fileText(basePath + ".sqi");
    // after 0: the frame cannot be written; after 1: the index entry.
    faulty.failNext(FaultyDos::Op::Write, DosCode::DiskFull, 1, after);
    EXPECT_EQ(writeText(b, "lost\r"), DosCode::DiskFull);
    EXPECT_EQ(mem.fileText(basePath + ".sqd"), dat);
    EXPECT_EQ(mem.fileText(basePath + ".sqi"), idx);
    EXPECT_EQ(numbers(b), std::vector<std::int32_t>{1});
    ASSERT_EQ(writeText(b, "next\r"), DosCode::Ok);
    // The failed message used up no id: the next one stored is 2, not 3.
    EXPECT_EQ(numbers(b), (std::vector<std::int32_t>{1, 2}));
  }
}

}  // namespace
}  // namespace qtoss::squish
