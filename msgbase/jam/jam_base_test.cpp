/*
 * Drives a JAM message base through its public interface and checks the result both by reading
 * messages back and by comparing raw file bytes. The fixture stacks an in-memory DOS, the shared
 * file layer and one open base; tests that need failures put a fault injector between the first
 * two, or open a second base on the same disk. Reading follows a fixed order: seek to a number,
 * read the header, then ask for fields or start the text. The tests for gathered rewrites and held
 * messages take the lock first, because letting it go is what writes out work still waiting.
 */
#include "msgbase/jam/jam_base.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "msgbase/dates.h"
#include "msgbase/factory.h"
#include "msgbase/handle.h"
#include "msgbase/jam/jam_check.h"
#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"

namespace qtoss::jam {
namespace {

// Has no extension: the helpers append .jhr, .jdt, .jdx or .jlr to reach one file, and a leading
// "J" turns it into the identifier that MsgBaseHandle takes.
const std::string basePath = "C:\\MSGS\\GENERAL";

// The defaults form a complete message, so a test sets just the fields it is about. The text ends
// in a CR, which means that storing it adds no line end and the bytes in .jdt equal the string.
struct Sample {
  std::string to = "All", from = "Sysop", subject = "Hello";
  std::string text = "Some text\r";
  std::vector<std::string> kludges;
  bool priv = false;
};

class JamBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A set clock makes the processing time in the headers predictable; FieldsRoundTrip compares
    // it with exactly this date, and the held-message tests compare whole files that contain it.
    dos_.setNow(LocalTime{2024, 5, 6, 13, 45, 10, 0});
    // With no delay a refused lock is still retried, and the retries are still counted by the DOS,
    // but the test does not wait for them.
    files_.setLockRetryDelay(0);
    base_ = openNew();
  }

  // Creates the base when there is none and otherwise opens the one on disk. A second call in a
  // test therefore gives a separate object over the same files, which sees what was stored and not
  // what base_ has in memory.
  std::unique_ptr<JamBase> openNew() {
    auto b = std::make_unique<JamBase>(files_);
    b->setBasePath(basePath);
    if (!b->baseExists()) {
      // EXPECT is used because ASSERT returns without a value, which does not compile in a
      // function that returns a pointer.
      EXPECT_EQ(b->createBase(200, 10), DosCode::Ok);
    }
    EXPECT_EQ(b->openBase(), DosCode::Ok);
    return b;
  }

  // Stores a message through the interface, as a tosser does.
  DosCode writeSample(const Sample& s, JamBase* into = nullptr) {
    // Without a second argument the message goes into the fixture's base; tests with a fault
    // injector or another writer pass their own.
    JamBase& b = into ? *into : *base_;
    b.startNewMessage();
    b.setTo(s.to);
    b.setFrom(s.from);
    b.setSubject(s.subject);
    b.setPrivate(s.priv);
    for (const auto& k : s.kludges) b.writeKludge(k);
    b.writeText(s.text);
    return b.writeMessage();
  }

  // The whole text of the current message, control lines first.
  std::string readAll(JamBase& b) {
    // Works on the message last sought, so the caller has to seek first. The header is read before
    // the text because it holds the text's offset and length.
    b.readHeader();
    b.startText();
    std::string out;
    while (!b.endOfText() && out.size() < 1'000'000) out += b.readChar();
    return out;
  }

  // Reads straight from the in-memory disk, past the base and the file layer, so it shows what has
  // really been written at that moment, even while the base holds its lock.
  std::string file(std::string_view ext) { return dos_.fileText(basePath + std::string(ext)); }
  void putFile(std::string_view ext, const std::string& bytes) {
    dos_.putFile(basePath + std::string(ext), bytes);
  }
  // Overwrites four bytes in place, lowest byte first: 0x00FFFFFF becomes FF FF FF 00. The range
  // from at to at + 3 must lie inside the file, since the string is indexed and not extended.
  void patch32(std::string_view ext, std::size_t at, std::uint32_t v) {
    std::string f = file(ext);
    for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    putFile(ext, f);
  }
  // The counterpart of patch32 for checks on raw files. The offsets passed in are file positions,
  // so a field of the first message is written as 1024 plus its place in the header.
  static std::uint32_t get32(const std::string& s, std::size_t at) {
    return getLe32(asBytes(std::string_view(s).substr(at, 4)));
  }

  // The order of these three members matters: each one refers to the one before it. Members are
  // destroyed in reverse, so the base goes first, while the file layer and the disk it may still
  // use exist.
  MemoryDos dos_;
  SharedFiles files_{dos_};
  std::unique_ptr<JamBase> base_;
};

TEST_F(JamBaseTest, NewBaseHasFourFiles) {
  EXPECT_EQ(file(".jhr").size(), baseHeaderSize);
  // The explicit length keeps the closing NUL of the signature; built from the bare literal, the
  // string would stop after three characters.
  EXPECT_EQ(file(".jhr").substr(0, 4), std::string("JAM\0", 4));
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    SCOPED_TRACE(ext);
    EXPECT_TRUE(files_.fileExists(basePath + ext));
    EXPECT_EQ(file(ext).size(), 0u);
  }
  EXPECT_EQ(base_->baseHeader().baseMsgNum, 1u);
  EXPECT_EQ(base_->baseHeader().activeMsgs, 0u);
  EXPECT_EQ(base_->baseHeader().passwordCrc, 0xFFFFFFFFu);
  EXPECT_EQ(base_->countMessages(), 0);
  EXPECT_EQ(base_->getHighMsgNum(), 0);
  EXPECT_EQ(base_->getHighActiveMsgNum(), 0);
  // Extensions are created in lower case, the base name as written.
  FindState st;
  ASSERT_EQ(dos_.findFirst("C:\\MSGS\\*.*", qtoss::attr::all, st), DosCode::Ok);
  std::vector<std::string> names;
  do names.push_back(st.current.name);
  while (isOk(dos_.findNext(st)));
  EXPECT_EQ(names,
            (std::vector<std::string>{"GENERAL.jdt", "GENERAL.jdx", "GENERAL.jhr", "GENERAL.jlr"}));
}

// The existing base already holds a message, so a creation that wrote a new header would reset its
// counters and show up as a difference in .jhr.
TEST_F(JamBaseTest, CreateLeavesAnExistingBaseAlone) {
  ASSERT_EQ(writeSample({}), DosCode::Ok);
  const std::string before = file(".jhr");
  EXPECT_EQ(base_->createBase(200, 10), DosCode::Ok);
  EXPECT_EQ(file(".jhr"), before);
}

// Each step of making a base fails in turn with a full disk: nothing of the
// base is left, and once there is space again the next open makes it whole.
TEST(JamCreateTest, ADiskThatFillsWhileABaseIsMadeLeavesNoPartOfIt) {
  using Op = FaultyDos::Op;
  // The second number is how many calls of that kind succeed before one fails. Four creates and
  // four closes stand for the four files; {CreateNew, 2} fails when two files already exist and
  // have to be removed again.
  const struct {
    Op op;
    int after;
  } steps[] = {
      {Op::CreateNew, 0}, {Op::CreateNew, 1}, {Op::CreateNew, 2}, {Op::CreateNew, 3},
      {Op::Close, 0},     {Op::Close, 1},     {Op::Close, 2},     {Op::Close, 3},
      {Op::Lock, 0},      {Op::Write, 0},
  };
  const std::string baseId = "J" + basePath;
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::Message()
                 << "op " << static_cast<int>(step.op) << " after " << step.after);
    MemoryDos dos;
    FaultyDos faulty(dos);
    SharedFiles files(faulty);
    files.setLockRetryDelay(0);
    // Injects a single failure, so the same handle can be used for the second attempt below
    // without clearing anything.
    faulty.failNext(step.op, DosCode::DiskFull, 1, step.after);
    MsgBaseHandle h(files);
    EXPECT_FALSE(h.openOrCreate(baseId));
    // Proves that the planned call was reached, so the refused open comes from this step and not
    // from something else.
    EXPECT_EQ(faulty.injected(step.op), 1);
    EXPECT_EQ(h.lastOpenError(), DosCode::DiskFull);
    EXPECT_EQ(dos.list("C:\\MSGS"), std::vector<std::string>{});

    // Runs on the same handle after the failure, which shows that a failed attempt leaves neither
    // files nor state that gets in the way of the next one.
    ASSERT_TRUE(h.openOrCreate(baseId));
    EXPECT_EQ(h->countMessages(), 0);
    EXPECT_TRUE(h.close());
    EXPECT_EQ(dos.list("C:\\MSGS"), (std::vector<std::string>{"GENERAL.jdt", "GENERAL.jdx",
                                                              "GENERAL.jhr", "GENERAL.jlr"}));
    EXPECT_EQ(dos.fileText(basePath + ".jhr").size(), baseHeaderSize);
    const CheckReport r = checkBase(files, basePath);
    // The message after the macro is evaluated just when the check fails, that is when findings is
    // not empty, so front() is not called on an empty list.
    EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  }
}

