/*
 * Runs FidoMsgBase against real message files and checks both what its methods answer and the
 * bytes it leaves behind. The first fixture works on an in-memory DOS with a fixed clock, where
 * files can be planted or read past the base and writes or renames made to fail. The second uses a
 * real temporary directory and counts listings, to show when lockBase reads the directory again.
 * Most tests plant files, open the base, seek to a number, call readHeader and then look at the
 * record or its text; new messages go from startNewMessage through the setters and writeLine to
 * writeMessage.
 */
#include "msgbase/fido/fido_base.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "msgbase/fido/fido_records.h"
#include "platform/faulty_dos.h"
#include "platform/forwarding_dos.h"
#include "platform/memory_dos.h"
#include "platform/dos_path.h"
#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace qtoss::fido {
namespace {

constexpr const char* dir = "C:\\NET";

// A message file as other software leaves it: header fields, then the text
// (a final NUL only when the text brings one).
std::string messageBytes(const FidoMsgHeader& h, std::string_view text) {
  Bytes b;
  // The writer appends to b, so the encoded header comes first and the text follows it directly,
  // as in a stored message.
  ByteWriter w(b);
  encode(h, w);
  return asText(b) + std::string(text);
}

// Stores one message with a fixed sender and date. The setters give no result of their own, so a
// failure on the way shows in what writeMessage returns. The date is month first: 05-06-24 is 6
// May 2024.
DosCode postTo(FidoMsgBase& b, std::string_view subject = "New", std::string_view text = "Body") {
  b.startNewMessage();
  b.setFrom("Poster");
  b.setTo("All");
  b.setSubject(subject);
  b.setDate("05-06-24");
  b.setTime("13:45");
  b.writeLine(text);
  return b.writeMessage();
}

class FidoBaseTest : public ::testing::Test {
 protected:
  // The clock stands at 13:45:10, ten seconds past the time postTo writes, so a message's written
  // and arrival stamps differ in their seconds and can be told apart.
  void SetUp() override {
    dos_.setNow(LocalTime{2024, 5, 6, 13, 45, 10, 0});
    ASSERT_EQ(dos_.makeDir(dir), DosCode::Ok);
  }

  // Writes straight into the memory directory, past the base and past a fault layer laid over it.
  // After openBase this acts as another program's change, which the base's map does not know of.
  void put(std::string_view name, const std::string& bytes) {
    dos_.putFile(std::string(dir) + "\\" + std::string(name), bytes);
  }
  void putMessage(std::string_view name, std::string_view to = "All",
                  std::string_view date = "05 Jan 94  13:45:00", std::string_view text = "Hi\r\0") {
    FidoMsgHeader h;
    h.fromName = "Sender";
    h.toName = std::string(to);
    h.subject = "Subject";
    h.dateTimeText = std::string(date);
    put(name, messageBytes(h, text));
  }
  // A file that does not exist reads as an empty string, which the tests use to check that a
  // message is gone.
  std::string file(std::string_view name) {
    return dos_.fileText(std::string(dir) + "\\" + std::string(name));
  }

  // With a layer given, the base runs on a SharedFiles over it, which the fixture keeps because
  // the base holds a reference to it. Another call with a layer replaces that object, so a base
  // from the earlier call must not be used after it.
  std::unique_ptr<FidoMsgBase> open(DosServices* over = nullptr) {
    if (over != nullptr) filesOver_ = std::make_unique<SharedFiles>(*over);
    auto b = std::make_unique<FidoMsgBase>(over != nullptr ? *filesOver_ : files_);
    b->setBasePath(dir);
    // EXPECT and not ASSERT, as a fatal assertion can only stand in a function that returns void.
    EXPECT_EQ(b->openBase(), DosCode::Ok);
    return b;
  }

  static DosCode post(FidoMsgBase& b, std::string_view subject = "New",
                      std::string_view text = "Body") {
    return postTo(b, subject, text);
  }

