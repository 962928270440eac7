/*
 * Exercises HudsonBase on files held in a MemoryDos, checking results both through the class and
 * in the stored bytes. The fixture opens board 7 in an empty directory, write() stores a message
 * through it, and header() and word() decode what landed in the files. Some tests put altered
 * contents back with putFile to make states that plain writing does not produce. Further
 * HudsonBase objects over the same SharedFiles stand for other boards or other users of the base.
 */
#include "msgbase/hudson/hudson_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/memory_dos.h"

namespace qtoss::hudson {
namespace {

const std::string dir = "C:\\HUDSON\\";

// Low byte first: the bytes 34 12 (hex) give 0x1234. The casts to an unsigned byte keep a value of
// 0x80 or more from being sign-extended into the high half.
std::uint16_t word(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                    static_cast<std::uint8_t>(s[at + 1]) << 8);
}

// gtest builds a new fixture for each test, so no files, counters or locks carry over from one
// test to the next.
class HudsonBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a delay between lock attempts, the tests in which a lock is refused do not wait.
    files_.setLockRetryDelay(0);
    base_ = openBoard(7);
  }

  // The board number is padded to the three characters a location starts with: 7 gives
  // "007C:\HUDSON\". The mail type is set to echomail here, so tests that need another one set it
  // before starting their message.
  std::unique_ptr<HudsonBase> openBoard(int board) {
    auto b = std::make_unique<HudsonBase>(files_);
    b->setBasePath((board < 10 ? "00" : board < 100 ? "0" : "") + std::to_string(board) + dir);
    EXPECT_EQ(b->openBase(), DosCode::Ok);
    b->setMailType(MailType::Echo);
    return b;
  }

  // startNewMessage comes first and writeMessage last, with the fields and text between. The code
  // is returned, not checked, because some tests expect a refusal. No lock is taken here, so a
  // caller may hold one around several writes.
  DosCode write(HudsonBase& b, std::string_view text, const std::string& to = "All") {
    b.startNewMessage();
    b.setTo(to);
    b.setFrom("Sysop");
    b.setSubject("Hello");
    b.writeText(text);
    return b.writeMessage();
  }

  std::string file(const char* name) { return dos_.fileText(dir + name); }

  // The header of record r as stored.
  HudsonMsgHeader header(std::uint32_t r) {
    // The copy must outlive the reader, which works on a view into it; a view of the temporary
    // that file() returns would dangle.
    const std::string f = file(hdrName);
    HudsonMsgHeader h;
    ByteReader in(asBytes(std::string_view(f).substr(r * msgHeaderSize, msgHeaderSize)));
    EXPECT_TRUE(decode(in, h));
    return h;
  }

  // Reads from the position set beforehand. The limit of 20000 lies above the longest text, 16320
  // characters, so a text that never ended would fail its comparison and not hang the test.
  std::string readText(HudsonBase& b) {
    b.readHeader();
    b.startText();
    std::string out;
    while (!b.endOfText() && out.size() < 20000) {
      const char c = b.readChar();
      // The end shows only once a read has met it, so the character returned by that last call is
      // not part of the text.
      if (!b.endOfText()) out += c;
    }
    return out;
  }

  // Walks the board as a reader would, loading the header at each hit before asking for its
  // number. The limit of 100 ends a scan that would otherwise run on for ever.
  std::vector<std::int32_t> numbers(HudsonBase& b) {
    std::vector<std::int32_t> out;
    for (b.seekFirst(1); b.seekFound() && out.size() < 100; b.seekNext()) {
      b.readHeader();
      out.push_back(b.getMsgNum());
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse: files_ works on dos_, and base_ on
  // files_, so each must outlive the one after it.
  MemoryDos dos_;
  SharedFiles files_{dos_};
  std::unique_ptr<HudsonBase> base_;
};

TEST_F(HudsonBaseTest, OpeningAnEmptyDirectoryCreatesTheBase) {
  for (const char* name : {idxName, toIdxName, hdrName, txtName}) {
    EXPECT_TRUE(dos_.exists(dir + name)) << name;
    EXPECT_EQ(file(name), "") << name;
  }
  // The counters are 406 bytes: three words (lowest, highest, total active) and one word for each
  // of the 200 boards. With the highest number at zero, the first message stored becomes number 1.
  const std::string info = file(msgInfoName);
  ASSERT_EQ(info.size(), msgInfoSize);
  EXPECT_EQ(word(info, 0), 1);  // lowest number
  EXPECT_EQ(info.substr(2), std::string(msgInfoSize - 2, '\0'));
  EXPECT_EQ(base_->checkFiles(), FilesState::Complete);
}

TEST_F(HudsonBaseTest, FilesOfDisagreeingLengthsAreInconsistent) {
  // One message is enough: cutting a single index entry then leaves none against one header.
  ASSERT_EQ(write(*base_, "x\r"), DosCode::Ok);
  ASSERT_EQ(base_->closeBase(), DosCode::Ok);
  struct Case {
    const char* what;
    const char* name;
    std::size_t cut;
  };
  for (const Case& c : {Case{"405-byte counters", msgInfoName, 1},
                        Case{"index one entry short", idxName, idxEntrySize},
                        Case{"receiver index one entry short", toIdxName, toIdxEntrySize}}) {
    SCOPED_TRACE(c.what);
    const std::string whole = file(c.name);
    dos_.putFile(dir + c.name, whole.substr(0, whole.size() - c.cut));
    HudsonBase b(files_);
    b.setBasePath("007" + dir);
    EXPECT_EQ(b.checkFiles(), FilesState::Inconsistent);
    // Inconsistent files still count as an existing base; otherwise a caller might go on to create
    // a new one over them.
    EXPECT_TRUE(b.baseExists());
    EXPECT_EQ(b.openBase(), inconsistent);
    // Nothing is made over it, nothing emptied.
    EXPECT_EQ(b.createBase(0, 0), inconsistent);
    EXPECT_EQ(file(hdrName).size(), msgHeaderSize);
    // The whole file goes back, so that the next case has a single file out of step.
    dos_.putFile(dir + c.name, whole);
  }
  (void)dos_.remove(dir + idxName);
  // One file missing beside the others counts as Inconsistent, not as Absent.
  HudsonBase b(files_);
  b.setBasePath("007" + dir);
  EXPECT_EQ(b.checkFiles(), FilesState::Inconsistent);
}

// A stored block is a length byte and 255 characters. The 300 characters of the first case
// therefore take two blocks, of 255 and 45, and the empty text still takes one block, of length 0.
TEST_F(HudsonBaseTest, TextsAreStoredInBlocks) {
  struct Case {
    const char* what;
    std::string text;
    std::string stored;
  };
  const std::string long300 = std::string(299, 'a') + "\r";
  const Case cases[] = {
      {"300 characters", long300, long300},
      {"no final CR gets one", "line", "line\r"},
      {"a final CR gets no second", "line\r", "line\r"},
      {"LF after the CR keeps it ending a line", "line\r\n", "line\r\n"},
      {"empty", "", ""},
  };
  std::uint32_t record = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(write(*base_, c.text), DosCode::Ok);
    const HudsonMsgHeader h = header(record);
    EXPECT_EQ(h.blockCount, c.stored.size() <= blockChars ? 1 : (c.stored.size() + 254) / 255);
    const std::string txt = file(txtName);
    std::string joined;
    for (std::size_t b = 0; b < h.blockCount; ++b) {
      const std::string block = txt.substr((h.firstBlock + b) * textBlockSize, textBlockSize);
      const auto len = static_cast<std::uint8_t>(block[0]);
      // Blocks before the last must be full; only the last may hold fewer characters.
      if (b + 1 < h.blockCount) {
        EXPECT_EQ(len, 255);
      }
      joined += block.substr(1, len);
      // The unused tail of a block is zero-filled, so no leftover bytes of an earlier text reach
      // the file.
      EXPECT_EQ(block.substr(1 + len), std::string(blockChars - len, '\0'));
    }
    EXPECT_EQ(joined, c.stored);
    base_->setMsgPosition(static_cast<std::int32_t>(record));
    EXPECT_EQ(readText(*base_), c.stored);
    ++record;
  }
  EXPECT_EQ(header(0).blockCount, 2);
  // The first message took blocks 0 and 1, so the second starts at block 2, with no gap.
  EXPECT_EQ(header(1).firstBlock, 2);
}