// What an earlier failed creation (or a crash) may have left: completed
// when the base holds no message, reported as damaged, and left as it is,
// when it does.
TEST(JamCreateTest, AnIncompleteBaseIsCompletedOnlyWhenItHoldsNoMessage) {
  // One index entry: four bytes of receiver checksum, then the header offset with the lowest byte
  // first, 00 04 00 00 = 0x400 = 1024.
  const std::string entry("\xFF\xFF\xFF\xFF\x00\x04\x00\x00", 8);  // a header at 1024
  // Takes a genuine base header from a base made on a scratch disk, so that the cases below can
  // use it whole, cut to 600 bytes, or followed by 80 bytes where message headers would be.
  const std::string header = [] {
    MemoryDos dos;
    SharedFiles files(dos);
    JamBase b(files);
    b.setBasePath(basePath);
    (void)b.createBase(0, 0);
    return dos.fileText(basePath + ".jhr");
  }();
  const struct {
    const char* name;
    std::map<std::string, std::string> files;  // extension: contents
    bool completed;
  } cases[] = {
      {"empty header file alone", {{".jhr", ""}}, true},
      {"empty header file beside empty files", {{".jhr", ""}, {".jdt", ""}, {".jdx", ""}}, true},
      {"header cut short", {{".jhr", header.substr(0, 600)}, {".jdx", ""}}, true},
      {"whole header, no other file", {{".jhr", header}}, true},
      {"empty header file, an index entry", {{".jhr", ""}, {".jdt", "x"}, {".jdx", entry}}, false},
      {"empty header file, a text", {{".jhr", ""}, {".jdt", "text\r"}}, false},
      {"headers without an index file",
       {{".jhr", header + std::string(80, 'h')}, {".jdt", ""}},
       false},
      {"an index without a header file", {{".jdt", "x"}, {".jdx", entry}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDos dos;
    SharedFiles files(dos);
    // Puts just the listed files on an otherwise empty disk; the extensions missing from a case
    // are part of what it tests.
    for (const auto& [ext, bytes] : c.files) dos.putFile(basePath + ext, bytes);
    MsgBaseHandle h(files);
    const bool opened = h.openOrCreate("J" + basePath);
    EXPECT_EQ(opened, c.completed);
    if (c.completed) {
      EXPECT_TRUE(h.close());
      const CheckReport r = checkBase(files, basePath);
      EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
      // A completed base has all four files, however few of them the case started with.
      EXPECT_EQ(dos.list("C:\\MSGS").size(), 4u);
    } else {
      EXPECT_EQ(h.lastOpenError(), damaged);
      // Filled in the order of the map, which sorts by extension. That is also the order in which
      // the directory listing returns the names, so the two lists can be compared directly.
      std::vector<std::string> expected;
      for (const auto& [ext, bytes] : c.files) {
        EXPECT_EQ(dos.fileText(basePath + ext), bytes) << ext;
        expected.push_back("GENERAL" + ext);
      }
      EXPECT_EQ(dos.list("C:\\MSGS"), expected);
    }
  }
}

// Pins the on-disk layout byte for byte, since other programs read the same files. The first
// header starts at 1024, right behind the base header, and is 76 bytes long before its subfields.
TEST_F(JamBaseTest, FirstMessageIndexAndHeader) {
  Sample s;
  s.text = "123456789\r";
  ASSERT_EQ(writeSample(s), DosCode::Ok);
  const std::string jdx = file(".jdx");
  ASSERT_EQ(jdx.size(), 8u);
  // The receiver was stored as "All" while the checksum expected is that of "all": the index
  // ignores case, which is what lets a search by name match any spelling.
  EXPECT_EQ(get32(jdx, 0), jamCrc("all"));
  EXPECT_EQ(get32(jdx, 4), 1024u);
  const std::string jhr = file(".jhr");
  EXPECT_EQ(jhr.substr(1024, 4), std::string("JAM\0", 4));
  EXPECT_EQ(get32(jhr, 1024 + 48), 1u);   // number
  EXPECT_EQ(get32(jhr, 1024 + 60), 0u);   // text offset
  // Nine digits and the CR make 10; no line end is added, because the text already ends in one.
  EXPECT_EQ(get32(jhr, 1024 + 64), 10u);  // text length
  EXPECT_EQ(get32(jhr, 1024 + 52), attr::typeLocal);
  EXPECT_EQ(get32(jhr, 1024 + 16), noChecksum);  // no MSGID
  EXPECT_EQ(get32(jhr, 1024 + 68), noChecksum);
  // Subfields: receiver, sender, subject.
  std::string subs = jhr.substr(1024 + 76);
  // The stored length covers the subfields alone, not the 76 bytes before them. With a single
  // message in the base they reach to the end of the file, so both sizes must agree.
  ASSERT_EQ(get32(jhr, 1024 + 8), subs.size());
  // Each subfield is an 8-byte head, with a type and a data length, followed by data without a
  // terminator. Three heads and 3 + 5 + 5 characters give 3 * 8 + 13 = 37 bytes.
  EXPECT_EQ(subs, std::string("\x03\0\0\0\x03\0\0\0All\x02\0\0\0\x05\0\0\0Sysop"
                              "\x06\0\0\0\x05\0\0\0Hello",
                              3 * 8 + 13));
  EXPECT_EQ(file(".jdt"), "123456789\r");
  // The base header counters went to disk with the unlock.
  EXPECT_EQ(get32(jhr, 8), 1u);
  EXPECT_EQ(get32(jhr, 12), 1u);
  EXPECT_EQ(base_->countMessages(), 1);
  EXPECT_EQ(base_->lockCount(), 0);
}

TEST_F(JamBaseTest, FieldsRoundTrip) {
  base_->setMailType(MailType::Net);
  base_->startNewMessage();
  // Both are longer than what is kept: the name of 80 characters comes back as 65, the subject of
  // 120 as 100. Longer values are cut and the message is still stored.
  const std::string longName(80, 'n'), longSubject(120, 's');
  base_->setFrom(longName);
  base_->setTo("Joe User");
  base_->setSubject(longSubject);
  base_->setDate("12-31-99");
  base_->setTime("23:59");
  base_->setOrigAddress({2, 280, 1, 5});
  base_->setDestAddress({1, 2, 3, 0});
  base_->setReplyTo(7);
  base_->setFirstReply(8);
  base_->setNextReply(9);
  base_->setCost(0x1234);
  base_->writeLine("Body");
  ASSERT_EQ(base_->writeMessage(), DosCode::Ok);

  // Reads through a separate object, so the values have to come from the files and not from what
  // base_ still remembers of the message it wrote.
  auto b = openNew();
  b->seekFirst(1);
  ASSERT_TRUE(b->seekFound());
  b->readHeader();
  EXPECT_EQ(b->lastError(), DosCode::Ok);
  EXPECT_EQ(b->getFrom(), std::string(65, 'n'));
  EXPECT_EQ(b->getTo(), "Joe User");
  EXPECT_EQ(b->getSubject(), std::string(100, 's'));
  EXPECT_EQ(b->getDate(), "12-31-99");
  EXPECT_EQ(b->getTime(), "23:59");
  FidoAddress a;
  b->getOrigAddress(a);
  EXPECT_EQ(a, (FidoAddress{2, 280, 1, 5}));
  b->getDestAddress(a);
  EXPECT_EQ(a, (FidoAddress{1, 2, 3, 0}));
  EXPECT_EQ(b->getReplyTo(), 7);
  EXPECT_EQ(b->getFirstReply(), 8);
  EXPECT_EQ(b->getNextReply(), 9);
  EXPECT_EQ(b->getCost(), 0x1234);
  EXPECT_EQ(b->getMsgNum(), 1);
  // Set by the Net mail type chosen at the start; a message stored without choosing a type carries
  // typeLocal instead, as the first-message test shows.
  EXPECT_EQ(b->msgHeader().attribute & attr::typeNet, attr::typeNet);
  // Comes from the clock at the time of storing, not from setDate and setTime, which give the
  // written date checked above.
  EXPECT_EQ(b->msgHeader().dateProcessed,
            static_cast<std::uint32_t>(dateTimeToUnix({2024, 5, 6, 13, 45, 10})));
}

TEST_F(JamBaseTest, AttributeBits) {
  using Set = void (JamBase::*)(bool);
  using Get = bool (JamBase::*)();
  // Each row ties a setter and a getter to the one bit they share, so a pair wired to a
  // neighbour's bit fails here under its own name.
  const struct {
    const char* name;
    Set set;
    Get get;
    std::uint32_t bit;
  } cases[] = {
      {"local", &JamBase::setLocal, &JamBase::isLocal, attr::local},
      {"received", &JamBase::setReceived, &JamBase::isReceived, attr::received},
      {"private", &JamBase::setPrivate, &JamBase::isPrivate, attr::privateMsg},
      {"crash", &JamBase::setCrash, &JamBase::isCrash, attr::crash},
      {"killSent", &JamBase::setKillSent, &JamBase::isKillSent, attr::killSent},
      {"sent", &JamBase::setSent, &JamBase::isSent, attr::sent},
      {"fileAttach", &JamBase::setFileAttach, &JamBase::isFileAttach, attr::fileAttach},
      {"receiptReq", &JamBase::setReceiptRequest, &JamBase::isReceiptRequest, attr::receiptRequest},
      {"auditReq", &JamBase::setAuditRequest, &JamBase::isAuditRequest, attr::auditRequest},
      {"fileRequest", &JamBase::setFileRequest, &JamBase::isFileRequest, attr::fileRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base_->startNewMessage();
    base_->setTo("x");
    (base_.get()->*c.set)(true);
    // Before storing, the attribute holds this bit alone. Storing adds the bit for the message
    // type, which is why the value read back below is c.bit | typeLocal.
    EXPECT_EQ(base_->msgHeader().attribute, c.bit);
    ASSERT_EQ(base_->writeMessage(), DosCode::Ok);
    base_->seekFirst(base_->getHighMsgNum());
    base_->readHeader();
    EXPECT_TRUE((base_.get()->*c.get)());
    EXPECT_EQ(base_->msgHeader().attribute, c.bit | attr::typeLocal);
    (base_.get()->*c.set)(false);
    EXPECT_FALSE((base_.get()->*c.get)());
  }
  // These two do not behave like the pairs in the table: setting the receipt mark leaves isReceipt
  // false, and isEchoPending answers true without having been set.
  base_->setIsReceipt(true);
  EXPECT_FALSE(base_->isReceipt());
  EXPECT_TRUE(base_->isEchoPending());
}

TEST_F(JamBaseTest, LongTextIsStoredWhole) {
  std::string text;
  while (text.size() < 20000)
    text += "Line of a long message " + std::to_string(text.size()) + "\r";
  // The loop stops at or above 20000 characters, and the cut brings the text to exactly that size.
  text.resize(20000);  // ends inside a line: CR LF is added
  Sample s;
  s.text = text;
  ASSERT_EQ(writeSample(s), DosCode::Ok);
  EXPECT_EQ(file(".jdt"), text + "\r\n");
  base_->seekFirst(1);
  base_->readHeader();
  // 20000 characters and the added CR LF. The length in the header includes the added line end,
  // otherwise a reader would stop two bytes early.
  EXPECT_EQ(base_->msgHeader().textLen, 20002u);
  EXPECT_EQ(readAll(*base_), text + "\r\n");
  // No spill file anywhere: only the base's four files exist.
  FindState st;
  ASSERT_EQ(dos_.findFirst("C:\\MSGS\\*.*", qtoss::attr::all, st), DosCode::Ok);
  // Starts at 1 because findFirst has already returned the first file.
  int n = 1;
  while (isOk(dos_.findNext(st))) ++n;
  EXPECT_EQ(n, 4);
}

TEST_F(JamBaseTest, ControlLinesComeFirst) {
  Sample s;
  // The control line is kept as a subfield of the header and not in .jdt; reading puts it back in
  // front of the body with its leading 0x01 and a closing CR.
  s.kludges = {"\x01MSGID: 2:280/1 1a2b3c4d"};
  s.text = "Hi\r";
  ASSERT_EQ(writeSample(s), DosCode::Ok);
  base_->seekFirst(1);
  EXPECT_EQ(readAll(*base_), "\x01MSGID: 2:280/1 1a2b3c4d\rHi\r");
  // The checksum covers just the identifier, without the "MSGID: " in front of it.
  EXPECT_EQ(base_->msgHeader().msgIdCrc, jamCrc("2:280/1 1a2b3c4d"));
  // Read as lines: the control line, then the body.
  base_->startText();
  EXPECT_EQ(base_->readLine(79), "\x01MSGID: 2:280/1 1a2b3c4d");
  // Rewinds to the start of the whole text, so that readTextLine has to pass over the control line
  // by itself to arrive at "Hi".
  base_->startText();
  EXPECT_EQ(base_->readTextLine(79), "Hi");
}

TEST_F(JamBaseTest, KludgesBecomeSubfields) {
  // The order of the rows matters: each row becomes one message, and the checks after the loop
  // name messages 7 and 8, the REPLY and REPLYADDR rows. A new row belongs at the end.
  const struct {
    std::string line;
    std::string readBack;  // "" when nothing is stored
  } cases[] = {
      {"\x01INTL 1:2/3 4:5/6", ""},
      {"TOPT 5", ""},
      {"FMPT 2", ""},
      {"Via 1:2/3 @20240101", "\x01Via 1:2/3 @20240101\r"},
      {"PID: QTOSS 1.0", "\x01PID: QTOSS 1.0\r"},
      {"PATH: 280/1 2", "\x01PATH: 280/1 2\r"},
      {"REPLY: 1:2/3 abcd", "\x01REPLY: 1:2/3 abcd\r"},
      {"REPLYADDR joe@example.org", "\x01REPLYADDR joe@example.org\r"},
      {"  TZUTC: 0100  ", "\x01TZUTC: 0100\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Sample s;
    s.kludges = {c.line};
    s.text = "x\r";
    ASSERT_EQ(writeSample(s), DosCode::Ok);
    base_->seekFirst(base_->getHighMsgNum());
    // The 0x01 is there on reading whether or not the caller wrote it, and blanks around the line
    // are gone. Lines with an empty readBack do not appear as control lines at all.
    EXPECT_EQ(readAll(*base_), c.readBack + "x\r");
  }
  base_->seekFirst(7);
  base_->readHeader();
  // As with MSGID, what counts is the text after the keyword.
  EXPECT_EQ(base_->msgHeader().replyCrc, jamCrc("1:2/3 abcd"));
  base_->seekFirst(8);
  base_->readHeader();
  // REPLYADDR starts with the same five letters as REPLY, so a match on the beginning of the word
  // alone would wrongly give this message a reply checksum.
  EXPECT_EQ(base_->msgHeader().replyCrc, noChecksum);
}

TEST_F(JamBaseTest, SubfieldsThatDoNotFitAreLeftOut) {
  Sample s;
  // Forty lines of 231 characters are 9240 bytes of data, more than the subfield area takes, so
  // some have to be left out while the message itself is still stored.
  for (int i = 0; i < 40; ++i)
    s.kludges.push_back("X" + std::string(230, static_cast<char>('a' + i % 26)));
  s.text = "x\r";
  ASSERT_EQ(writeSample(s), DosCode::Ok);
  base_->seekFirst(1);
  base_->readHeader();
  EXPECT_LT(base_->msgHeader().subfieldLen, maxSubfieldArea);
  EXPECT_EQ(base_->getTo(), "All");  // the names still fit after the kludges
  // Control-line data longer than 240 is cut when reading.
  Sample big;
  big.kludges = {std::string(300, 'k')};
  ASSERT_EQ(writeSample(big), DosCode::Ok);
  base_->seekFirst(2);
  // The limit of 240 applies to the data; the 0x01 and the CR around it come on top. The body
  // follows unharmed.
  EXPECT_EQ(readAll(*base_), "\x01" + std::string(240, 'k') + "\rSome text\r");
}

TEST_F(JamBaseTest, KludgesNeverCrowdOutTheMessagesOwnFields) {
  // Kludges that nearly fill the subfield area: the names, the subject and
  // the index checksum still belong to the message.
  Sample s;
  // The first line nearly fills the area by itself. The second, 61 characters, would have fitted
  // only in the room that the names and the subject need.
  s.kludges = {"X" + std::string(8100, 'k'), "Y" + std::string(60, 'y')};
  s.to = "Joe Reader";
  s.subject = "Important";
  ASSERT_EQ(writeSample(s), DosCode::Ok);
  base_->seekFirst(1);
  base_->readHeader();
  EXPECT_EQ(base_->lastError(), DosCode::Ok);
  EXPECT_LT(base_->msgHeader().subfieldLen, maxSubfieldArea);
  EXPECT_EQ(base_->getTo(), "Joe Reader");
  EXPECT_EQ(base_->getFrom(), "Sysop");
  EXPECT_EQ(base_->getSubject(), "Important");
  // The index checksum is the one of the real receiver, so a search by name still finds the
  // message.
  EXPECT_EQ(get32(file(".jdx"), 0), jamCrc("Joe Reader"));
  // The first kludge is kept whole; the one that left no room is not.
  const std::string text = readAll(*base_);
  EXPECT_EQ(text.find("\x01Y"), std::string::npos);
  // Searching backwards from position 0 can match just at the start, so this tests the beginning
  // of the text. "X" and 239 letters make up the 240 characters that reading returns of the 8101
  // stored.
  EXPECT_EQ(text.rfind("\x01X" + std::string(239, 'k') + "\r", 0), 0u);
}

TEST_F(JamBaseTest, SeeksSkipDeletedEntries) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(writeSample({}), DosCode::Ok);
  for (int n : {1, 2}) {
    base_->seekFirst(n);
    base_->readHeader();
    base_->deleteMessage();
    EXPECT_EQ(base_->lastError(), DosCode::Ok);
  }
  // Messages 1 and 2 are deleted, so a seek to 1 moves on to the first one that is left, number 3.
  // Numbers are places in the index and do not close up after a deletion.
  base_->seekFirst(1);
  ASSERT_TRUE(base_->seekFound());
  base_->readHeader();
  EXPECT_EQ(base_->getMsgNum(), 3);
  base_->seekPrior();
  EXPECT_FALSE(base_->seekFound());
  base_->seekFirst(4);
  base_->seekNext();
  EXPECT_FALSE(base_->seekFound());
  // The highest number counts deleted places too, while countMessages below counts the two
  // messages that are left.
  EXPECT_EQ(base_->getHighMsgNum(), 4);
  EXPECT_EQ(base_->getHighActiveMsgNum(), 4);
  EXPECT_EQ(base_->countMessages(), 2);
  const std::string jdx = file(".jdx");
  EXPECT_EQ(get32(jdx, 0), 0xFFFFFFFFu);
  // A deleted entry has all bits set in both halves. The offset half is the one that tells,
  // because a message without a receiver has the same checksum half.
  EXPECT_EQ(get32(jdx, 4), 0xFFFFFFFFu);
}

TEST_F(JamBaseTest, MessageWithoutReceiverIsStillAMessage) {
  Sample s;
  s.to = "";
  ASSERT_EQ(writeSample(s), DosCode::Ok);
  // The checksum alone looks like that of a deleted entry, yet the message must still be found,
  // since its header offset is a real one.
  EXPECT_EQ(get32(file(".jdx"), 0), 0xFFFFFFFFu);
  base_->seekFirst(1);
  ASSERT_TRUE(base_->seekFound());
  base_->readHeader();
  EXPECT_EQ(base_->getMsgNum(), 1);
  EXPECT_EQ(base_->getFrom(), "Sysop");
  EXPECT_EQ(base_->getTo(), "");
}

TEST_F(JamBaseTest, TwoDigitYears) {
  // The rows sit on both sides of the turn of the century: 79 is read as 2079 and 80 as 1980.
  const struct {
    const char* date;
    std::uint16_t year;
  } cases[] = {{"01-02-79", 2079}, {"01-02-80", 1980}, {"06-30-00", 2000}, {"12-31-99", 1999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    base_->startNewMessage();
    base_->setDate(c.date);
    base_->setTime(" 9:05");
    ASSERT_EQ(base_->writeMessage(), DosCode::Ok);
    base_->seekFirst(base_->getHighMsgNum());
    base_->readHeader();
    const std::uint32_t secs = base_->msgHeader().dateWritten;
    // Whole days since 1970 plus the Julian day of the epoch give the calendar date, so the year
    // is worked out here without relying on the two digits of getDate.
    const CalendarDate day =
        julianToDate(static_cast<std::int32_t>(secs / 86400) + unixEpochJulianDay);
    // Month and day are filled with 1 because just the year, hour and minute are compared. For
    // 9:05 the rest of the day is 32700 seconds: 32700 / 3600 = 9, and the remaining 300 / 60 = 5.
    DateTimeRec dt{static_cast<std::uint16_t>(day.year),
                   1,
                   1,
                   static_cast<std::uint16_t>(secs % 86400 / 3600),
                   static_cast<std::uint16_t>(secs % 3600 / 60),
                   0};
    EXPECT_EQ(dt.year, c.year);
    EXPECT_EQ(dt.hour, 9);
    EXPECT_EQ(dt.minute, 5);
    EXPECT_EQ(base_->getDate(), c.date);
    // An hour below ten is padded with a blank, not a zero, so the string has the same width for
    // every hour.
    EXPECT_EQ(base_->getTime(), " 9:05");
  }
}

TEST_F(JamBaseTest, NestedLocksTakeTheRegionOnceAndCountersAreWrittenAtOnce) {
  ASSERT_TRUE(base_->lockBase());
  ASSERT_TRUE(base_->lockBase());
  EXPECT_EQ(base_->lockCount(), 2);
  ASSERT_EQ(writeSample({}), DosCode::Ok);
  // Counted and on disk while the lock is still held.
  EXPECT_EQ(get32(file(".jhr"), 12), 1u);
  EXPECT_EQ(get32(file(".jhr"), 8), 1u);
  // A second handle plays the other program. It tries the same one-byte region at offset 0 that
  // the base locks, so its result shows whether the base still holds it.
  std::unique_ptr<DosFile> other;
  ASSERT_EQ(dos_.open(basePath + ".JHR", OpenMode{}, other), DosCode::Ok);
  ASSERT_TRUE(base_->unlockBase());
  // One of two holds has been let go, and the region has to stay taken until the count is back at
  // zero.
  EXPECT_EQ(other->lockRegion(0, 1), DosCode::LockViolation);
  ASSERT_TRUE(base_->unlockBase());
  EXPECT_EQ(other->lockRegion(0, 1), DosCode::Ok);
  ASSERT_EQ(other->unlockRegion(0, 1), DosCode::Ok);
  // One unlock too many is refused, and the count stays at 0 instead of going negative, which
  // would spoil the next lock.
  EXPECT_FALSE(base_->unlockBase());
  EXPECT_EQ(base_->lockCount(), 0);
}

// A tosser holds the lock over a whole conference; a process killed there
// never unlocks. Every call after the kill fails, so that not even the
// destructor's unlock reaches the files.
TEST_F(JamBaseTest, AWriterKilledWhileItHoldsTheLockLeavesTheCountersRight) {
  // The injector sits on the fixture's own disk. What b writes before the kill therefore stays
  // there, and openNew reads it through files_, which has no faults.
  FaultyDos faulty(dos_);
  SharedFiles files(faulty);
  auto b = std::make_unique<JamBase>(files);
  b->setBasePath(basePath);
  ASSERT_EQ(b->openBase(), DosCode::Ok);
  ASSERT_TRUE(b->lockBase());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(writeSample({}, b.get()), DosCode::Ok);
  b->seekFirst(2);
  b->readHeader();
  b->deleteMessage();
  ASSERT_EQ(b->lastError(), DosCode::Ok);
  for (int op = 0; op < FaultyDos::opCount; ++op)
    faulty.failNext(static_cast<FaultyDos::Op>(op), DosCode::GeneralFailure, FaultyDos::forever);
  // Runs the destructor with every kind of call failing, so nothing it tries can repair the
  // counters afterwards.
  b.reset();

  auto after = openNew();
  EXPECT_EQ(after->countMessages(), 2);
  // Three stores and one deletion, each counted as a change. Had the counters waited for the
  // unlock, they would still show the state from before the lock.
  EXPECT_EQ(after->baseHeader().modCounter, 4u);
  EXPECT_EQ(after->getHighMsgNum(), 3);
}

// A full disk while a message is stored: the files go back to what they
// were, nothing is counted, and the next message is stored as if nothing
// had happened.
TEST_F(JamBaseTest, AFailedStoreLeavesNoPartOfTheMessage) {
  ASSERT_EQ(writeSample({}), DosCode::Ok);
  // Copies of the three files after one good message; each failed store must bring the disk back
  // to exactly these bytes, and the second round starts from them again.
  const std::string jhr = file(".jhr"), jdt = file(".jdt"), jdx = file(".jdx");
  // Once per message, and with the lock held over all of them as the import
  // holds it, when the file sizes are not asked of the host again.
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    FaultyDos faulty(dos_);
    SharedFiles files(faulty);
    JamBase b(files);
    b.setBasePath(basePath);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    if (held) {
      ASSERT_TRUE(b.lockBase());
    }
    // Text, header, index entry, counters: each write in turn fails.
    for (int step = 0; step < 4; ++step) {
      SCOPED_TRACE(step);
      // Lets step writes through and fails the next one, so with step 2 the text and the header
      // are already on disk and must be taken back when the index entry fails.
      faulty.failNext(FaultyDos::Op::Write, DosCode::DiskFull, 1, step);
      EXPECT_EQ(writeSample({}, &b), DosCode::DiskFull);
      // The count runs on over the loop, one failure for each step. It shows that a store really
      // makes the four writes the loop is built on.
      EXPECT_EQ(faulty.injected(FaultyDos::Op::Write), step + 1);
      EXPECT_EQ(file(".jhr"), jhr);
      EXPECT_EQ(file(".jdt"), jdt);
      EXPECT_EQ(file(".jdx"), jdx);
      EXPECT_EQ(b.countMessages(), 1);
    }
    // Two good stores directly after the failures give numbers 2 and 3, so the failed attempts
    // have used up no number.
    ASSERT_EQ(writeSample({}, &b), DosCode::Ok);
    ASSERT_EQ(writeSample({}, &b), DosCode::Ok);
    EXPECT_EQ(b.getHighMsgNum(), 3);
    EXPECT_EQ(get32(file(".jhr"), 12), 3u);
    if (held) {
      EXPECT_TRUE(b.unlockBase());
    }
    ASSERT_EQ(b.closeBase(), DosCode::Ok);
    EXPECT_FALSE(checkBase(files_, basePath).damaged());
    b.setBasePath(basePath);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    b.seekFirst(3);
    EXPECT_EQ(readAll(b), Sample{}.text);
    ASSERT_EQ(b.closeBase(), DosCode::Ok);
    // Puts the saved bytes back, after the base is closed, so that the round with the lock held
    // finds one message as the first round did.
    putFile(".jhr", jhr);
    putFile(".jdt", jdt);
    putFile(".jdx", jdx);
  }
}

// A text handed over in runs is stored as the same text handed over one
// character at a time, line end added or not alike.
TEST_F(JamBaseTest, TextInRunsIsStoredAsTextByCharacter) {
  // The pieces place CR and LF at the end of one run, at the start of the next, alone, and in the
  // middle, where handling a run at a time could differ from handling characters.
  const std::vector<std::vector<std::string>> cases = {
      {"one line"}, {"ends\r"}, {"ends\r\n"}, {"ends\r", "\n"}, {"open", "\n", "\n"},
      {"", "a\rb"}, {"\n"},     {},           {"x\r\ny", "\r"},
  };
  for (const auto& pieces : cases) {
    std::string joined;
    for (const auto& p : pieces) joined += p;
    SCOPED_TRACE(joined);
    std::string stored[2];
    // The first pass writes character by character into stored[0], the second in runs into
    // stored[1].
    for (const bool runs : {false, true}) {
      base_->startNewMessage();
      base_->setTo("All");
      for (const auto& p : pieces) {
        if (runs) {
          base_->writeText(p);
        } else {
          for (char c : p) base_->writeChar(c);
        }
      }
      if (runs) {
        base_->writeLine("last");
      } else {
        for (char c : std::string("last\r")) base_->writeChar(c);
      }
      // The same pieces once more after a finished line, so that a piece such as "\n" is also
      // tried directly behind a CR.
      for (const auto& p : pieces) {
        if (runs) {
          base_->writeText(p);
        } else {
          for (char c : p) base_->writeChar(c);
        }
      }
      // The pieces twice and "last" with its CR: for "ends\r" that is 2 * 5 + 5 = 15. The position
      // is taken before storing, so a line end added by writeMessage is not in it.
      EXPECT_EQ(base_->getTextPos(), static_cast<std::int32_t>(2 * joined.size() + 5));
      ASSERT_EQ(base_->writeMessage(), DosCode::Ok);
      base_->seekFirst(base_->getHighMsgNum());
      stored[runs ? 1 : 0] = readAll(*base_);
    }
    EXPECT_EQ(stored[1], stored[0]);
  }
}

TEST_F(JamBaseTest, LockKeepsTheReservedPartOfTheBaseHeader) {
  std::string jhr = file(".jhr");
  // Byte 500 lies inside the base header, in a part the base has no field for. Storing a message
  // rewrites counters in that header and must carry this byte along.
  jhr[500] = 'Z';
  putFile(".jhr", jhr);
  ASSERT_EQ(writeSample({}), DosCode::Ok);
  EXPECT_EQ(file(".jhr")[500], 'Z');
}

TEST_F(JamBaseTest, RefusedLockStoresNothing) {
  std::unique_ptr<DosFile> other;
  ASSERT_EQ(dos_.open(basePath + ".JHR", OpenMode{}, other), DosCode::Ok);
  ASSERT_EQ(other->lockRegion(0, 1), DosCode::Ok);
  // The base cannot get the region while the other handle has it, gives up after its retries, and
  // must not have touched the index or the header file by then.
  EXPECT_EQ(writeSample({}), notLocked);
  EXPECT_EQ(file(".jdx").size(), 0u);
  EXPECT_EQ(file(".jhr").size(), baseHeaderSize);
  // Shows that the lock was really tried over and over before the refusal, although the delay is
  // set to 0.
  EXPECT_GE(dos_.sleepCount(), 150);
  ASSERT_EQ(other->unlockRegion(0, 1), DosCode::Ok);
  // The refusal is not lasting: the same object stores normally once the region is free.
  EXPECT_EQ(writeSample({}), DosCode::Ok);
}

TEST_F(JamBaseTest, SyncReachesEveryOpenFileAndReportsTheFirstFailure) {
  FaultyDos faulty(dos_);
  SharedFiles files(faulty);
  JamBase b(files);
  b.setBasePath(basePath);
  EXPECT_EQ(b.syncBase(), DosCode::Ok);  // nothing open, nothing to sync
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Sync), 0);

  ASSERT_EQ(b.openBase(), DosCode::Ok);
  ASSERT_EQ(writeSample({}, &b), DosCode::Ok);
  EXPECT_EQ(b.syncBase(), DosCode::Ok);
  // Three calls although a base has four files; the later counts of 6 builds on this number.
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Sync), 3);

  // Fails one sync of one file. The first failure is what syncBase returns, but it still goes
  // through the other files, and the next call works again.
  faulty.failNextFor(FaultyDos::Op::Sync, ".jdx", DosCode::GeneralFailure);
  EXPECT_EQ(b.syncBase(), DosCode::GeneralFailure);
  // The header file is still synced after the index failed.
  EXPECT_EQ(faulty.calls(FaultyDos::Op::Sync), 6);
  EXPECT_EQ(b.syncBase(), DosCode::Ok);
  EXPECT_EQ(b.closeBase(), DosCode::Ok);
}