  // Walks the base from number 1 upwards. The limit of 100 turns a seek that never ends into a
  // failed comparison instead of a hanging test.
  static std::vector<std::int32_t> numbers(FidoMsgBase& b) {
    std::vector<std::int32_t> out;
    for (b.seekFirst(1); b.seekFound() && out.size() < 100; b.seekNext()) out.push_back(b.getMsgNum());
    return out;
  }

  // The names in the directory.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const std::string& n : dos_.list(dir))
      out.push_back(n);
    return out;
  }

  // Declared before files_, which is built on it: members are constructed in the order of their
  // declaration and destroyed in reverse.
  MemoryDos dos_;
  SharedFiles files_{dos_};
  std::unique_ptr<SharedFiles> filesOver_;
};

TEST_F(FidoBaseTest, NewMessagesTakeTheHighestNumberPlusOne) {
  for (const char* n : {"1.MSG", "2.MSG", "7.MSG", "0.MSG", "32000.MSG", "X.MSG"}) putMessage(n);
  auto b = open();
  // Of the six planted files 1, 2 and 7 count. 0 and 32000 lie outside the number range and X is
  // no number, so the next message becomes 8 and not 32001.
  EXPECT_EQ(b->countMessages(), 3);
  EXPECT_EQ(b->getHighMsgNum(), 7);
  ASSERT_EQ(post(*b), DosCode::Ok);
  EXPECT_EQ(b->getMsgNum(), 8);
  EXPECT_NE(file("8.msg"), "");
  EXPECT_EQ(numbers(*b), (std::vector<std::int32_t>{1, 2, 7, 8}));
  // The new file's name is in lower case; nothing else was made.
  const std::vector<std::string> all = names();
  EXPECT_NE(std::find(all.begin(), all.end(), "8.msg"), all.end());
  // The six planted files and the new one: the file the message was built in was renamed, not
  // copied.
  EXPECT_EQ(all.size(), 7u);
}

TEST_F(FidoBaseTest, ANumberAnotherWriterTookIsNeverOverwritten) {
  auto b = open();
  ASSERT_EQ(post(*b, "first"), DosCode::Ok);
  EXPECT_EQ(b->getMsgNum(), 1);
  // Another program stores 2 and 3 after the map was made.
  putMessage("2.msg", "Other");
  putMessage("3.MSG", "Other");
  // The map still ends at 1, so the base first tries 2 and the rename fails. It reads the
  // directory again, finds 3 as the highest and stores the message as 4. The planted names differ
  // in case, and both count as taken.
  ASSERT_EQ(post(*b, "second"), DosCode::Ok);
  EXPECT_EQ(b->getMsgNum(), 4);
  for (std::int32_t n : {2, 3}) {
    b->seekFirst(n);
    b->readHeader();
    EXPECT_EQ(b->getTo(), "Other") << n;
  }
  b->seekFirst(4);
  b->readHeader();
  EXPECT_EQ(b->getSubject(), "second");
}

// 31999 is the last usable number, so highest plus one has nowhere to go even though 1 to 31998
// are free: gaps are not filled. The file being built has to be gone after the refusal.
TEST_F(FidoBaseTest, NoNumberLeftRefusesTheMessageAndLeavesNothing) {
  putMessage("31999.msg");
  auto b = open();
  EXPECT_EQ(post(*b), noFreeNumber);
  EXPECT_EQ(names(), std::vector<std::string>{"31999.msg"});
  EXPECT_EQ(b->countMessages(), 1);
}

TEST_F(FidoBaseTest, AFailedWriteStoresNothingAndLeavesNoFile) {
  FaultyDos faulty(dos_);
  auto b = open(&faulty);
  // The fault is set after the base is open and lasts until clear(), so it meets whichever write
  // comes first, be it of the header or of the text.
  faulty.failNext(FaultyDos::Op::Write, DosCode::DiskFull, FaultyDos::forever);
  EXPECT_EQ(post(*b), DosCode::DiskFull);
  faulty.clear();
  EXPECT_EQ(names(), std::vector<std::string>{});
  EXPECT_EQ(b->countMessages(), 0);
  // The rename refused: the same.
  faulty.failNext(FaultyDos::Op::Rename, DosCode::AccessDenied);
  EXPECT_EQ(post(*b), DosCode::AccessDenied);
  EXPECT_EQ(names(), std::vector<std::string>{});
  // The rename fault struck once, so this message goes through without clear(). It gets number 1,
  // which shows that the two failed attempts used up no number.
  ASSERT_EQ(post(*b), DosCode::Ok);
  EXPECT_EQ(b->getMsgNum(), 1);
}

