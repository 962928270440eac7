// The shared defaults of MsgBase, the base-id rules, the factory and the
// holder, exercised through a small in-memory format.
#include "msgbase/msgbase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/base_id.h"
#include "msgbase/factory.h"
#include "msgbase/format_table.h"
#include "msgbase/handle.h"
#include "platform/memory_dos.h"

namespace qtoss {
namespace {

// Messages are numbers with a text each; the text read position is an index.
// endOfText turns true either as soon as the last character has been read
// (as JAM's does) or only when a read runs past the end (as Ezycom's does).
class MemoryMsgBase final : public MsgBase {
 public:
  // For the text "a\r" the first rule ends once two characters are read; the second needs a third
  // read, which yields NUL, before endOfText turns true.
  enum class EndRule { AfterLastRead, PastEnd };

  // Kept in ascending order of number: seekFirst stops at the first number that is not below its
  // argument, and getHighMsgNum takes the last element.
  struct Message {
    std::int32_t number;
    std::string text;
  };

  explicit MemoryMsgBase(EndRule rule = EndRule::AfterLastRead) : rule_(rule) {}

  std::vector<Message> messages;
  int createCalls = 0;
  std::uint16_t createdMax = 0, createdDays = 0;
  bool exists = true;
  DosCode openResult = DosCode::Ok;
  DosCode closeResult = DosCode::Ok;
  std::string location;

  // Clearing lineWrapped_ matters as much as the position: left true by an earlier text, it would
  // make readLine drop the first blank of this one.
  void setText(std::string text) {
    text_ = std::move(text);
    pos_ = 0;
    ranPast_ = false;
    lineWrapped_ = false;
  }

  void setBasePath(std::string_view loc) override { location = loc; }
  DosCode openBase() override { return openResult; }
  DosCode closeBase() override { return closeResult; }
  DosCode createBase(std::uint16_t maxMsgs, std::uint16_t keepDays) override {
    ++createCalls;
    createdMax = maxMsgs;
    createdDays = keepDays;
    return DosCode::Ok;
  }
  bool baseExists() override { return exists; }
  void setDestAddress(const FidoAddress&) override {}
  void setOrigAddress(const FidoAddress&) override {}
  void setFrom(std::string_view) override {}
  void setTo(std::string_view) override {}
  void setSubject(std::string_view) override {}
  void setReplyTo(std::int32_t) override {}
  void setFirstReply(std::int32_t) override {}
  void setDate(std::string_view) override {}
  void setTime(std::string_view) override {}
  void setLocal(bool) override {}
  void setReceived(bool) override {}
  void setPrivate(bool) override {}
  void setCrash(bool) override {}
  void setKillSent(bool) override {}
  void setSent(bool) override {}
  void setFileAttach(bool) override {}
  void setReceiptRequest(bool) override {}
  void setAuditRequest(bool) override {}
  void setIsReceipt(bool) override {}
  void setFileRequest(bool) override {}
  void writeChar(char c) override { written += c; }
  DosCode writeMessage() override { return DosCode::Ok; }
  // A read at the end leaves pos_ where it is and only notes the attempt, which is what the
  // PastEnd rule waits for.
  char readChar() override {
    if (pos_ >= text_.size()) {
      ranPast_ = true;
      return '\0';
    }
    return text_[pos_++];
  }
  // An empty text is at its end at once under AfterLastRead, but under PastEnd only after one read
  // has failed.
  bool endOfText() override {
    return rule_ == EndRule::AfterLastRead ? pos_ >= text_.size() : ranPast_;
  }
  std::string getFrom() override { return {}; }
  std::string getTo() override { return {}; }
  std::string getSubject() override { return {}; }
  std::string getDate() override { return {}; }
  std::string getTime() override { return {}; }
  std::int32_t getReplyTo() override { return 0; }
  std::int32_t getFirstReply() override { return 0; }
  std::int32_t getMsgNum() override { return found() ? at().number : 0; }
  void getOrigAddress(FidoAddress& a) override { a = {}; }
  void getDestAddress(FidoAddress& a) override { a = {}; }
  bool isLocal() override { return false; }
  bool isCrash() override { return false; }
  bool isKillSent() override { return false; }
  bool isSent() override { return false; }
  bool isFileAttach() override { return false; }
  bool isReceiptRequest() override { return false; }
  bool isAuditRequest() override { return false; }
  bool isReceipt() override { return false; }
  bool isFileRequest() override { return false; }
  bool isReceived() override { return false; }
  bool isPrivate() override { return false; }
  bool isDeleted() override { return false; }
  bool isEchoPending() override { return false; }
  std::int32_t getMsgPosition() override { return getMsgNum(); }
  void setMsgPosition(std::int32_t pos) override { seekFirst(pos); }
  void readHeader() override {}
  // With no current message the text is empty rather than left over from the message read before.
  void startText() override { setText(found() ? at().text : std::string()); }
  void startNewMessage() override { written.clear(); }
  // Numbers ascend; the current index may run one past either end.
  void seekFirst(std::int32_t msgNum) override {
    // With numbers 1, 4 and 9, seeking 5 stops at index 2, and seeking 10 leaves the index at 3,
    // where found() is false and one seekPrior leads back to 9.
    current_ = 0;
    while (found() && at().number < msgNum) ++current_;
  }
  void seekNext() override { ++current_; }
  void seekPrior() override { --current_; }
  bool seekFound() override { return found(); }
  void seekYoursFirst(std::string_view, std::string_view) override {}
  void seekYoursNext() override {}
  bool yoursFound() override { return false; }
  std::int32_t getHighMsgNum() override { return messages.empty() ? 0 : messages.back().number; }
  void setMailType(MailType) override {}
  std::uint16_t getBoardNumber() override { return 0; }
  void rewriteHeader() override {}
  void deleteMessage() override {}
  std::int32_t countMessages() override { return static_cast<std::int32_t>(messages.size()); }
  std::int32_t getLastRead(std::int32_t) override { return 0; }
  void setLastRead(std::int32_t, std::int32_t) override {}
  std::int32_t getTextPos() override { return static_cast<std::int32_t>(pos_); }
  // ranPast_ can stay as it is: readLine moves the position back only while endOfText is false, so
  // the flag is not set at that point.
  void setTextPos(std::int32_t pos) override { pos_ = static_cast<std::size_t>(pos); }
  DosCode lastError() override { return DosCode::Ok; }
  DosCode syncBase() override { return DosCode::Ok; }