TEST_F(JamBaseTest, NumbersComeFromTheIndexNotTheCounters) {
  ASSERT_EQ(writeSample({}), DosCode::Ok);
  patch32(".jhr", 12, 0xDEADBEEF);  // another writer's garbage
  patch32(".jhr", 8, 0x12345678);
  // The second message is numbered 2 because the index holds one entry before it. Had the number
  // come from the patched counters, it would be far off.
  ASSERT_EQ(writeSample({}), DosCode::Ok);
  base_->seekFirst(2);
  base_->readHeader();
  EXPECT_EQ(base_->getMsgNum(), 2);
  EXPECT_EQ(base_->getHighMsgNum(), 2);
}

TEST_F(JamBaseTest, LastReadAppendAndRewrite) {
  EXPECT_EQ(base_->getLastRead(5), 0);
  base_->setLastRead(5, 10);
  EXPECT_EQ(file(".jlr").size(), 16u);
  // One record is 16 bytes: the user's number twice, then the message number twice, lowest byte
  // first.
  EXPECT_EQ(file(".jlr"), std::string("\x05\0\0\0\x05\0\0\0\x0a\0\0\0\x0a\0\0\0", 16));
  base_->setLastRead(5, 12);
  // The record of a known user is overwritten in place; an unknown one is appended, which takes
  // the file from 16 to 32 bytes below.
  EXPECT_EQ(file(".jlr").size(), 16u);
  base_->setLastRead(7, 3);
  EXPECT_EQ(file(".jlr").size(), 32u);
  EXPECT_EQ(base_->getLastRead(5), 12);
  EXPECT_EQ(base_->getLastRead(7), 3);
  EXPECT_EQ(base_->getLastRead(9), 0);
}