// The stored text has the day first and getDate answers month first, so 05-01-1994 reads as
// 01-05-94. A text that fits no form is no error: lastError stays Ok and the fallback texts come
// back.
TEST_F(FidoBaseTest, DateTextFormsAndTheFallback) {
  struct Case {
    const char* text;
    const char* date;
    const char* time;
  } cases[] = {
      {"05 Jan 94  13:45:00", "01-05-94", "13:45"},
      {"Sat  5 Jan 94 13:45", "01-05-94", "13:45"},
      {"05-01-1994 13:45", "01-05-94", "13:45"},
      {"1994-01-05", "09-06-89", "19:76"},  // no form fits
  };
  int n = 0;
  // Files are numbered from 1 in the order of the cases, so seekNext below moves in step with the
  // loop over them.
  for (const Case& c : cases) putMessage(std::to_string(++n) + ".msg", "All", c.text);
  auto b = open();
  b->seekFirst(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(b->seekFound());
    b->readHeader();
    EXPECT_EQ(b->lastError(), DosCode::Ok);
    EXPECT_EQ(b->getDate(), c.date);
    EXPECT_EQ(b->getTime(), c.time);
    b->seekNext();
  }
}

// INTL names the destination first, so 2:280/1 1:100/2 gives destination zone 2 and origin zone 1;
// net and node stay as the header has them, here 0. The second case has no control line and must
// fall back to zone 1, not keep the zones read from the message before it.
TEST_F(FidoBaseTest, ZonesAndPointsComeFromControlLines) {
  // The literals are split before FMPT because a hex escape takes in every hex digit that follows:
  // \x01F would be the single character 0x1F. INTL and TOPT start with no hex digit and need no
  // split.
  struct Case {
    const char* text;
    FidoAddress orig, dest;
  } cases[] = {
      {"\x01INTL 2:280/1 1:100/2\rHi\r", {1, 0, 0, 0}, {2, 0, 0, 0}},
      {"Hi\r", {1, 0, 0, 0}, {1, 0, 0, 0}},
      {"\n\x01intl 3:1/1 4:2/2\r\x01""FMPT 7\r\x01TOPT 9\rHi\r", {4, 0, 0, 7}, {3, 0, 0, 9}},
      {"INTL 2:280/1 3:100/2\rHi\r", {1, 0, 0, 0}, {1, 0, 0, 0}},  // body text, no control line
  };
  int n = 0;
  // The closing NUL is added by hand, as building a std::string from a C string stops before it.
  for (const Case& c : cases) putMessage(std::to_string(++n) + ".msg", "All", "05 Jan 94  13:45:00", std::string(c.text) + '\0');
  auto b = open();
  b->seekFirst(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    b->readHeader();
    FidoAddress a;
    b->getOrigAddress(a);
    EXPECT_EQ(a, c.orig);
    b->getDestAddress(a);
    EXPECT_EQ(a, c.dest);
    b->seekNext();
  }
}