TEST_F(HudsonBaseTest, TextBeyondSixtyFourBlocksIsCut) {
  std::string text;
  // Using <= makes the text one character longer than the limit of 64 * 255 = 16320. The running
  // alphabet would show a block lost or read out of order, which a single repeated letter would
  // not.
  for (std::size_t i = 0; i <= maxTextChars; ++i) text += static_cast<char>('a' + i % 26);
  ASSERT_EQ(write(*base_, text), DosCode::Ok);
  EXPECT_EQ(base_->textCut(), "text cut to 16320 characters");
  EXPECT_EQ(header(0).blockCount, maxBlocks);
  base_->seekFirst(1);
  // The 16321st character and the closing CR find no room.
  EXPECT_EQ(readText(*base_), text.substr(0, maxTextChars));
  // A write that fits must clear the notice the cut one left behind.
  ASSERT_EQ(write(*base_, "short"), DosCode::Ok);
  EXPECT_EQ(base_->textCut(), "");
}

TEST_F(HudsonBaseTest, MailTypesSetFlagsAndExportLists) {
  struct Case {
    const char* what;
    MailType type;
    bool pending;
    std::uint8_t flags;
    const char* list;
  };
  const Case cases[] = {
      {"netmail, pending", MailType::Net, true, msgflag::netmail | msgflag::netPending, netListName},
      {"netmail", MailType::Net, false, msgflag::netmail, nullptr},
      {"echomail, pending", MailType::Echo, true, msgflag::echoPending, echoListName},
      {"echomail", MailType::Echo, false, 0, nullptr},
      {"local, pending", MailType::Local, true, 0, nullptr},
  };
  std::uint32_t record = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lists grow from case to case, so each is compared with its own earlier contents plus at
    // most one new entry.
    const std::string echoBefore = file(echoListName), netBefore = file(netListName);
    base_->setMailType(c.type);
    base_->startNewMessage();
    base_->setEchoPending(c.pending);
    base_->writeLine("text");
    ASSERT_EQ(base_->writeMessage(), DosCode::Ok);
    EXPECT_EQ(header(record).msgFlags, c.flags);
    const std::string echo = file(echoListName), net = file(netListName);
    // An export entry is the header's record number as a word, low byte first; the records here
    // stay below 5, so the high byte is zero. The brace list keeps that zero, where a C string
    // would end at it.
    const std::string word = {static_cast<char>(record), '\0'};
    // This compares pointers, not text, which works because the table's entries are set from these
    // same constants.
    EXPECT_EQ(echo, echoBefore + (c.list == echoListName ? word : ""));
    EXPECT_EQ(net, netBefore + (c.list == netListName ? word : ""));
    ++record;
  }
}