  std::string written;

 private:
  bool found() const {
    return current_ >= 0 && current_ < static_cast<std::ptrdiff_t>(messages.size());
  }
  // Valid only while found() is true; the callers test that first, since the index may be -1 or
  // equal to the size.
  const Message& at() const { return messages[static_cast<std::size_t>(current_)]; }

  EndRule rule_;
  std::string text_;
  std::size_t pos_ = 0;
  bool ranPast_ = false;
  // Signed, so that seekPrior from the first message gives -1, which found() rejects, instead of
  // wrapping round.
  std::ptrdiff_t current_ = 0;
};

// The wrap state is stored with its line because the next readLine overwrites it in the base.
struct LineRead {
  std::string line;
  bool wrapped;
};

// maxLen must be at least 1. With 0, readLine would put back the character it read and return an
// empty line, so the position would never advance and the loop would not end.
std::vector<LineRead> readAllLines(MsgBase& base, std::uint16_t maxLen) {
  std::vector<LineRead> out;
  while (!base.endOfText()) {
    std::string line = base.readLine(maxLen);
    out.push_back({line, base.lastLineWrapped()});
  }
  return out;
}

TEST(MsgBaseReadLine, WrapsAtTheLastBlankAndKeepsTheWrapState) {
  MemoryMsgBase base;
  // At width 10 the first call collects "Hello worl", then cuts back to length 6, just after the
  // blank, and resumes at position 6. The second collects "world agai" and is cut the same way, so
  // no word is split.
  base.setText("Hello world again\rBye\r");
  auto lines = readAllLines(base, 10);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].line, "Hello ");
  EXPECT_TRUE(lines[0].wrapped);
  EXPECT_EQ(lines[1].line, "world ");
  EXPECT_TRUE(lines[1].wrapped);
  EXPECT_EQ(lines[2].line, "again");
  EXPECT_FALSE(lines[2].wrapped);
  // The final CR reaches the end of the text and is never handled.
  EXPECT_EQ(lines[3].line, "Bye");
  EXPECT_TRUE(lines[3].wrapped);
}

TEST(MsgBaseReadLine, HardCutRereadsTheCharacterNotKept) {
  MemoryMsgBase base;
  // When "abcde" fills the line, the "f" at position 5 has already been read. With no blank to cut
  // at, readLine sets the position back to 5, or the second line would start with "g".
  base.setText("abcdefgh\r");
  auto lines = readAllLines(base, 5);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].line, "abcde");
  EXPECT_EQ(lines[1].line, "fgh");
}

TEST(MsgBaseReadLine, DropsOnlyTheFirstBlankAfterAWrappedLine) {
  MemoryMsgBase base;
  // The text goes on after the first CR so that this CR is not the last character; otherwise the
  // end-of-text test would come first and the line would still count as wrapped.
  base.setText("abcde  fg\rend\r");
  EXPECT_EQ(base.readLine(5), "abcde");  // full, no blank: a hard cut
  EXPECT_TRUE(base.lastLineWrapped());
  EXPECT_EQ(base.readLine(20), " fg");   // one of the two blanks is dropped
  EXPECT_FALSE(base.lastLineWrapped());
}