TEST_F(JamBaseTest, LastReadWithoutFile) {
  ASSERT_EQ(dos_.remove(basePath + ".jlr"), DosCode::Ok);
  // Without the file a user counts as having read nothing. Writing is different: it reports an
  // error and does not create the file.
  EXPECT_EQ(base_->getLastRead(1), 0);
  base_->setLastRead(1, 5);
  EXPECT_NE(base_->lastError(), DosCode::Ok);
  EXPECT_FALSE(files_.fileExists(basePath + ".jlr"));
}

TEST_F(JamBaseTest, DeleteTwiceCountsOnce) {
  ASSERT_EQ(writeSample({}), DosCode::Ok);
  ASSERT_EQ(writeSample({}), DosCode::Ok);
  base_->seekFirst(1);
  base_->readHeader();
  base_->deleteMessage();
  // Taken after the first deletion, so that the second one can be shown to change nothing: neither
  // this counter nor the number of messages.
  const std::uint32_t mods = base_->baseHeader().modCounter;
  base_->deleteMessage();
  EXPECT_EQ(base_->countMessages(), 1);
  EXPECT_EQ(base_->baseHeader().modCounter, mods);
  EXPECT_EQ(get32(file(".jhr"), 12), 1u);
  // The header stays in place and carries the deleted bit; the message is not cut out of the file.
  EXPECT_EQ(get32(file(".jhr"), 1024 + 52) & attr::deleted, attr::deleted);
}