TEST_F(HudsonBaseTest, NetmailPointsBecomeControlLines) {
  base_->setMailType(MailType::Net);
  base_->startNewMessage();
  base_->setOrigAddress({2, 280, 1, 5});
  // Point 0 means no point, so no TOPT line is expected for this address, only the FMPT line of
  // the sender's point 5.
  base_->setDestAddress({1, 2, 3, 0});
  base_->writeLine("Hi");
  ASSERT_EQ(base_->writeMessage(), DosCode::Ok);
  base_->setMailType(MailType::Echo);
  base_->startNewMessage();
  // The point 4 given here must leave no control line, because the message is echomail.
  base_->setDestAddress({1, 2, 3, 4});
  base_->writeLine("Hi");
  ASSERT_EQ(base_->writeMessage(), DosCode::Ok);

  base_->setMsgPosition(0);
  // The literal is split because a hex escape takes as many hex digits as follow: "\x01F" would be
  // read as one character.
  EXPECT_EQ(readText(*base_), "\x01" "FMPT 5\rHi\r");
  FidoAddress a;
  base_->getOrigAddress(a);
  EXPECT_EQ(a, (FidoAddress{2, 280, 1, 0}));  // the header keeps no point
  base_->setMsgPosition(1);
  EXPECT_EQ(readText(*base_), "Hi\r");
}

TEST_F(HudsonBaseTest, DatesAndTimesAreStoredPadded) {
  struct Case {
    const char* given;
    const char* date;
  };
  for (const Case& c : {Case{"12/31/94", "12-31-94"}, Case{"12-31-94", "12-31-94"},
                        Case{"1-5-94", "01-05-94"}, Case{"1/5/94", "01-05-94"},
                        Case{"05-06-2024", "05-06-20"}}) {
    SCOPED_TRACE(c.given);
    base_->setDate(c.given);
    EXPECT_EQ(base_->getDate(), c.date);
  }
  // The same Case serves for times, with the expected time in its date field.
  for (const Case& c : {Case{"13:45", "13:45"}, Case{"9:05", "09:05"}, Case{"9:5", "09:05"}}) {
    SCOPED_TRACE(c.given);
    base_->setTime(c.given);
    EXPECT_EQ(base_->getTime(), c.date);
  }
}