TEST(MsgBaseReadLine, SkipsNulLfAndSoftLineEnds) {
  MemoryMsgBase base;
  // The explicit length of 9 keeps the bytes after the embedded NUL, where a plain C string would
  // stop. The literal is split after \x8D because the following "d" is a hex digit and would be
  // taken into the escape.
  base.setText(std::string("a\0b\nc\x8D" "d\r\n", 9) + "end\r");
  EXPECT_EQ(base.readLine(80), "abcd");
  EXPECT_FALSE(base.lastLineWrapped());
}

TEST(MsgBaseReadLine, PastEndRuleDeliversEveryCharacter) {
  MemoryMsgBase base(MemoryMsgBase::EndRule::PastEnd);
  base.setText("one\rtwo");
  EXPECT_EQ(base.readLine(80), "one");
  // The last "o" is kept because endOfText is still false after it is read; under AfterLastRead
  // the same text would give "tw".
  EXPECT_EQ(base.readLine(80), "two");
  EXPECT_TRUE(base.endOfText());
  EXPECT_EQ(base.readLine(80), "");
}

TEST(MsgBaseReadTextLine, SkipsControlLines) {
  MemoryMsgBase base;
  base.setText("\x01MSGID: 1:1/1 1\r\x01PID: x\rHi\r\r");
  EXPECT_EQ(base.readTextLine(80), "Hi");
}

TEST(MsgBaseReadTextLine, ReturnsAControlLineWhenTheTextEndsOnOne) {
  MemoryMsgBase base;
  // The literals are split because A and B are hex digits: unsplit, \x01A would be the single
  // character 0x1A. The loop in readTextLine tests endOfText before it looks for ctrlA, so the
  // second control line is returned instead of being skipped.
  base.setText("\x01" "A\r\x01" "B\r");
  // The final CR is never handled, so the text ends inside the second line.
  EXPECT_EQ(base.readTextLine(80), "\x01" "B");
}

TEST(MsgBaseDefaults, WriteTextLineAndKludgeGoThroughWriteChar) {
  MemoryMsgBase base;
  base.writeText("ab");
  base.writeLine("cd");
  base.writeKludge("\x01PID: q");
  // "ab" and "cd" share a line since writeText adds no CR; writeLine and the default writeKludge
  // add one each.
  EXPECT_EQ(base.written, "abcd\r\x01PID: q\r");
}

TEST(MsgBaseDefaults, LocksCostRepliesAndOrdinal) {
  MemoryMsgBase base;
  base.messages = {{7, ""}};
  EXPECT_FALSE(base.lockBase());
  EXPECT_FALSE(base.unlockBase());
  base.setCost(12);
  EXPECT_EQ(base.getCost(), 0);
  base.setNextReply(9);
  EXPECT_EQ(base.getNextReply(), 0);
  // Seeking 1 lands on message 7, the first number not below it, and the default ordinal is simply
  // that number.
  base.seekFirst(1);
  EXPECT_EQ(base.getMsgOrdinal(), 7);
}

TEST(MsgBaseDefaults, HighActiveMessageNumber) {
  MemoryMsgBase empty;
  // Here seekFirst(0) finds nothing and seekPrior moves to -1, so the result is 0 without at()
  // being reached.
  EXPECT_EQ(empty.getHighActiveMsgNum(), 0);

  MemoryMsgBase base;
  base.messages = {{1, ""}, {4, ""}, {9, ""}};
  EXPECT_EQ(base.getHighActiveMsgNum(), 9);
}

TEST(BaseId, TypeLetterAndLocation) {
  EXPECT_EQ(baseTypeLetter("jC:\\MAIL\\GENERAL"), 'J');
  EXPECT_EQ(baseTypeLetter(""), '\0');
  EXPECT_TRUE(isKnownBaseType('S'));
  EXPECT_FALSE(isKnownBaseType('X'));
  EXPECT_EQ(baseLocation("JC:\\MAIL\\GENERAL"), "C:\\MAIL\\GENERAL");
  EXPECT_EQ(baseLocation("J"), "");

  // Kept whole: a cut location would name another base.
  const std::string longId = "J" + std::string(300, 'x');
  EXPECT_EQ(baseLocation(longId), std::string(300, 'x'));
}

TEST(FormatTable, LettersInEitherCase) {
  ASSERT_NE(findBaseFormat('j'), nullptr);
  // Compares pointers: both cases of the letter must lead to the same table entry, not merely to
  // equal ones.
  EXPECT_EQ(findBaseFormat('j'), findBaseFormat('J'));
  EXPECT_EQ(findBaseFormat('j')->name, "JAM");
  EXPECT_EQ(findBaseFormat('X'), nullptr);
  EXPECT_EQ(baseFormatOf(""), nullptr);
  EXPECT_EQ(baseFormatOf("hC:\\RA\\"), findBaseFormat('H'));
  EXPECT_EQ(knownBaseLetters(), "E, F, H, J or S");
}