TEST_F(JamBaseTest, RewriteHeaderKeepsAttributeChanges) {
  ASSERT_EQ(writeSample({}), DosCode::Ok);
  base_->seekFirst(1);
  base_->readHeader();
  base_->setSent(true);
  base_->rewriteHeader();
  EXPECT_EQ(base_->lastError(), DosCode::Ok);
  auto b = openNew();
  b->seekFirst(1);
  b->readHeader();
  EXPECT_TRUE(b->isSent());
  EXPECT_EQ(b->getTo(), "All");  // subfields untouched
}

// Headers are read a window at a time: what another writer changed shows
// once the lock is taken, this base's own rewrites and later messages at once.
TEST_F(JamBaseTest, HeaderWindowTakesChangesInOnLockOwnWritesAndGrowth) {
  for (const char* subject : {"one", "two", "three"}) {
    Sample s;
    s.subject = subject;
    ASSERT_EQ(writeSample(s), DosCode::Ok);
  }
  // These bring the base to 33 messages, which makes the one stored at the end number 34.
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(writeSample({}), DosCode::Ok);  // headers past the first read
  auto reader = openNew();
  // Reads the three headers so that reader has old copies in its window before the other base
  // changes one of them.
  for (int n = 1; n <= 3; ++n) {
    reader->seekFirst(n);
    reader->readHeader();
    EXPECT_FALSE(reader->isSent());
  }
  base_->seekFirst(2);
  base_->readHeader();
  base_->setSent(true);
  base_->rewriteHeader();
  ASSERT_EQ(base_->lastError(), DosCode::Ok);
  // Taking the lock is what makes reader give up its old copies; the change to message 2 was made
  // through another object, which cannot tell reader about it.
  ASSERT_TRUE(reader->lockBase());
  reader->seekFirst(2);
  reader->readHeader();
  EXPECT_TRUE(reader->isSent());
  EXPECT_EQ(reader->getSubject(), "two");
  reader->unlockBase();

  // Marked and read again under one hold of the lock, as the export does.
  ASSERT_TRUE(reader->lockBase());
  reader->seekFirst(3);
  reader->readHeader();
  reader->setSent(true);
  reader->rewriteHeader();
  ASSERT_EQ(reader->lastError(), DosCode::Ok);
  // Seeks and reads again under the same lock, so the window is not refreshed from outside: the
  // rewrite itself must have updated it.
  reader->seekFirst(3);
  reader->readHeader();
  EXPECT_TRUE(reader->isSent());
  EXPECT_EQ(reader->getSubject(), "three");
  reader->unlockBase();

  Sample later;
  later.subject = "four";
  ASSERT_EQ(writeSample(later), DosCode::Ok);
  // The message was stored after reader last held the lock. It is still found without a new lock,
  // because growth of the files is noticed on seeking and reading.
  reader->seekFirst(34);
  ASSERT_TRUE(reader->seekFound());
  reader->readHeader();
  EXPECT_EQ(reader->lastError(), DosCode::Ok);
  EXPECT_EQ(reader->getSubject(), "four");
  EXPECT_FALSE(reader->isSent());
}

