/*
 * Each test runs the Ezycom base against an in-memory disk and then looks at the raw bytes of the
 * files, so the record layout is checked as well as the calls. The fixture makes the root
 * directory, opens boards, posts messages and reads texts back; the tests compare header, text,
 * fast index, export flag and count files with what those calls should leave. Some tests overwrite
 * the files by hand, hold a region lock or make a write fail, to show how the base meets damage
 * and errors.
 */
#include "msgbase/ezycom/ezy_base.h"

#include <gtest/gtest.h>

#include <string>

#include "msgbase/handle.h"
#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"

namespace qtoss::ezy {
namespace {

const std::string root = "C:\\EZY\\MSG\\";

// Reads the little-endian word at a word index, not a byte offset: index 4 is bytes 8 and 9. A
// file too short for it gives 0xFFFF, so a missing file fails the comparison instead of being read
// past its end.
std::uint16_t word(const std::string& file, std::size_t index) {
  if (file.size() < index * 2 + 2) return 0xFFFF;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[index * 2]) |
                                    static_cast<std::uint8_t>(file[index * 2 + 1]) << 8);
}

class EzyBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One test keeps a lock held throughout a write, and the retries should not slow it down.
    files_.setLockRetryDelay(0);
    // The root must be there first, because opening a board makes its area directory but not a
    // missing root.
    ASSERT_EQ(dos_.makeDir("C:\\EZY"), DosCode::Ok);
    ASSERT_EQ(dos_.makeDir(root), DosCode::Ok);
  }

  // Opening is enough to create a board that does not exist yet. The location is four digits and
  // then the root, so board 101 gives "0101C:\EZY\MSG\". The base keeps a reference to the
  // SharedFiles passed in, which must therefore outlive it.
  std::unique_ptr<EzyBase> open(int board, SharedFiles* files = nullptr) {
    auto b = std::make_unique<EzyBase>(files ? *files : files_);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", board);
    b->setBasePath(digits + root);
    EXPECT_EQ(b->openBase(), DosCode::Ok);
    b->setMailType(MailType::Echo);
    return b;
  }

  // Returns the code of writeMessage unchecked, so that a test can also expect a failure. The
  // fixed date and time keep the stored bytes the same from run to run.
  static DosCode post(EzyBase& b, std::string_view text, bool received = false,
                      bool echoPending = false) {
    b.startNewMessage();
    b.setTo("Joe User");
    b.setFrom("Sysop");
    b.setSubject("Hello");
    b.setDate("05-06-24");
    b.setTime("13:45");
    b.setReceived(received);
    b.setEchoPending(echoPending);
    b.writeText(text);
    return b.writeMessage();
  }

  // The current message's text as readChar delivers it.
  static std::string readAll(EzyBase& b) {
    // The header comes first, since it holds the offset and length by which the text is found.
    b.readHeader();
    b.startText();
    std::string s;
    while (true) {
      const char c = b.readChar();
      // The end shows only after a read that found nothing more, so the character from that read
      // is thrown away.
      if (b.endOfText()) break;
      s += c;
    }
    return s;
  }

  std::string file(const std::string& name) const { return dos_.fileText(name); }
  std::string textFile(int board) const { return file(boardPaths("0001" + root).areaDir +
                                                      "MsgT00" + std::to_string(board) + ".BBS"); }

  // Must stay ahead of files_, which is built on it and has to be destroyed first.
  MemoryDos dos_;
  SharedFiles files_{dos_};
};