TEST_F(FidoBaseTest, NetmailWritesTheAddressControlLines) {
  auto b = open();
  b->setMailType(MailType::Net);
  b->startNewMessage();
  b->setOrigAddress({2, 280, 1, 5});
  b->setDestAddress({1, 100, 2, 3});
  b->writeLine("Hello");
  ASSERT_EQ(b->writeMessage(), DosCode::Ok);
  const std::string f = file("1.msg");
  // The expected text is given with its length because it ends in a NUL: 8 bytes each for FMPT and
  // TOPT, 22 for INTL, 6 for the body line and 1 for the NUL make 45.
  EXPECT_EQ(f.substr(headerSize),
            std::string("\x01""FMPT 5\r\x01TOPT 3\r\x01INTL 1:100/2 2:280/1\rHello\r\0", 45));
  // No seek is needed: writeMessage leaves the base on the number it has just stored.
  b->readHeader();
  FidoAddress a;
  b->getOrigAddress(a);
  EXPECT_EQ(a, (FidoAddress{2, 280, 1, 5}));
  b->getDestAddress(a);
  EXPECT_EQ(a, (FidoAddress{1, 100, 2, 3}));

  // Echomail has none: the header's net and node only.
  b->setMailType(MailType::Echo);
  b->startNewMessage();
  b->setOrigAddress({2, 280, 1, 5});
  b->setDestAddress({1, 100, 2, 3});
  b->writeLine("Hello");
  ASSERT_EQ(b->writeMessage(), DosCode::Ok);
  EXPECT_EQ(file("2.msg").substr(headerSize), std::string("Hello\r\0", 7));
}

TEST_F(FidoBaseTest, TheSentBitChangesInPlaceAndRewriteWritesNothing) {
  putMessage("1.msg");
  FaultyDos faulty(dos_);
  auto b = open(&faulty);
  b->seekFirst(1);
  b->readHeader();
  const std::string before = file("1.msg");
  b->setSent(true);
  std::string after = file("1.msg");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(static_cast<std::uint8_t>(after[attributesAt]), flag::sent);
  // Puts the old byte back in the copy, so that the comparison covers the rest of the file.
  after[attributesAt] = before[attributesAt];
  EXPECT_EQ(after, before) << "more than the attribute byte changed";
  // Counted after setSent has done its own write, so a further write could only come from
  // rewriteHeader.
  const int writes = faulty.calls(FaultyDos::Op::Write);
  b->rewriteHeader();
  EXPECT_EQ(b->lastError(), DosCode::Ok);
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Write), writes);
  // A bit of the high byte, and bits this system does not know stay.
  std::string raw = file("1.msg");
  raw[attributesAt + 1] = 0x02;  // 0x0200, hold for pickup
  put("1.msg", raw);
  // The file was replaced behind the base, so it is read again before the next setter. Local is
  // bit 0x0100, which turns the high byte from 0x02 into 0x03, while the sent bit in the low byte
  // stays.
  b->readHeader();
  b->setLocal(true);
  EXPECT_EQ(static_cast<std::uint8_t>(file("1.msg")[attributesAt + 1]), 0x03);
  EXPECT_TRUE(b->isSent());
}

TEST_F(FidoBaseTest, StampsAreWrittenDateWordFirst) {
  auto b = open();
  ASSERT_EQ(post(*b), DosCode::Ok);  // written 05-06-24 13:45, stored 2024-05-06 13:45:10
  const std::string f = file("1.msg");
  // Reads a word low byte first. The casts to an unsigned byte keep a char above 0x7F from being
  // sign-extended into the high half.
  auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(f[at]) |
                                      (static_cast<std::uint8_t>(f[at + 1]) << 8));
  };
  // A DOS date word: years since 1980 (2024 gives 44) from bit 9, the month from bit 5, then the
  // day. Time words hold seconds in units of two, so the arrival at 13:45:10 ends in 5, while the
  // written time, set without seconds, ends in 0.
  const std::uint16_t date = (44 << 9) | (5 << 5) | 6;
  EXPECT_EQ(word(writtenAt), date);
  EXPECT_EQ(word(writtenAt + 2), (13 << 11) | (45 << 5));
  EXPECT_EQ(word(arrivedAt), date);
  EXPECT_EQ(word(arrivedAt + 2), (13 << 11) | (45 << 5) | 5);
  EXPECT_EQ(f.substr(dateTextAt, 20), std::string("06 May 24  13:45:00\0", 20));
}