// Headers rewritten under one hold of the lock and gathered go out as the
// lock is let go, and leave the files exactly as rewriting them one by one
// does, also with reads past the window and a message stored between them.
TEST_F(JamBaseTest, GatheredRewritesLeaveTheFilesAsRewritesOneByOne) {
  // A second base with the same messages is the yardstick: one gets gathered rewrites, the other
  // single ones, and the files must match.
  const std::string otherPath = "C:\\MSGS\\OTHER";
  auto other = std::make_unique<JamBase>(files_);
  other->setBasePath(otherPath);
  ASSERT_EQ(other->createBase(200, 10), DosCode::Ok);
  ASSERT_EQ(other->openBase(), DosCode::Ok);
  for (int i = 0; i < 1200; ++i) {  // headers of about 150 KB: several windows
    Sample s;
    s.subject = "Subject " + std::to_string(i);
    if (i % 5 == 0) s.kludges = {"MSGID: 1:2/3 " + std::to_string(i)};
    ASSERT_EQ(writeSample(s), DosCode::Ok);
    ASSERT_EQ(writeSample(s, other.get()), DosCode::Ok);
  }
  // An ASSERT inside this lambda leaves the lambda, not the test; the comparison of the files then
  // still runs.
  auto markSome = [&](JamBase& b, bool gather) {
    ASSERT_TRUE(b.lockBase());
    if (gather) b.gatherHeaderRewrites();
    // Marks numbers 1, 4, 7 and so on. Both 601 and 901 are on that path (600 and 900 divide by
    // 3), so the two special steps below do run.
    for (int n = 1; n <= 1200; n += 3) {
      if (n == 601) {
        // Becomes message 1201, appended to the header file while earlier rewrites are still
        // waiting, which must neither lose them nor put them in the wrong place.
        ASSERT_EQ(writeSample({}, &b), DosCode::Ok);
      }
      if (n == 901) {  // back to the start, out of the window
        b.seekFirst(5);
        b.readHeader();
        // Subjects count from 0 and messages from 1, so message 5 has "Subject 4". Number 5 is not
        // one of those being marked.
        ASSERT_EQ(b.getSubject(), "Subject 4");
      }
      b.seekFirst(n);
      b.readHeader();
      b.setSent(true);
      b.rewriteHeader();
      ASSERT_EQ(b.lastError(), DosCode::Ok);
    }
    EXPECT_TRUE(b.unlockBase());
  };
  const std::string before = file(".jhr");
  ASSERT_TRUE(base_->lockBase());
  // Asked for after the lock is taken, as in markSome, which asks again for its own hold.
  base_->gatherHeaderRewrites();
  base_->seekFirst(2);
  base_->readHeader();
  base_->setSent(true);
  base_->rewriteHeader();
  EXPECT_EQ(file(".jhr"), before);  // kept until the unlock
  base_->unlockBase();
  EXPECT_NE(file(".jhr"), before);

  markSome(*base_, true);
  markSome(*other, false);
  // Repeats on the second base the single mark that message 2 of the first got above; without it
  // the files would differ for a reason unrelated to gathering.
  other->seekFirst(2);
  other->readHeader();
  other->setSent(true);
  other->rewriteHeader();
  for (const char* ext : {".jhr", ".jdx", ".jdt"}) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(file(ext), dos_.fileText(otherPath + ext));
  }
  const CheckReport r = checkBase(files_, basePath);
  EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  // The 1200 messages stored first and the one stored in the middle of the marking.
  EXPECT_EQ(r.messages, 1201u);
}