// Numbers 3, 7 and 5 in file order: the scan takes only rising numbers.
TEST_F(HudsonBaseTest, TheScanAcceptsOnlyRisingNumbers) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(write(*base_, "x\r"), DosCode::Ok);
  std::string idx = file(idxName), hdr = file(hdrName);
  const std::uint16_t nums[] = {3, 7, 5};
  // The message number opens both the index entry and the header. Setting its low byte is enough,
  // as the numbers written were 1 to 3 and their high bytes are zero.
  for (std::size_t r = 0; r < 3; ++r) {
    idx[r * idxEntrySize] = static_cast<char>(nums[r]);
    hdr[r * msgHeaderSize] = static_cast<char>(nums[r]);
  }
  dos_.putFile(dir + idxName, idx);
  dos_.putFile(dir + hdrName, hdr);
  EXPECT_EQ(numbers(*base_), (std::vector<std::int32_t>{3, 7}));
  // A search from 4 passes over 3 and stops at the first number that reaches it, which is 7.
  base_->seekFirst(4);
  base_->readHeader();
  EXPECT_EQ(base_->getMsgNum(), 7);
  EXPECT_EQ(base_->getHighActiveMsgNum(), 7);
}

TEST_F(HudsonBaseTest, BoardsShareTheFilesAndKeepTheirOwnCounts) {
  auto other = openBoard(12);
  ASSERT_EQ(write(*base_, "a\r"), DosCode::Ok);
  ASSERT_EQ(write(*other, "b\r"), DosCode::Ok);
  ASSERT_EQ(write(*base_, "c\r"), DosCode::Ok);
  // base_ last held the counters before board 12 took number 2. Getting 3 shows that they are read
  // again under the lock and not taken from the old copy.
  EXPECT_EQ(base_->getMsgNum(), 3);  // numbers are the whole base's
  EXPECT_EQ(numbers(*base_), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(numbers(*other), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(base_->countMessages(), 2);
  EXPECT_EQ(other->countMessages(), 1);
  EXPECT_EQ(other->getHighActiveMsgNum(), 2);
  const std::string info = file(msgInfoName);
  EXPECT_EQ(word(info, 2), 3);                 // highest
  EXPECT_EQ(word(info, 4), 3);                 // total active
  // The count of board n is at 6 + 2 * (n - 1): offset 18 for board 7 and 28 for board 12.
  EXPECT_EQ(word(info, 6 + 2 * 6), 2);         // board 7
  EXPECT_EQ(word(info, 6 + 2 * 11), 1);        // board 12
  // The message is addressed to "All", so the search ignores case. The messages to "All" on board
  // 7 must not turn up here.
  other->seekYoursFirst("all", "");
  ASSERT_TRUE(other->yoursFound());
  EXPECT_EQ(other->getMsgNum(), 2);
  other->seekYoursNext();
  EXPECT_FALSE(other->yoursFound());
}

TEST_F(HudsonBaseTest, DeletingTwiceLowersTheCountersOnce) {
  ASSERT_EQ(write(*base_, "a\r", "Joe"), DosCode::Ok);
  ASSERT_EQ(write(*base_, "b\r"), DosCode::Ok);
  // The first round brings the active count from 2 to 1. The second meets a message already marked
  // deleted and must leave the count at 1, while still writing the receiver index again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    base_->setMsgPosition(0);
    base_->deleteMessage();
    EXPECT_EQ(base_->lastError(), DosCode::Ok);
    EXPECT_FALSE(base_->isLocked());
    const std::string info = file(msgInfoName);
    EXPECT_EQ(word(info, 4), 1);
    EXPECT_EQ(word(info, 6 + 2 * 6), 1);
    // The index number of a deleted message becomes 0xFFFF and its board stays. The length 3 is
    // passed so that the comparison covers exactly these bytes.
    EXPECT_EQ(file(idxName).substr(0, 3), std::string("\xFF\xFF\x07", 3));
    EXPECT_EQ(file(toIdxName).substr(0, 12), "\x0B* Deleted *");
    EXPECT_NE(header(0).msgFlags & msgflag::deleted, 0);
    // Written again on the second round.
    dos_.putFile(dir + toIdxName, "\x03Joe" + file(toIdxName).substr(4));
  }
  EXPECT_EQ(numbers(*base_), std::vector<std::int32_t>{2});
}

TEST_F(HudsonBaseTest, LastReadRecordsGrowWithZeros) {
  base_->setLastRead(2, 0x1234);
  const std::string f = file(lastReadName);
  // A record has a word for each of 200 boards, 400 bytes, so writing user 2 makes three records.
  // Board 7 of that user is at 2 * 400 + 2 * 6 = 812, low byte first.
  ASSERT_EQ(f.size(), 1200u);
  std::string want(1200, '\0');
  want[812] = '\x34';
  want[813] = '\x12';
  EXPECT_EQ(f, want);
  EXPECT_EQ(base_->getLastRead(2), 0x1234);
  // User 3 lies past the end of the file and reads as 0, as does a board with nothing set.
  EXPECT_EQ(base_->getLastRead(3), 0);
  EXPECT_EQ(openBoard(8)->getLastRead(2), 0);
}

TEST_F(HudsonBaseTest, RefusedWritesChangeNothingAndLeaveNoLock) {
  ASSERT_EQ(write(*base_, "a\r"), DosCode::Ok);
  struct Case {
    const char* what;
    std::uint16_t highest;
    std::size_t textBlocks;
    DosCode code;
  };
  // In the second case the highest number is put back to 1, so that the full text file is the one
  // reason left for refusing.
  for (const Case& c : {Case{"65535 would be the next number", 65534, 1, numbersUsedUp},
                        Case{"the text file would pass 65280 blocks", 1, maxTextBlocks, textFileFull}}) {
    SCOPED_TRACE(c.what);
    std::string info = file(msgInfoName);
    info[2] = static_cast<char>(c.highest & 0xFF);
    info[3] = static_cast<char>(c.highest >> 8);
    // The counters change behind base_'s back; the refusal shows that the write goes by the file
    // and not by its older copy.
    dos_.putFile(dir + msgInfoName, info);
    dos_.putFile(dir + txtName, std::string(c.textBlocks * textBlockSize, '\0'));
    const std::string hdr = file(hdrName), idx = file(idxName);
    EXPECT_EQ(write(*base_, "b\r"), c.code);
    EXPECT_EQ(file(hdrName), hdr);
    EXPECT_EQ(file(idxName), idx);
    EXPECT_EQ(file(msgInfoName), info);
    EXPECT_EQ(file(txtName).size(), c.textBlocks * textBlockSize);
    // A second object has to get the lock, since base_ itself would say true if it still held it.
    auto other = openBoard(7);
    EXPECT_TRUE(other->lockBase()) << "the refused write left the base locked";
    EXPECT_TRUE(other->unlockBase());
  }
}

// Some programs lock the byte at 406, others the one at 407: either keeps us out.
TEST_F(HudsonBaseTest, EitherLockByteKeepsWritersOut) {
  // The counters fill bytes 0 to 405, so both lock bytes lie past the end of the data.
  for (std::uint32_t byte : {406u, 407u}) {
    SCOPED_TRACE(byte);
    std::unique_ptr<DosFile> f;
    ASSERT_EQ(dos_.open(dir + msgInfoName, OpenMode::fromDos(dosModeReadWriteDenyNone), f),
              DosCode::Ok);
    ASSERT_EQ(f->lockRegion(byte, 1), DosCode::Ok);
    EXPECT_FALSE(base_->lockBase());
    EXPECT_EQ(write(*base_, "a\r"), notLocked);
    ASSERT_EQ(f->unlockRegion(byte, 1), DosCode::Ok);
    ASSERT_TRUE(base_->lockBase());
    // The other direction: the base's own lock covers both bytes, so a program that tries either
    // one is refused.
    EXPECT_EQ(f->lockRegion(byte, 1), DosCode::LockViolation);
    EXPECT_TRUE(base_->unlockBase());
  }
}

TEST_F(HudsonBaseTest, CountersAreWrittenWithEveryMessageUnderAHeldLock) {
  ASSERT_TRUE(base_->lockBase());
  ASSERT_EQ(write(*base_, "a\r"), DosCode::Ok);
  ASSERT_EQ(write(*base_, "b\r"), DosCode::Ok);
  EXPECT_TRUE(base_->isLocked());
  // Read while the lock is still held, so the counters must have come from the writes themselves
  // and not from unlockBase.
  EXPECT_EQ(word(file(msgInfoName), 2), 2);
  EXPECT_EQ(word(file(msgInfoName), 4), 2);
  EXPECT_TRUE(base_->unlockBase());
}

TEST_F(HudsonBaseTest, BoardNumbersOutsideTheBaseDoNotOpen) {
  // One below the range of 1 to 200, one above it, and one that is no number; setBasePath reports
  // nothing, so openBase has to.
  for (const char* location : {"000C:\\HUDSON\\", "201C:\\HUDSON\\", "abcC:\\HUDSON\\"}) {
    SCOPED_TRACE(location);
    HudsonBase b(files_);
    b.setBasePath(location);
    EXPECT_EQ(b.openBase(), noSuchBoard);
  }
}

}  // namespace
}  // namespace qtoss::hudson