TEST_F(FidoBaseTest, ANewMessageWithoutADateGetsTheTimeOfWriting) {
  auto b = open();
  b->startNewMessage();
  b->setTo("All");
  ASSERT_EQ(b->writeMessage(), DosCode::Ok);
  b->readHeader();
  EXPECT_EQ(b->getDate(), "05-06-24");
  EXPECT_EQ(b->getTime(), "13:45");
}

TEST_F(FidoBaseTest, ShortAndUnterminatedFilesReadWhatIsThere) {
  FidoMsgHeader h;
  h.fromName = "Cut Short";
  // Cut at 100 bytes, inside the header. The read reports damaged but still yields the fields that
  // are there, and the text is empty: the first readChar answers NUL and sets endOfText.
  put("1.msg", messageBytes(h, "").substr(0, 100));
  h.fromName = "No Final Nul";
  put("2.msg", messageBytes(h, "Line one\rLine two"));
  put("3.msg", "");
  auto b = open();
  b->seekFirst(1);
  b->readHeader();
  EXPECT_EQ(b->lastError(), damaged);
  EXPECT_EQ(b->getFrom(), "Cut Short");
  b->startText();
  EXPECT_EQ(b->readChar(), '\0');
  EXPECT_TRUE(b->endOfText());

  b->seekNext();
  b->readHeader();
  EXPECT_EQ(b->lastError(), DosCode::Ok);
  b->startText();
  std::vector<std::string> lines;
  while (!b->endOfText() && lines.size() < 10) {
    std::string l = b->readLine(79);
    // Empty lines are left out, since the read that meets the end of the text may bring nothing.
    // The last line has neither a return nor a NUL after it and must still be delivered.
    if (!l.empty()) lines.push_back(l);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Line one", "Line two"}));

  b->seekNext();
  b->readHeader();
  EXPECT_EQ(b->lastError(), damaged);
  // The sender is empty, not "No Final Nul" left over from the message read before.
  EXPECT_EQ(b->getFrom(), "");
}

TEST_F(FidoBaseTest, LongLinesWrapAtTheirLastBlank) {
  putMessage("1.msg", "All", "05 Jan 94  13:45:00",
             std::string("aaaa bbbb cccc dddd\rxxxxxxxxxxxx\r\0", 34));
  auto b = open();
  b->seekFirst(1);
  b->readHeader();
  b->startText();
  std::vector<std::string> lines;
  std::vector<bool> wrapped;
  while (!b->endOfText() && lines.size() < 20) {
    std::string l = b->readLine(10);
    // The text ends with a return and a NUL, so the read that finds the end carries no line and is
    // dropped.
    if (b->endOfText()) break;
    lines.push_back(l);
    wrapped.push_back(b->lastLineWrapped());
  }
  // At width 10 the first line breaks after its second blank and keeps that blank. The twelve x
  // have no blank to break at and are cut at 10. A piece that ends at a return does not count as
  // wrapped.
  EXPECT_EQ(lines, (std::vector<std::string>{"aaaa bbbb ", "cccc dddd", "xxxxxxxxxx", "xx"}));
  EXPECT_EQ(wrapped, (std::vector<bool>{true, false, true, false}));
}

TEST_F(FidoBaseTest, DeletingRemovesTheFileAndItsNumber) {
  for (const char* n : {"1.msg", "2.msg", "3.msg"}) putMessage(n);
  auto b = open();
  b->seekFirst(2);
  b->readHeader();
  EXPECT_FALSE(b->isDeleted());
  b->deleteMessage();
  EXPECT_EQ(b->lastError(), DosCode::Ok);
  EXPECT_TRUE(b->isDeleted());
  EXPECT_EQ(file("2.msg"), "");
  EXPECT_EQ(numbers(*b), (std::vector<std::int32_t>{1, 3}));
  // The highest is deleted: the next message takes its number again, as
  // the directory shows no trace of it.
  b->seekFirst(3);
  b->deleteMessage();
  ASSERT_EQ(post(*b), DosCode::Ok);
  // Number 2 was deleted earlier too, so the highest left is 1 and the new message becomes 2, not
  // 3.
  EXPECT_EQ(b->getMsgNum(), 2);
}

TEST_F(FidoBaseTest, SeekYoursFindsUnreceivedMailToTheNameOrHandle) {
  putMessage("1.msg", "Joe User");
  putMessage("2.msg", "Someone");
  putMessage("3.msg", "JOE");
  putMessage("4.msg", "joe user");
  auto b = open();
  b->seekFirst(4);
  b->readHeader();
  // The setter changes the open file at once, so the search below sees message 4 as received and
  // passes over it although its name matches. Message 3 is found by the handle, whatever its case.
  b->setReceived(true);
  std::vector<std::int32_t> found;
  for (b->seekYoursFirst("Joe User", "Joe"); b->yoursFound() && found.size() < 10; b->seekYoursNext())
    found.push_back(b->getMsgNum());
  EXPECT_EQ(found, (std::vector<std::int32_t>{1, 3}));
}

// The file holds one word per user, low byte first, at twice the user's number: user 3 is at
// offset 6, so the first write makes 8 bytes. A user beyond the end, such as 9, reads as 0.
TEST_F(FidoBaseTest, LastReadWordsGrowTheFileWithZeros) {
  auto b = open();
  b->setLastRead(3, 0x1234);
  EXPECT_EQ(b->lastError(), DosCode::Ok);
  EXPECT_EQ(file("lastread"), std::string("\0\0\0\0\0\0\x34\x12", 8));
  b->setLastRead(1, 7);
  EXPECT_EQ(file("lastread"), std::string("\0\0\x07\0\0\0\x34\x12", 8));
  EXPECT_EQ(b->getLastRead(3), 0x1234);
  EXPECT_EQ(b->getLastRead(0), 0);
  EXPECT_EQ(b->getLastRead(9), 0);
}

TEST_F(FidoBaseTest, AMissingDirectoryDoesNotOpen) {
  FidoMsgBase b(files_);
  b.setBasePath("C:\\NOWHERE");
  EXPECT_FALSE(b.baseExists());
  EXPECT_EQ(b.openBase(), noDirectory);
  // createBase makes the directory itself, and the path set earlier still holds, so the same
  // object then opens.
  EXPECT_EQ(b.createBase(0, 0), DosCode::Ok);
  EXPECT_TRUE(dos_.isDirectory("C:\\NOWHERE"));
  EXPECT_EQ(b.openBase(), DosCode::Ok);
}

// A real directory, where the base can tell from the directory's stamp
// whether it has to be read again; every listing is counted.
class FidoBaseOnDiskTest : public ::testing::Test {
 protected:
  class CountingDos final : public ForwardingDos {
   public:
    using ForwardingDos::ForwardingDos;
    DosCode findFirst(std::string_view pattern, std::uint8_t attributes, FindState& state) override {
      // Only a pattern with wildcards lists a directory; a lookup of one plain name is not
      // counted.
      if (dospath::hasWildcards(dospath::fileNamePart(pattern))) ++listings;
      return ForwardingDos::findFirst(pattern, attributes, state);
    }
    int listings = 0;
  };

  std::unique_ptr<FidoMsgBase> open(SharedFiles& files) {
    auto b = std::make_unique<FidoMsgBase>(files);
    b->setBasePath(area_.string());
    EXPECT_EQ(b->openBase(), DosCode::Ok);
    return b;
  }
  // Another program's message file, written without the base.
  void putOther(const std::string& name) {
    FidoMsgHeader h;
    h.fromName = "Other";
    h.toName = "All";
    Bytes b;
    ByteWriter w(b);
    encode(h, w);
    // The stream is a temporary that is closed at the end of the statement, so the whole file is
    // on disk before the next step.
    std::ofstream(area_ / name, std::ios::binary) << asText(b) << "Hi" << '\0';
  }
  // Puts the directory's times back by years, so that the next change to it,
  // however soon, gives it another modification time.
  void ageDirectory() {
    // Both times become one billion seconds after the start of 1970, in September 2001. A failed
    // assertion leaves this helper but not the test that called it.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, area_.c_str(), old, 0), 0);
  }

  // The order of these members matters: the path is made from tmp_, and each SharedFiles needs the
  // layer under it to exist first. plain_ goes round the counter, so what a base does through it
  // leaves listings unchanged.
  testing::ScopedTempDir tmp_;
  std::filesystem::path area_ = tmp_.path() / "area";
  PosixDos host_;
  CountingDos counting_{host_};
  SharedFiles files_{counting_};
  SharedFiles plain_{host_};

  void SetUp() override { std::filesystem::create_directory(area_); }
};

TEST_F(FidoBaseOnDiskTest, AnUnchangedDirectoryIsNotReadAgainAtALock) {
  auto b = open(files_);
  // The one listing is openBase's own; the messages, locks and deletion below must add none.
  ASSERT_EQ(counting_.listings, 1);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(postTo(*b), DosCode::Ok);
    EXPECT_EQ(b->getMsgNum(), i);
    (void)b->lockBase();
  }
  EXPECT_EQ(counting_.listings, 1);  // only our own messages changed it
  b->seekFirst(2);
  b->deleteMessage();
  (void)b->lockBase();
  EXPECT_EQ(counting_.listings, 1);
  EXPECT_EQ(b->countMessages(), 2);
}