// A gathered header that cannot be written makes the unlock fail with the
// cause, so that the caller knows its marks did not reach the file.
TEST_F(JamBaseTest, AGatheredRewriteThatFailsFailsTheUnlock) {
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(writeSample({}), DosCode::Ok);  // 3 and more to read ahead
  FaultyDos faulty(dos_);
  SharedFiles files(faulty);
  files.setLockRetryDelay(0);
  JamBase b(files);
  b.setBasePath(basePath);
  ASSERT_EQ(b.openBase(), DosCode::Ok);
  ASSERT_TRUE(b.lockBase());
  b.gatherHeaderRewrites();
  for (int n = 1; n <= 3; ++n) {
    b.seekFirst(n);
    b.readHeader();
    b.setSent(true);
    b.rewriteHeader();
    // Each rewrite reports success because it has just been gathered; a failure to write can first
    // show at the unlock.
    ASSERT_EQ(b.lastError(), DosCode::Ok);
  }
  // Set after the rewrites and for every later write to the header file, so the failure falls in
  // the unlock and no retry can get past it.
  faulty.failNextFor(FaultyDos::Op::Write, ".JHR", DosCode::DiskFull, FaultyDos::forever);
  EXPECT_FALSE(b.unlockBase());
  EXPECT_EQ(b.lastError(), DosCode::DiskFull);
  faulty.clear();
  // Opened on the fixture's file layer, which has no faults, to see what is really in the file:
  // none of the three marks.
  auto reader = openNew();
  for (int n = 1; n <= 3; ++n) {
    reader->seekFirst(n);
    reader->readHeader();
    EXPECT_FALSE(reader->isSent());
  }
}

TEST_F(JamBaseTest, SeekYours) {
  const char* to[] = {"Joe", "Ann", "JOE", "joe", "Handle"};
  for (const char* t : to) {
    Sample s;
    s.to = t;
    ASSERT_EQ(writeSample(s), DosCode::Ok);
  }
  // Message 3 matches the name but is marked received, so the search must pass over it.
  base_->seekFirst(3);  // mark 3 received
  base_->readHeader();
  base_->setReceived(true);
  base_->rewriteHeader();
  std::vector<int> found;
  // Either name may match, whatever its case. Messages 1 and 4 match the first, 5 matches the
  // second, 2 matches neither and 3 has been received.
  base_->seekYoursFirst("joe", "handle");
  while (base_->yoursFound()) {
    // A position of zero would put a 0 into the list and fail the comparison, so this checks the
    // position along with the number.
    found.push_back(base_->getMsgPosition() ? static_cast<int>(base_->getMsgNum()) : 0);
    base_->seekYoursNext();
  }
  EXPECT_EQ(found, (std::vector<int>{1, 4, 5}));
}

TEST_F(JamBaseTest, ReadLineWrapsLikeTheDefault) {
  Sample s;
  s.text = "Hello world again\rBye\r";
  ASSERT_EQ(writeSample(s), DosCode::Ok);
  base_->seekFirst(1);
  base_->readHeader();
  base_->startText();
  const struct {
    const char* line;
    // "Hello world" is 11 characters and does not fit in 10, so the line breaks after the blank,
    // which stays on it. "again" ends at its CR and is not wrapped. The last line of the text
    // reports wrapped although it ends in a CR too.
    bool wrapped;
  } lines[] = {{"Hello ", true}, {"world ", true}, {"again", false}, {"Bye", true}};
  for (const auto& l : lines) {
    SCOPED_TRACE(l.line);
    EXPECT_EQ(base_->readLine(10), l.line);
    EXPECT_EQ(base_->lastLineWrapped(), l.wrapped);
  }
  EXPECT_TRUE(base_->endOfText());
}

TEST_F(JamBaseTest, FactoryBuildsJamForEitherCase) {
  for (const char* id : {"JC:\\MSGS\\GENERAL", "jC:\\MSGS\\GENERAL"}) {
    SCOPED_TRACE(id);
    MsgBaseHandle h(files_);
    ASSERT_TRUE(h.openOrCreate(id));
    EXPECT_NE(dynamic_cast<JamBase*>(&h.base()), nullptr);
    EXPECT_TRUE(h.close());
  }
  MsgBaseHandle h(files_);
  // Neither NEW nor DEEP exists yet, so opening or creating has to make the directories on the
  // way.
  ASSERT_TRUE(h.openOrCreate("JC:\\NEW\\DEEP\\AREA"));
  EXPECT_TRUE(files_.fileExists("C:\\NEW\\DEEP\\AREA.jhr"));
}

// Damaged files: each operation reports a code and reads nothing outside.
TEST_F(JamBaseTest, TruncatedHeaderFileFailsToOpen) {
  // 1000 bytes are fewer than the 1024 of a base header, so there is no complete header to read.
  putFile(".jhr", file(".jhr").substr(0, 1000));
  JamBase b(files_);
  b.setBasePath(basePath);
  EXPECT_EQ(b.openBase(), damaged);
}

TEST_F(JamBaseTest, DamagedMessagesGiveErrorCodes) {
  Sample s;
  s.text = "0123456789\r";
  for (int i = 0; i < 4; ++i) ASSERT_EQ(writeSample(s), DosCode::Ok);
  // An index entry is 8 bytes with the offset in its second half, so message n has it at (n - 1) *
  // 8 + 4: 12 for the second and 20 for the third.
  const std::size_t second = get32(file(".jdx"), 12);
  const std::size_t third = get32(file(".jdx"), 20);
  patch32(".jdx", 4, 0x00FFFFFF);           // 1: header past the end of .jhr
  patch32(".jhr", second + 8, 0x7FFFFFF0);  // 2: subfields beyond the header file
  patch32(".jhr", third + 64, 0x7FFFFFF0);  // 3: text beyond .jdt
  // Opened after the patches, so it has read nothing from the undamaged files.
  auto b = openNew();

  b->seekFirst(1);
  // The seek still succeeds, because the patched offset does not mark the entry as deleted; the
  // damage shows when the header is read.
  ASSERT_TRUE(b->seekFound());
  b->readHeader();
  EXPECT_EQ(b->lastError(), damaged);
  EXPECT_EQ(b->getFrom(), "");
  // Nothing is written where no header is, and nothing is counted.
  const std::size_t jhrSize = file(".jhr").size();
  // Tries to change and delete a message whose header could not be read. A write at the patched
  // offset would make .jhr grow, which is why its size is compared.
  b->setSent(true);
  b->rewriteHeader();
  EXPECT_EQ(b->lastError(), damaged);
  b->deleteMessage();
  EXPECT_EQ(b->lastError(), damaged);
  EXPECT_EQ(file(".jhr").size(), jhrSize);
  EXPECT_EQ(b->countMessages(), 4);
  EXPECT_EQ(get32(file(".jdx"), 4), 0x00FFFFFFu);

  b->seekFirst(2);
  b->readHeader();
  EXPECT_EQ(b->lastError(), damaged);

  b->seekFirst(3);
  b->readHeader();
  EXPECT_EQ(b->lastError(), DosCode::Ok);
  b->startText();
  EXPECT_EQ(b->lastError(), damaged);
  std::string text;
  while (!b->endOfText() && text.size() < 100) text += b->readChar();
  // Each text is 11 bytes and .jdt holds 44. The third starts at 22, so reading runs through the
  // third and fourth and stops at the end of the file.
  EXPECT_EQ(text, s.text + s.text);  // up to the end of .jdt, no further

  // An intact message next to the damaged ones reads normally and clears the earlier error.
  b->seekFirst(4);
  EXPECT_EQ(readAll(*b), "0123456789\r");
  EXPECT_EQ(b->lastError(), DosCode::Ok);
}

}  // namespace
}  // namespace qtoss::jam