TEST_F(EzyBaseTest, BoardsMakeTheirAreaDirectoryAndFiles) {
  struct Case {
    int board;
    const char* header;
    const char* text;
  };
  const Case cases[] = {
      {1, "C:\\EZY\\MSG\\AREA1\\MsgH001.BBS", "C:\\EZY\\MSG\\AREA1\\MsgT001.BBS"},
      {101, "C:\\EZY\\MSG\\AREA2\\MsgH101.BBS", "C:\\EZY\\MSG\\AREA2\\MsgT101.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    auto b = open(c.board);
    EXPECT_EQ(b->getBoardNumber(), c.board);
    EXPECT_TRUE(dos_.exists(c.header));
    EXPECT_TRUE(dos_.exists(c.text));
    EXPECT_TRUE(b->baseExists());
  }
  EXPECT_EQ(file(root + "MsgFast.Bbs"), "");
  // The flags take one byte a board and the counts one two-byte word, so 1024 entries make 1024
  // and 2048 bytes. The fast index starts empty and grows by a record for each message indexed.
  EXPECT_EQ(file(root + "MsgExprt.Bbs"), std::string(1024, '\0'));
  EXPECT_EQ(file(root + "MsgCount.Bbs"), std::string(2048, '\0'));
}

// Nothing is made for a board number the root files have no room for, nor
// in a root that is not there.
TEST_F(EzyBaseTest, UnusableLocationsMakeNothing) {
  struct Case {
    const char* location;
    DosCode code;
  };
  // 0000 and 1001 lie just outside the accepted range. Only the last row has a usable board
  // number, so it alone gets as far as the missing directory.
  const Case cases[] = {
      {"0000C:\\EZY\\MSG\\", DosCode::BadBoardNumber},
      {"1025C:\\EZY\\MSG\\", DosCode::BadBoardNumber},
      {"1001C:\\EZY\\MSG\\", DosCode::BadBoardNumber},
      {"abcdC:\\EZY\\MSG\\", DosCode::BadBoardNumber},
      {"0001C:\\EZY\\NONE\\", DosCode::PathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    MsgBaseHandle h(files_);
    EXPECT_FALSE(h.openOrCreate(std::string("E") + c.location));
    EXPECT_EQ(h.lastOpenError(), c.code);
  }
  EXPECT_EQ(dos_.list(root), std::vector<std::string>{});
  EXPECT_FALSE(dos_.exists("C:\\EZY\\NONE"));
}

TEST_F(EzyBaseTest, StoringHiAddsCrNulAndUpdatesTheRootFiles) {
  auto b = open(3);
  ASSERT_EQ(post(*b, "Hi"), DosCode::Ok);
  EXPECT_EQ(b->getMsgNum(), 1);
  const BoardPaths& p = b->paths();
  // The explicit length keeps the NUL, at which a plain literal would end.
  EXPECT_EQ(file(p.textFile), std::string("Hi\r\0", 4));
  const std::string hdr = file(p.headerFile);
  ASSERT_EQ(hdr.size(), headerSize);
  EXPECT_EQ(word(hdr, 4), 4);  // text length, at offset 8
  const std::string fast = file(p.fastIndex);
  ASSERT_EQ(fast.size(), fastIndexSize);
  EXPECT_EQ(word(fast, 2), 3);  // board
  EXPECT_EQ(word(fast, 3), 1);  // message number
  EXPECT_EQ(word(file(p.counts), 2), 1);
  EXPECT_EQ(file(p.exportFlags), std::string(1024, '\0'));

  // A text already ending in CR gets only the NUL; a received message is not
  // indexed; an echo-pending one sets its board's export flag.
  ASSERT_EQ(post(*b, "Yo\r", true, true), DosCode::Ok);
  EXPECT_EQ(b->getMsgNum(), 2);
  EXPECT_EQ(file(p.textFile), std::string("Hi\r\0Yo\r\0", 8));
  EXPECT_EQ(file(p.fastIndex).size(), fastIndexSize);
  EXPECT_EQ(word(file(p.counts), 2), 2);
  // Board 3 has the third byte, index 2.
  EXPECT_EQ(file(p.exportFlags)[2], '\x01');
  // Adding headerSize steps over message 1's record to the attribute byte of message 2.
  EXPECT_EQ(file(p.headerFile)[headerSize + 30], msg::received | msg::echoPending);
}

TEST_F(EzyBaseTest, TextLimits) {
  auto b = open(1);
  const std::string big(20000, 'x');
  ASSERT_EQ(post(*b, big), DosCode::Ok);
  // The first 16001 characters: no room is left for the CR and NUL.
  EXPECT_EQ(file(b->paths().textFile), big.substr(0, maxTextWritten));
  EXPECT_EQ(b->textCut(), "text cut to 16001 characters");
  b->seekFirst(1);
  // Reading stops one character before the 16001 stored, and that lost character is reported as a
  // cut.
  EXPECT_EQ(readAll(*b), big.substr(0, maxTextRead));
  EXPECT_EQ(b->textCut(), "text cut to 16000 characters");

  // 16000 characters and the CR fit; only the NUL finds no room. Nothing is cut.
  ASSERT_EQ(post(*b, big.substr(0, maxTextRead)), DosCode::Ok);
  EXPECT_EQ(b->textCut(), "");
  b->seekFirst(2);
  EXPECT_EQ(readAll(*b), big.substr(0, maxTextRead));
  // The stored text is again one longer than the read limit, but all that is left off is the CR
  // added on writing, so no cut is reported.
  EXPECT_EQ(b->textCut(), "");

  // A text another program stored longer than that reads as its first 16000.
  std::string hdr = file(b->paths().headerFile);
  // The length is stored low byte first: 20000 is 0x4E20, so 0x20 goes to offset 8 and 0x4E to
  // offset 9 of message 1's header.
  hdr[8] = static_cast<char>(20000 & 0xFF);
  hdr[9] = static_cast<char>(20000 >> 8);
  dos_.putFile(b->paths().headerFile, hdr);
  dos_.putFile(b->paths().textFile, std::string(20000, 'y'));
  b->seekFirst(1);
  EXPECT_EQ(readAll(*b), std::string(maxTextRead, 'y'));
  EXPECT_EQ(b->lastError(), DosCode::Ok);
}

TEST_F(EzyBaseTest, SeeksVisitDeletedMessagesAndDeletingLeavesTheCounters) {
  auto b = open(1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(post(*b, "m" + std::to_string(i)), DosCode::Ok);
  const std::string fast = file(b->paths().fastIndex);
  const std::string counts = file(b->paths().counts);
  b->seekFirst(2);
  b->readHeader();
  b->deleteMessage();
  ASSERT_EQ(b->lastError(), DosCode::Ok);
  EXPECT_EQ(file(b->paths().fastIndex), fast);
  EXPECT_EQ(file(b->paths().counts), counts);

  std::vector<std::pair<int, bool>> seen;
  for (b->seekFirst(1); b->seekFound(); b->seekNext()) {
    b->readHeader();
    seen.emplace_back(b->getMsgNum(), b->isDeleted());
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {3, false}, {4, false}}));
  EXPECT_EQ(b->countMessages(), 4);
  b->seekFirst(5);
  EXPECT_FALSE(b->seekFound());
  b->seekFirst(1);
  b->seekPrior();
  EXPECT_FALSE(b->seekFound());
}

TEST_F(EzyBaseTest, SeekYoursSkipsReceivedAndOtherNames) {
  auto b = open(1);
  const std::pair<const char*, bool> messages[] = {
      {"Joe User", true}, {"Someone", false}, {"JOE USER", false}, {"jo", false}, {"joe user", false}};
  for (const auto& [to, received] : messages) {
    b->startNewMessage();
    b->setTo(to);
    b->setReceived(received);
    ASSERT_EQ(b->writeMessage(), DosCode::Ok);
  }
  std::vector<int> found;
  // The size limit ends the loop if a faulty seek keeps finding the same message.
  for (b->seekYoursFirst("Joe User", "jo"); b->yoursFound() && found.size() < 10; b->seekYoursNext())
    found.push_back(b->getMsgNum());
  // Message 1 is left out as received and 2 as addressed to someone else; 3 and 5 match the name
  // whatever its case, and 4 matches the handle.
  EXPECT_EQ(found, (std::vector<int>{3, 4, 5}));
}

// Two writers of one board's count word: the word is locked for the update.
TEST_F(EzyBaseTest, TheCountWordIsUpdatedUnderItsRegionLock) {
  auto b = open(2);
  std::unique_ptr<DosFile> other;
  ASSERT_EQ(dos_.open(b->paths().counts, OpenMode{}, other), DosCode::Ok);
  // Board 2's word starts at byte (2 - 1) * 2 = 2.
  ASSERT_EQ(other->lockRegion(2, 2), DosCode::Ok);
  ASSERT_EQ(post(*b, "held"), DosCode::Ok);  // stored all the same; the count waits no longer
  EXPECT_EQ(word(file(b->paths().counts), 1), 0);
  ASSERT_EQ(other->unlockRegion(2, 2), DosCode::Ok);
  ASSERT_EQ(other->lockRegion(0, 2), DosCode::Ok);  // board 1's word: no bar to board 2
  ASSERT_EQ(post(*b, "free"), DosCode::Ok);
  // Two messages are stored but the count is 1: the update missed under the lock is not made up by
  // the next write.
  EXPECT_EQ(word(file(b->paths().counts), 1), 1);
}

TEST_F(EzyBaseTest, ExistingBoardsAreNeverWrittenAfresh) {
  {
    auto b = open(1);
    ASSERT_EQ(post(*b, "keep me"), DosCode::Ok);
    std::string counts = file(b->paths().counts);
    // A marker in board 1's count, which creating the root files afresh would set back to zero.
    counts[0] = 9;
    dos_.putFile(b->paths().counts, counts);
    EXPECT_EQ(b->createBase(200, 10), DosCode::Ok);
  }
  auto b = open(1);
  b->seekFirst(1);
  EXPECT_EQ(readAll(*b), "keep me\r");
  EXPECT_EQ(word(file(b->paths().counts), 0), 9);
}

TEST_F(EzyBaseTest, AFailedWriteLeavesNoPartOfTheMessage) {
  FaultyDos faulty(dos_);
  SharedFiles files(faulty);
  files.setLockRetryDelay(0);
  auto b = open(1, &files);
  ASSERT_EQ(post(*b, "first"), DosCode::Ok);
  const std::string text = file(b->paths().textFile), hdr = file(b->paths().headerFile);
  // The text is appended before the header is written, so when this write fails the new text is
  // already in its file and has to be taken off again. The root files come last and are not
  // reached.
  faulty.failNextFor(FaultyDos::Op::Write, "MsgH001", DosCode::DiskFull);
  EXPECT_EQ(post(*b, "second"), DosCode::DiskFull);
  EXPECT_EQ(file(b->paths().textFile), text);
  EXPECT_EQ(file(b->paths().headerFile), hdr);
  EXPECT_EQ(word(file(b->paths().counts), 0), 1);
  EXPECT_EQ(b->getHighMsgNum(), 1);
}

TEST_F(EzyBaseTest, DamagedBoards) {
  auto b = open(1);
  ASSERT_EQ(post(*b, "one"), DosCode::Ok);
  ASSERT_EQ(post(*b, "two"), DosCode::Ok);
  const std::string hdr = file(b->paths().headerFile);
  b.reset();

  // A text offset past the end of the text file.
  std::string moved = hdr;
  // Sets the third byte of message 2's text offset, which adds 0x10 * 65536 = 1048576 to it, while
  // the text file holds only ten bytes.
  moved[headerSize + 4 + 2] = 0x10;
  dos_.putFile(boardPaths("0001" + root).headerFile, moved);
  b = open(1);
  b->seekFirst(2);
  EXPECT_EQ(readAll(*b), "");
  EXPECT_EQ(b->lastError(), textOutsideFile);
  b->seekFirst(1);
  EXPECT_EQ(readAll(*b), "one\r");
  b.reset();

  // A header file of part records does not open.
  dos_.putFile(boardPaths("0001" + root).headerFile, hdr.substr(0, headerSize + 100));
  // Built directly, because the fixture's open expects success.
  EzyBase cut(files_);
  cut.setBasePath("0001" + root);
  EXPECT_EQ(cut.openBase(), damaged);
}

// Boards go in groups of 16 behind a word of their own; a user's block
// follows the ones before it. Nothing sets where the file is by default.
TEST_F(EzyBaseTest, LastReadWords) {
  auto b = open(17);
  b->setLastReadFile("C:\\EZY", 100);
  dos_.putFile("C:\\EZY\\LastComb.Bbs", std::string(400, '\0'));
  b->setLastRead(2, 41);
  EXPECT_EQ(b->lastError(), DosCode::Ok);
  // Board 17: word 16 + 1 + 1 = 18 of the block, at byte 36; user 2 at 200.
  EXPECT_EQ(word(file("C:\\EZY\\LastComb.Bbs"), (200 + 36) / 2), 42);
  EXPECT_EQ(b->getLastRead(2), 41);
  EXPECT_EQ(b->getLastRead(1), 0);

  // With no directory set, the file is looked for in the current directory; it is not there, so
  // reading gives 0 and writing does not create it.
  auto unset = open(17);
  EXPECT_EQ(unset->getLastRead(2), 0);
  unset->setLastRead(2, 5);
  EXPECT_FALSE(dos_.exists("LastComb.Bbs"));
}

}  // namespace
}  // namespace qtoss::ezy