// The expected counts add up step by step: the open is listing 1, and each lock that finds another
// stamp adds one. Setting the directory's times also changes its stamp, so every ageDirectory
// costs a listing at the next lock.
TEST_F(FidoBaseOnDiskTest, AChangeByAnotherProgramIsReadAtTheNextLock) {
  putOther("1.msg");
  ageDirectory();
  auto b = open(files_);
  putOther("9.MSG");
  (void)b->lockBase();
  EXPECT_EQ(counting_.listings, 2);
  EXPECT_EQ(b->getHighMsgNum(), 9);
  EXPECT_EQ(b->countMessages(), 2);

  ageDirectory();
  (void)b->lockBase();  // the new times are read once more
  EXPECT_EQ(counting_.listings, 3);
  std::filesystem::remove(area_ / "9.MSG");
  (void)b->lockBase();
  EXPECT_EQ(counting_.listings, 4);
  EXPECT_EQ(b->getHighMsgNum(), 1);

  // Our own message after another program's: the look does not move on
  // past what the other program did.
  ageDirectory();
  (void)b->lockBase();
  putOther("7.MSG");
  ASSERT_EQ(postTo(*b), DosCode::Ok);
  // The map still ends at 1 and number 2 is free, so the rename succeeds without the directory
  // being read and 7 goes unnoticed. The lock below makes listing 6, after the fifth at the lock
  // before 7 was planted, and brings 7 into the map.
  EXPECT_EQ(b->getMsgNum(), 2);
  (void)b->lockBase();
  EXPECT_EQ(counting_.listings, 6);
  EXPECT_EQ(b->getHighMsgNum(), 7);
}

// Two bases on one directory, each storing in turn and locking between its
// messages as a tosser does: whether or not a lock reads the other's files,
// no message takes a number that is in use.
TEST_F(FidoBaseOnDiskTest, TwoWritersTakingTurnsNeverShareANumber) {
  auto first = open(files_);
  // Each base has its own SharedFiles, so the two meet only in the directory, as separate programs
  // would.
  auto second = open(plain_);
  std::vector<std::int32_t> taken;
  for (int round = 0; round < 20; ++round) {
    for (FidoMsgBase* b : {first.get(), second.get()}) {
      (void)b->lockBase();
      ASSERT_EQ(postTo(*b), DosCode::Ok);
      taken.push_back(b->getMsgNum());
    }
  }
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
  // Twenty rounds of two messages with no number shared: a highest number of 40 means there is no
  // gap either.
  EXPECT_EQ(taken.back(), 40);
  // A newly opened base lists the directory, so this counts the files on disk and not what a
  // writer's map holds.
  auto reader = open(plain_);
  EXPECT_EQ(reader->countMessages(), 40);
}

}  // namespace
}  // namespace qtoss::fido