// ------------------------------------------------------------ held messages

namespace qtoss::jam {
namespace {

class JamHeldTest : public JamBaseTest {
 protected:
  // Three samples stored into a fresh base under one lock: held and written
  // in steps (the entries two runs), or each at once.
  std::map<std::string, std::string> storeThree(bool hold) {
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) (void)dos_.remove(basePath + ext);
    base_ = openNew();
    if (hold) {
      // EXPECT is used throughout because this function returns a value, which ASSERT does not
      // allow.
      EXPECT_TRUE(base_->holdWrites(true));
    }
    EXPECT_TRUE(base_->lockBase());
    for (int i = 0; i < 3; ++i) {
      Sample s;
      s.subject = "Held " + std::to_string(i);
      // Lengths of 101, 138 and 175 bytes with a different letter each, so a text written to the
      // wrong place or in the wrong order changes the files.
      s.text = std::string(static_cast<std::size_t>(100 + i * 37), static_cast<char>('a' + i)) + "\r";
      s.kludges = {"\x01MSGID: 1:2/3 " + std::to_string(i)};
      EXPECT_EQ(writeSample(s), DosCode::Ok);
      // The number is known as soon as the message is held, before anything of it is in the index.
      EXPECT_EQ(base_->getMsgNum(), i + 1);
    }
    if (hold) {
      EXPECT_EQ(base_->heldCount(), 3u);
      HeldPlace place;
      // The order makes the messages count last: texts first, then the index entries that lead to
      // them, then the counters. Stopped before the entries, nothing in the index leads to the new
      // messages.
      EXPECT_EQ(base_->writeHeldTexts(place), DosCode::Ok);
      // The argument is the length of the run, not a message number: 1 and then 2 entries make up
      // the 3 held.
      EXPECT_EQ(base_->writeHeldEntries(1), DosCode::Ok);
      EXPECT_EQ(base_->writeHeldEntries(2), DosCode::Ok);
      EXPECT_EQ(base_->writeHeldCounters(), DosCode::Ok);
      base_->endHeld(true);
    }
    EXPECT_TRUE(base_->unlockBase());
    return {{".jhr", file(".jhr")}, {".jdt", file(".jdt")}, {".jdx", file(".jdx")}};
  }
};

TEST_F(JamHeldTest, HeldMessagesWrittenInStepsAreTheBytesOfMessagesWrittenAtOnce) {
  // Both calls start from a fresh base and use the clock set in SetUp, so times in the headers are
  // no source of difference.
  EXPECT_EQ(storeThree(true), storeThree(false));
  // C++ leaves open which of the two calls above runs first, so this checks the base of whichever
  // ran last.
  EXPECT_FALSE(checkBase(files_, basePath).damaged());
}

// Dropped after each step, the files are as they were before the messages;
// let go of without the steps, the lock writes them.
TEST_F(JamHeldTest, DroppedMessagesLeaveNothingAndALockLetGoWritesThem) {
  ASSERT_EQ(writeSample(Sample{}), DosCode::Ok);
  // One message is stored before holding starts, so dropping has to restore a base with content
  // and not just empty files.
  const std::map<std::string, std::string> before{
      {".jhr", file(".jhr")}, {".jdt", file(".jdt")}, {".jdx", file(".jdx")}};
  // Asked for once before the loop and still in force in later holds of the lock, up to the last
  // one after the loop.
  ASSERT_TRUE(base_->holdWrites(true));
  // Stops after none, one, two or all three steps. In the last case even the counters have been
  // written and must be set back.
  for (int steps = 0; steps <= 3; ++steps) {
    SCOPED_TRACE(steps);
    ASSERT_TRUE(base_->lockBase());
    ASSERT_EQ(writeSample(Sample{}), DosCode::Ok);
    ASSERT_EQ(writeSample(Sample{}), DosCode::Ok);
    HeldPlace place;
    if (steps >= 1) {
      ASSERT_EQ(base_->writeHeldTexts(place), DosCode::Ok);
    }
    if (steps >= 2) {
      ASSERT_EQ(base_->writeHeldEntries(2), DosCode::Ok);
    }
    if (steps >= 3) {
      ASSERT_EQ(base_->writeHeldCounters(), DosCode::Ok);
    }
    // Has to come before the unlock, which would otherwise write out the messages still held.
    base_->dropHeld();
    EXPECT_EQ(base_->heldCount(), 0u);
    ASSERT_TRUE(base_->unlockBase());
    EXPECT_EQ((std::map<std::string, std::string>{
                  {".jhr", file(".jhr")}, {".jdt", file(".jdt")}, {".jdx", file(".jdx")}}),
              before);
  }
  ASSERT_TRUE(base_->lockBase());
  ASSERT_EQ(writeSample(Sample{}), DosCode::Ok);
  // No step was called here, so the unlock itself writes the held message, which becomes number 2.
  ASSERT_TRUE(base_->unlockBase());
  EXPECT_EQ(base_->getHighMsgNum(), 2);
  EXPECT_FALSE(checkBase(files_, basePath).damaged());
}

// What a writer stopped inside the entries leaves: only entries that reach
// the batch's own headers count, not those of messages stored after it.
TEST_F(JamHeldTest, CountHeldStoredCountsOnlyEntriesIntoTheBatchsHeaders) {
  ASSERT_TRUE(base_->holdWrites(true));
  ASSERT_TRUE(base_->lockBase());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(writeSample(Sample{}), DosCode::Ok);
  HeldPlace place;
  ASSERT_EQ(base_->writeHeldTexts(place), DosCode::Ok);
  // Writes two of the three entries, the state a writer leaves that stops in the middle of its
  // index run.
  ASSERT_EQ(base_->writeHeldEntries(2), DosCode::Ok);
  // Stopped here: the third entry never comes.
  std::uint32_t count = 9;
  // count starts at 9, a value that cannot be the answer, so a result of 2 must have been put
  // there by the call.
  EXPECT_EQ(base_->countHeldStored(place, count), DosCode::Ok);
  EXPECT_EQ(count, 2u);
  // Ends the batch without its last steps, in contrast to the true passed after a full run; the
  // entries already written stay in the index.
  base_->endHeld(false);
  ASSERT_TRUE(base_->unlockBase());
  // Another writer's message after it.
  auto other = openNew();
  // This message takes the third place in the index, the one the missing entry would have had, but
  // its entry leads to its own header.
  ASSERT_EQ(writeSample(Sample{}, other.get()), DosCode::Ok);
  ASSERT_TRUE(base_->lockBase());
  // place has outlived the batch and the lock it was filled under. The index now has three
  // entries, and the answer stays 2 because the third one points outside the batch's headers.
  EXPECT_EQ(base_->countHeldStored(place, count), DosCode::Ok);
  EXPECT_EQ(count, 2u);
  ASSERT_TRUE(base_->unlockBase());
}

}  // namespace
}  // namespace qtoss::jam