TEST(Factory, UnknownOrEmptyLetterGivesFalseAndNoBase) {
  MemoryDos dos;
  SharedFiles files(dos);
  // Starts out holding an object, so that the null check below shows that a refused id also clears
  // what the caller passed in.
  std::unique_ptr<MsgBase> base = std::make_unique<MemoryMsgBase>();
  EXPECT_FALSE(createMsgBase("XC:\\MSGS", files, base));
  EXPECT_EQ(base, nullptr);
  EXPECT_FALSE(createMsgBase("", files, base));
  for (const char* id : {"jC:\\A", "JC:\\A", "SC:\\A", "FC:\\A\\", "E0001C:\\A", "H001C:\\A"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(createMsgBase(id, files, base));
  }
}

class HandleTest : public ::testing::Test {
 protected:
  MemoryDos dos_;
  // Declared after dos_ because it is built from it; members are constructed in this order and
  // destroyed in reverse.
  SharedFiles files_{dos_};
  // Not owned. It points into the handle's base, so read it only while the handle still holds that
  // base, not after close or a failed open.
  MemoryMsgBase* last_ = nullptr;  // the object the factory built last
  // Runs on each new base before the handle sees it. The factory looks it up through this at every
  // call, so a test may replace it after makeHandle.
  std::function<void(MemoryMsgBase&)> prepare_ = [](MemoryMsgBase&) {};

  MsgBaseHandle makeHandle() {
    return MsgBaseHandle(files_, [this](std::string_view id, SharedFiles&,
                                        std::unique_ptr<MsgBase>& out) {
      // Cleared before the letter is checked, so a refused id leaves no base behind, as with
      // createMsgBase.
      out.reset();
      if (baseTypeLetter(id) != 'J') return false;
      auto base = std::make_unique<MemoryMsgBase>();
      base->setBasePath(baseLocation(id));
      prepare_(*base);
      // Taken before the move below, which leaves base null.
      last_ = base.get();
      out = std::move(base);
      return true;
    });
  }
};

TEST_F(HandleTest, CreatesAMissingBaseWithTheDefaultLimitsThenOpens) {
  // baseExists answers false, which sends openOrCreate through createBase with its own limits of
  // 200 messages and 10 days.
  prepare_ = [](MemoryMsgBase& b) { b.exists = false; };
  MsgBaseHandle handle = makeHandle();
  ASSERT_TRUE(handle.openOrCreate("JC:\\MSGS\\NEW"));
  ASSERT_FALSE(handle.empty());
  EXPECT_EQ(last_->createCalls, 1);
  EXPECT_EQ(last_->createdMax, 200);
  EXPECT_EQ(last_->createdDays, 10);
  EXPECT_EQ(last_->location, "C:\\MSGS\\NEW");
}

TEST_F(HandleTest, ExistingBaseIsNotCreated) {
  MsgBaseHandle handle = makeHandle();
  ASSERT_TRUE(handle.openOrCreate("JC:\\MSGS\\OLD"));
  EXPECT_EQ(last_->createCalls, 0);
}

TEST_F(HandleTest, FailedOpenLeavesTheHandleEmpty) {
  prepare_ = [](MemoryMsgBase& b) { b.openResult = DosCode::AccessDenied; };
  MsgBaseHandle handle = makeHandle();
  EXPECT_FALSE(handle.openOrCreate("JC:\\MSGS\\LOCKED"));
  EXPECT_TRUE(handle.empty());
  // This id fails earlier than the one above: the factory refuses the letter, so there is no base
  // to open.
  EXPECT_FALSE(handle.openOrCreate("XC:\\MSGS"));
  EXPECT_TRUE(handle.empty());
}

TEST_F(HandleTest, CloseReportsTheCloseResultAndAlwaysReleases) {
  MsgBaseHandle handle = makeHandle();
  EXPECT_FALSE(handle.close());  // nothing held

  prepare_ = [](MemoryMsgBase& b) { b.closeResult = DosCode::AccessDenied; };
  ASSERT_TRUE(handle.openOrCreate("JC:\\A"));
  // The false result reports the format's error only; the base is released all the same, so close
  // cannot be retried on it.
  EXPECT_FALSE(handle.close());
  EXPECT_TRUE(handle.empty());

  prepare_ = [](MemoryMsgBase&) {};
  // The same handle opens again after a failed close, this time with a base whose closeBase
  // returns Ok.
  ASSERT_TRUE(handle.openOrCreate("JC:\\A"));
  EXPECT_TRUE(handle.close());
  EXPECT_TRUE(handle.empty());
}

}  // namespace
}  // namespace qtoss
