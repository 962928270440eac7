/*
 * Feeds packets built in memory to QwkMessageFile and checks what its reading half hands out:
 * headers, lines and how they ended, duplicate keys, and where the messages stop. The usual test
 * puts a MESSAGES.DAT into a MemoryDos, lets readAll play the importer's loop and compares the
 * collected messages; keptLines joins pieces and drops padding where only the text matters. Tests
 * of opening, of HEADERS.DAT limits and of very large files call the reader step by step instead.
 * Expected keys are computed from the blocks of the built packet, so they do not depend on the
 * reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/crc32.h"
#include "platform/forwarding_dos.h"
#include "platform/memory_dos.h"
#include "testing/packet_builder.h"
#include "tosser/qwk/qwk_message_file.h"

namespace qtoss {
namespace {

using testing::PacketMessage;
using testing::PacketOptions;

// A char of its own, so that + appends it to a std::string as one byte. Inside a literal, a
// following letter such as c would be taken as a further hex digit of the escape.
constexpr char e3 = '\xE3';

// Copies of what the reader shows for one message. They are needed because the reader keeps one
// header, one key and one truncated flag and overwrites them with the next message.
struct ReadMessage {
  qwk::QwkHeader header;
  std::vector<QwkLine> lines;
  std::uint32_t key = 0;
  bool truncated = false;
};

// The import's loop over a packet: every message with every line, padding
// included, as the reader hands them out.
class QwkReaderTest : public ::testing::Test {
 protected:
  // Replaces the packet as a whole, so a test can call put and readAll again and again on the same
  // reader.
  void put(std::string_view dat) { dos_.putFile("C:\\WORK\\MESSAGES.DAT", dat); }
  void put(const std::vector<PacketMessage>& msgs, const PacketOptions& o = {}) {
    put(testing::buildMessagesDat(msgs, o));
  }

  // Uses EXPECT throughout, since ASSERT can't be used in a function that returns a value. After a
  // failure it therefore goes on, and the callers check the number of messages before they index
  // into the result.
  std::vector<ReadMessage> readAll() {
    std::vector<ReadMessage> out;
    EXPECT_EQ(reader_.openPacket("C:\\WORK"), DosCode::Ok);
    EXPECT_EQ(reader_.readHeadersDat("C:\\WORK"), DosCode::Ok);
    reader_.startMessages();
    EXPECT_EQ(reader_.readQwkHeader(), DosCode::Ok);
    // The limit of 1000 messages, like the guard on the lines below, turns a reader that never
    // reaches its end into a failed test instead of a hang. A test with more messages would need a
    // higher limit.
    while (!reader_.atEnd() && out.size() < 1000) {
      ReadMessage m;
      m.header = reader_.header();
      // readQwkHeader sets this flag from the block count and the file size, so it is already
      // valid before any text is read.
      m.truncated = reader_.messageTruncated();
      EXPECT_EQ(reader_.startQwkText(), DosCode::Ok);
      // Tests the end before the first read: a message of a header alone is at its end right after
      // startQwkText and gets no lines.
      for (int guard = 0; !reader_.endOfMessage() && guard < 100000; ++guard) {
        QwkLine line;
        EXPECT_EQ(reader_.readQwkLine(line), DosCode::Ok);
        m.lines.push_back(line);
      }
      // Only now is the key complete; startQwkText begins it and the line reads add the further
      // blocks.
      m.key = reader_.keyCrc();
      out.push_back(std::move(m));
      reader_.nextMessage();
      EXPECT_EQ(reader_.readQwkHeader(), DosCode::Ok);
    }
    unusableAtEnd_ = reader_.blockCountUnusable();
    EXPECT_EQ(reader_.closePacket(), DosCode::Ok);
    return out;
  }

  // The lines a poster keeps: pieces joined to their line, padding dropped.
  static std::vector<std::string> keptLines(const ReadMessage& m) {
    // Joins by how the previous text ended, not by startsLine. A Padding is skipped without
    // touching open, which does no harm because padding is the last thing in a message.
    std::vector<std::string> out;
    bool open = false;
    for (const auto& l : m.lines) {
      if (l.end == QwkLineEnd::Padding) continue;
      if (open) {
        out.back() += l.text;
      } else {
        out.push_back(l.text);
      }
      open = l.end == QwkLineEnd::Piece;
    }
    return out;
  }

  // The file stays in place for later readAll calls of the same test, until another call replaces
  // it.
  void putHeaders(std::string_view text) { dos_.putFile("C:\\WORK\\HEADERS.DAT", text); }

  // Declared before reader_, which keeps a reference to it: the services have to exist before the
  // reader and outlive it.
  MemoryDos dos_;
  QwkMessageFile reader_{dos_};
  bool unusableAtEnd_ = false;  // blockCountUnusable() when readAll stopped
};

TEST_F(QwkReaderTest, HeaderFieldsAsTheHubWroteThem) {
  // The number is expected to be made of the field's digits alone: blanks around it are passed
  // over, and so are the dash and the letter, which makes 12-34A the number 1234.
  struct Case {
    std::string numberField;
    std::uint32_t number;
  } cases[] = {{"  1234 ", 1234}, {"12-34A", 1234}, {"0000007", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numberField);
    PacketMessage m;
    m.numberField = c.numberField;
    // A field of blanks only decodes to an empty name, while the leading blank of the from field
    // below is part of the name and stays.
    m.to = std::string(25, ' ');
    m.from = " Lead Blank";
    m.status = '*';
    m.conference = 40000;
    m.netTag = true;
    m.lines = {"Hello"};
    put({m});
    const auto msgs = readAll();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].header.messageNumber, c.number);
    EXPECT_EQ(msgs[0].header.to, "");
    EXPECT_EQ(msgs[0].header.from, " Lead Blank");
    EXPECT_EQ(msgs[0].header.status, '*');
    EXPECT_EQ(msgs[0].header.conference, 40000);
    EXPECT_TRUE(msgs[0].header.netTag);
  }
}

TEST_F(QwkReaderTest, LineEndsAndPadding) {
  struct Case {
    std::string name;
    PacketMessage msg;
    std::vector<std::pair<std::string, QwkLineEnd>> want;
  };
  PacketMessage bye;
  // 11 characters and 3 characters, each with its 0xE3, take 16 bytes, so 112 blanks of the block
  // are left as padding.
  bye.lines = {"Hello there", "Bye"};
  PacketMessage atEnd;  // 0xE3 is byte 128 of the only text block
  // The line end uses up the message's last byte, so endOfMessage() is true at once and no Padding
  // line follows.
  atEnd.lines = {std::string(127, 'x')};
  PacketMessage noEnd;
  // 16 bytes are used here too, but the rest of the block holds text before its fill. The reader
  // returns one Remainder and cuts the 112 blanks off it.
  noEnd.rawText = std::string("First") + e3 + "Last words";
  PacketMessage nulPad;
  nulPad.lines = {"Hi"};
  nulPad.padding = '\0';
  PacketMessage exact255;
  // At 255 characters the reader looks whether the next byte ends the line before it calls the
  // text a Piece. The two lines take 256 + 5 = 261 bytes of three blocks, which leaves 384 - 261 =
  // 123 blanks.
  exact255.lines = {std::string(255, 'a'), "next"};
  PacketMessage empty;  // one text block, nothing but padding
  empty.rawText = "";
  empty.extraBlocks = 1;
  const Case cases[] = {
      {"Bye and blank padding",
       bye,
       {{"Hello there", QwkLineEnd::Complete},
        {"Bye", QwkLineEnd::Complete},
        {std::string(128 - 16, ' '), QwkLineEnd::Padding}}},
      {"0xE3 at byte 128", atEnd, {{std::string(127, 'x'), QwkLineEnd::Complete}}},
      {"text after the last 0xE3 is kept",
       noEnd,
       {{"First", QwkLineEnd::Complete}, {"Last words", QwkLineEnd::Remainder}}},
      {"NUL padding", nulPad, {{"Hi", QwkLineEnd::Complete}, {std::string(125, '\0'), QwkLineEnd::Padding}}},
      {"255 characters and their 0xE3 stay one line",
       exact255,
       {{std::string(255, 'a'), QwkLineEnd::Complete},
        {"next", QwkLineEnd::Complete},
        {std::string(123, ' '), QwkLineEnd::Padding}}},
      {"a block of nothing but padding", empty, {{std::string(128, ' '), QwkLineEnd::Padding}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put({c.msg});
    const auto msgs = readAll();
    ASSERT_EQ(msgs.size(), 1u);
    // An ASSERT, because the loop below indexes both lists with the same i.
    ASSERT_EQ(msgs[0].lines.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(msgs[0].lines[i].text, c.want[i].first);
      EXPECT_EQ(msgs[0].lines[i].end, c.want[i].second);
      // None of these lines is cut into pieces, so each text starts a line, the padding included.
      EXPECT_TRUE(msgs[0].lines[i].startsLine);
    }
  }
}

TEST_F(QwkReaderTest, LongLinesComeOutInPiecesWithNothingDropped) {
  const std::string line300 = std::string(200, 'a') + std::string(100, 'b');
  const std::string line600(600, 'z');
  // The first 255 characters are all blank and look like fill. restIsPadding has to look ahead and
  // find the tail, or the reader would discard this text as padding.
  const std::string blanksThenText = std::string(300, ' ') + "tail";
  PacketMessage m;
  m.lines = {line300, "short", line600, blanksThenText};
  put({m});
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 1u);
  const auto& lines = msgs[0].lines;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, line300.substr(0, 255));
  EXPECT_EQ(lines[0].end, QwkLineEnd::Piece);
  EXPECT_TRUE(lines[0].startsLine);
  // 300 characters come out as 255 and 45. The second part is Complete but does not start a line,
  // so a caller won't take it for an extended header line or a tear line.
  EXPECT_EQ(lines[1].text, line300.substr(255));
  EXPECT_EQ(lines[1].end, QwkLineEnd::Complete);
  EXPECT_FALSE(lines[1].startsLine);
  // The flag is true again for the line after a long one, as continuing_ is cleared by the read
  // that finishes it.
  EXPECT_TRUE(lines[2].startsLine);
  EXPECT_EQ(keptLines(msgs[0]),
            (std::vector<std::string>{line300, "short", line600, blanksThenText}));
  for (const auto& l : lines) EXPECT_LE(l.text.size(), qwk::maxLine);
}

TEST_F(QwkReaderTest, UnterminatedLongRemainderIsKeptWhole) {
  PacketMessage m;
  // After the first line come 300 letters, 3 blanks and the block's fill: a Piece of 255, then a
  // Remainder of 45 letters. The blanks at its end can't be told from fill and are cut off with
  // it.
  m.rawText = std::string("one") + e3 + std::string(300, 'r') + "   ";
  put({m});
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(keptLines(msgs[0]), (std::vector<std::string>{"one", std::string(300, 'r')}));
  EXPECT_EQ(msgs[0].lines.back().end, QwkLineEnd::Remainder);
}

TEST_F(QwkReaderTest, LongBlankFillAfterTheLastLineIsPadding) {
  PacketMessage m;
  m.lines = {"only"};
  // These 507 blanks are more than maxLine. When the reader has 255 of them it finds nothing but
  // fill up to the end, consumes the rest and returns a single Padding, so no blank Piece reaches
  // the message.
  m.extraBlocks = 3;  // 123 + 384 blanks after the 0xE3
  put({m});
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(keptLines(msgs[0]), std::vector<std::string>{"only"});
  EXPECT_EQ(msgs[0].lines.back().end, QwkLineEnd::Padding);
}

TEST_F(QwkReaderTest, ExtendedSubjectLine) {
  PacketMessage m;
  const std::string subject(40, 'S');
  // The reader gives extended lines no treatment of its own: the line comes out like any text, its
  // 0xFF included, and the qwk functions below take it apart.
  m.lines = {"\xFF@SUBJECT:" + subject, "Body"};
  put({m});
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 1u);
  ASSERT_TRUE(qwk::isExtendedLine(msgs[0].lines[0].text));
  const auto f = qwk::parseExtendedLine(msgs[0].lines[0].text);
  EXPECT_EQ(f.name, "SUBJECT");
  EXPECT_EQ(f.value, subject);
}

// The key, computed here from the blocks as they stand in the file.
std::uint32_t keyOver(const std::string& text, std::size_t blocks) {
  std::uint32_t crc = 0xFFFFFFFF;
  // Each block's result is the start value for the next, so the outcome equals one CRC over all
  // the blocks in a row. Nothing is inverted at the end, as in keyCrc().
  for (std::size_t i = 0; i < blocks; ++i) crc = crc32Over(std::string_view(text).substr(i * 128, 128), crc);
  return crc;
}

TEST_F(QwkReaderTest, KeyLeavesOutTheLastTwoTextBlocks) {
  // Text block 1 is keyed whatever the length; a further block k counts only when k + 2 is at most
  // the number of text blocks. With 3 blocks, block 2 gives 4 and stays out; with 4 blocks it is
  // in and block 3 is out.
  struct Case {
    std::size_t textBlocks;
    std::size_t keyed;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {7, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.textBlocks);
    PacketMessage m;
    std::string text;
    // Stops at least 10 characters into the last block and overshoots by less than one word, so
    // the text fills exactly the wanted number of blocks. The running numbers make the blocks
    // differ, so keying the wrong ones changes the result.
    for (std::size_t i = 0; text.size() < (c.textBlocks - 1) * 128 + 10; ++i) {
      text += "line " + std::to_string(i) + " ";
    }
    m.rawText = text;
    const std::string blocks = testing::textBlocks(m);
    ASSERT_EQ(blocks.size(), c.textBlocks * 128);
    put({m});
    const auto msgs = readAll();
    ASSERT_EQ(msgs.size(), 1u);
    // The block count in the header includes the header block itself.
    EXPECT_EQ(msgs[0].header.blockCount, c.textBlocks + 1);
    EXPECT_EQ(msgs[0].key, keyOver(blocks, c.keyed));
  }
}

TEST_F(QwkReaderTest, SameTextUnderAnotherHeaderAndDifferentLastBlocksGiveOneKey) {
  PacketMessage a;
  // 256 + 200 characters make four text blocks, of which the first two are keyed. Those hold
  // nothing but k, so b may differ in blocks 3 and 4 and in its header and still get the same key,
  // while c differs in the keyed part.
  a.rawText = std::string(128 * 2, 'k') + std::string(200, 'a');
  PacketMessage b = a;
  b.rawText = std::string(128 * 2, 'k') + std::string(200, 'b');
  b.conference = 77;
  b.from = "Someone Else";
  PacketMessage c = a;
  c.rawText = std::string(128 * 2, 'K') + std::string(200, 'a');
  put({a, b, c});
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].key, msgs[1].key);
  EXPECT_NE(msgs[0].key, msgs[2].key);
}

TEST_F(QwkReaderTest, BlockCountOfOneIsAMessageWithoutText) {
  PacketMessage first;
  first.lines = {"first text"};
  PacketMessage one;
  one.subject = "one";
  PacketMessage last;
  last.subject = "last";
  last.lines = {"last text"};
  // Its header ends exactly at the end of the file. That is a whole block and a whole message, so
  // it is read and not reported as truncated.
  PacketMessage tailOne;  // a header alone as the file's last block
  tailOne.subject = "tail";
  put({first, one, last, tailOne});
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[1].header.subject, "one");
  EXPECT_EQ(msgs[1].header.blockCount, 1u);
  EXPECT_TRUE(msgs[1].lines.empty());
  EXPECT_EQ(msgs[2].header.subject, "last");
  EXPECT_EQ(keptLines(msgs[2]), std::vector<std::string>{"last text"});
  EXPECT_EQ(msgs[3].header.subject, "tail");
  EXPECT_TRUE(msgs[3].lines.empty());
  EXPECT_FALSE(msgs[3].truncated);
  EXPECT_FALSE(unusableAtEnd_);
}

// Where the next header lies is unknown: reading on would take text blocks
// for headers, so the readable part of the file ends at such a header.
TEST_F(QwkReaderTest, AnUnusableBlockCountEndsTheMessages) {
  // Zero, a negative number, blanks, letters and digits with a gap between them: the reader has to
  // treat each as no count at all. In particular, the last one must not pass as 2 or 29.
  for (const std::string field : {"0     ", "-3    ", "      ", "abc   ", "2 9   "}) {
    SCOPED_TRACE("[" + field + "]");
    PacketMessage first;
    first.lines = {"first text"};
    PacketMessage bad;
    bad.subject = "bad";
    bad.blockCountField = field;
    // Two blocks of text, which a reader stepping on by one block would take for headers.
    bad.lines = {std::string(200, 'x')};
    PacketMessage after;
    after.subject = "after";
    after.lines = {"never reached"};
    put({first, bad, after});
    const auto msgs = readAll();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(keptLines(msgs[0]), std::vector<std::string>{"first text"});
    EXPECT_TRUE(unusableAtEnd_);
  }
  // A zero-filled block after the last message is the usual end, not damage.
  PacketMessage only;
  only.lines = {"only"};
  PacketOptions o;
  // To readQwkHeader this block is filler: it steps over it, meets the end of the file and leaves
  // blockCountUnusable() false.
  o.trailingBlocks = {std::string(128, '\0')};
  put({only}, o);
  EXPECT_EQ(readAll().size(), 1u);
  EXPECT_FALSE(unusableAtEnd_);
}

TEST_F(QwkReaderTest, MessagesWithoutTextAreKeyedByTheirHeaderBlock) {
  PacketMessage one;
  one.subject = "empty";
  PacketMessage other = one;
  other.number = 2;  // the same empty message under another number
  PacketMessage withText = one;
  withText.lines = {"some text"};
  // Counted from 0, the blocks are the packet header, the three empty messages at 1 to 3, the last
  // header at 4 and its text at 5.
  const std::string dat = testing::buildMessagesDat({one, other, one, withText});
  put(dat);
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 4u);
  const auto headerKey = [&dat](std::size_t block) {
    return crc32Over(std::string_view(dat).substr(block * 128, 128), 0xFFFFFFFF);
  };
  EXPECT_EQ(msgs[0].key, headerKey(1));
  EXPECT_EQ(msgs[1].key, headerKey(2));
  EXPECT_NE(msgs[0].key, msgs[1].key);
  // The key depends on the header's bytes, not on where the message stands, so the copy in block 3
  // matches the one in block 1.
  EXPECT_EQ(msgs[2].key, msgs[0].key);  // a true copy keeps its key
  // Text keys still start afresh at the first text block.
  EXPECT_EQ(msgs[3].key, keyOver(dat.substr(5 * 128, 128), 1));

  // A header whose text lies past the end of the file has nothing else to go by.
  PacketMessage cut;
  cut.lines = {"lost"};
  PacketOptions o;
  // Keeps the packet header and the message header. startQwkText then finds no first text block,
  // leaves the header's CRC as the key and is at the end of the message.
  o.truncateTo = 128 * 2;
  const std::string cutDat = testing::buildMessagesDat({cut}, o);
  put(cutDat);
  const auto cutMsgs = readAll();
  ASSERT_EQ(cutMsgs.size(), 1u);
  EXPECT_TRUE(cutMsgs[0].truncated);
  EXPECT_EQ(cutMsgs[0].key, crc32Over(std::string_view(cutDat).substr(128, 128), 0xFFFFFFFF));
}

TEST_F(QwkReaderTest, BlockCountFieldForms) {
  struct Case {
    // The last form is built with an explicit length, since a plain literal would end at its first
    // NUL and not fill the six bytes.
    std::string field;
  } cases[] = {{"   3  "}, {"3     "}, {"000003"}, {std::string("3\0\0\0\0\0", 6)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    PacketMessage a;
    a.blockCountField = c.field;
    // The text takes 203 bytes, hence two blocks and a count of 3 with the header. The second
    // message is found only if the field is read as exactly that.
    a.rawText = std::string("x") + e3 + std::string(200, 'y') + e3;  // two text blocks
    PacketMessage b;
    b.subject = "second";
    b.lines = {"b"};
    put({a, b});
    const auto msgs = readAll();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].header.blockCount, 3u);
    EXPECT_EQ(msgs[1].header.subject, "second");
  }
}

TEST_F(QwkReaderTest, BlockCountPastTheEndIsReadToTheEndAndReported) {
  PacketMessage ok;
  ok.lines = {"fine"};
  PacketMessage big;
  big.blockCount = 123456;  // six digits, more than 16 bits
  big.lines = {"text of a damaged message", "second line"};
  put({ok, big});
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_FALSE(msgs[0].truncated);
  // The count would put the message's end far past the end of the file. The reader stops at the
  // last block there is, and the next header position lies outside the file, so no third message
  // appears.
  EXPECT_TRUE(msgs[1].truncated);
  EXPECT_EQ(msgs[1].header.blockCount, 123456u);
  EXPECT_EQ(keptLines(msgs[1]),
            (std::vector<std::string>{"text of a damaged message", "second line"}));
}

TEST_F(QwkReaderTest, FileCutInsideATextBlock) {
  PacketMessage m;
  m.lines = {std::string(100, 'a'), std::string(100, 'b')};
  PacketOptions o;
  o.truncateTo = 128 * 2 + 150;  // packet header, message header, 150 text bytes
  put({m}, o);
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(msgs[0].truncated);
  // The first line takes 101 of the 150 bytes, which leaves 49 of the second. The reader fills the
  // cut block up with blanks and then trims them, so the rest comes out as a Remainder of just
  // these 49.
  EXPECT_EQ(keptLines(msgs[0]), (std::vector<std::string>{std::string(100, 'a'), std::string(49, 'b')}));
}

TEST_F(QwkReaderTest, WhatEndsTheMessages) {
  struct Case {
    std::string name;
    PacketOptions options;
    std::size_t want;
  };
  PacketOptions zeros, ones, blanks;
  zeros.trailingBlocks = {std::string(128, '\0')};
  // Unlike the other two, this block is not filler. It is read as a header, and its status byte
  // 0x01 is what makes atEnd() true.
  ones.trailingBlocks = {std::string(128, '\x01')};
  blanks.trailingBlocks = {std::string(128, ' '), std::string(128, ' ')};
  const Case cases[] = {
      {"zero block", zeros, 2}, {"0x01 block", ones, 2}, {"blank blocks", blanks, 2},
  };
  PacketMessage m;
  m.lines = {"x"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put({m, m}, c.options);
    EXPECT_EQ(readAll().size(), c.want);
  }
  // A header block cut short by the end of the file is no message.
  std::string dat = testing::buildMessagesDat({m});
  // 28 bytes short of a block: readQwkHeader compares the block's end with the file size and
  // doesn't decode the part that is there.
  dat += testing::headerBlock(m, 2).substr(0, 100);
  put(dat);
  EXPECT_EQ(readAll().size(), 1u);
  // Only the packet header: no messages at all.
  put(testing::buildMessagesDat({}));
  EXPECT_EQ(readAll().size(), 0u);
}

TEST_F(QwkReaderTest, MessagesAfterAZeroStatusAreNotRead) {
  PacketMessage m;
  m.lines = {"x"};
  PacketMessage stop = m;
  // The rest of the header is filled in, so the block isn't skipped as filler; its status byte
  // ends the reading and the intact message behind it is left alone.
  stop.status = '\0';
  put({m, stop, m});
  EXPECT_EQ(readAll().size(), 1u);
}

TEST_F(QwkReaderTest, OpensWithoutControlDatAndFailsWithoutMessagesDat) {
  // The directory exists, so the failure below comes from the missing file and not from the path.
  ASSERT_EQ(dos_.makeDir("C:\\WORK"), DosCode::Ok);
  // The directory is given with a trailing backslash here and without one elsewhere; both forms
  // have to lead to the same file.
  EXPECT_EQ(reader_.openPacket("C:\\WORK\\"), DosCode::FileNotFound);
  PacketMessage m;
  m.lines = {"x"};
  put({m});
  ASSERT_FALSE(dos_.exists("C:\\WORK\\CONTROL.DAT"));
  EXPECT_EQ(reader_.openPacket("C:\\WORK\\"), DosCode::Ok);
  EXPECT_EQ(reader_.messageCounter(), 1u);
  EXPECT_EQ(reader_.closePacket(), DosCode::Ok);
  // Neither the failed open nor the closed packet may leave a handle behind.
  EXPECT_EQ(dos_.openHandles(), 0u);
}

TEST_F(QwkReaderTest, MessageCounterAndLargePacketsStreamThrough) {
  std::vector<PacketMessage> msgs;
  // At two blocks or more each, 400 messages need at least 800 blocks, while the reader caches 256
  // at a time. Headers and texts are therefore read across several refills, and the longer rows of
  // dots come out in pieces as well.
  for (int i = 0; i < 400; ++i) {
    PacketMessage m;
    m.number = static_cast<std::uint32_t>(i + 1);
    m.conference = static_cast<std::uint16_t>(i % 7);
    m.lines = {"Message " + std::to_string(i), std::string(static_cast<std::size_t>(i), '.')};
    msgs.push_back(m);
  }
  put(msgs);
  const auto read = readAll();
  ASSERT_EQ(read.size(), msgs.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    ASSERT_EQ(read[i].header.messageNumber, i + 1);
    ASSERT_EQ(keptLines(read[i]), msgs[i].lines);
  }
  // The counter starts at 1 and goes up with each nextMessage, so after 400 messages it stands at
  // 401.
  EXPECT_EQ(reader_.messageCounter(), msgs.size() + 1);
}

TEST_F(QwkReaderTest, FillerBlocksBetweenMessagesAreSkipped) {
  PacketMessage a, b, c;
  a.lines = {"first"};
  b.lines = {"second"};
  c.lines = {"third"};
  std::string dat = testing::buildMessagesDat({a});
  dat += std::string(128, '\0') + std::string(128, '\0');
  // The count of 2 stands for the header and one text block. It does not include the filler that
  // follows, which the reader has to step over by itself.
  dat += testing::headerBlock(b, 2) + testing::textBlocks(b);
  dat += std::string(128, '\xFF');
  dat += testing::headerBlock(c, 2) + testing::textBlocks(c);
  dat += std::string(128, '\xFF');
  put(dat);
  const auto msgs = readAll();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(keptLines(msgs[1]), b.lines);
  EXPECT_EQ(keptLines(msgs[2]), c.lines);
  EXPECT_FALSE(unusableAtEnd_);
}

// A UTF-8 message (HEADERS.DAT says so) splits at LF as well as at 0xE3, but
// not at a 0xE3 that begins a character, also across a block end; a CP437
// message keeps its LF in the line. The keys do not change.
TEST_F(QwkReaderTest, Utf8MessagesEndLinesWithLineFeeds) {
  // Three characters of three bytes, each beginning with 0xE3 and two continuation bytes: the byte
  // that ends a line in a classic text is part of the text here.
  const std::string konnichiwa = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB";
  PacketMessage utf8;
  // The text before the second greeting takes 8 + 11 + 107 = 126 bytes, so its first character has
  // two bytes at the end of text block 1 and the third in block 2, and the reader must look into
  // the next block to judge the 0xE3. The e is written as an escape and the literal is split after
  // last so that no hex escape swallows the letter behind it.
  utf8.rawText = "Gr\xC3\xBC\xC3\x9F\x65\n" + konnichiwa + "\r\n" + std::string(127 - 20, 'x') +
                 konnichiwa + "\nlast\xE3" "classic end\xE3";
  PacketMessage cp437;
  cp437.rawText = std::string("one\ntwo\xE3");
  put({utf8, cp437});
  const auto without = readAll();
  // Section names are hexadecimal offsets of header blocks: 80 is 128, the first message's header.
  // 100 is 256, where no header starts, so that section must not reach any message.
  putHeaders("[80]\r\nUtf8 = true\r\n[100]\r\nUtf8 = true\r\n");  // [100] is a text block
  const auto with = readAll();
  ASSERT_EQ(with.size(), 2u);
  // The CR before the second LF is dropped with it, and a 0xE3 without continuation bytes, as
  // after last, still ends a line.
  EXPECT_EQ(keptLines(with[0]),
            (std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F\x65", konnichiwa,
                                      std::string(107, 'x') + konnichiwa, "last",
                                      "classic end"}));
  EXPECT_EQ(keptLines(with[1]), (std::vector<std::string>{"one\ntwo"}));
  // The text holds eight bytes of 0xE3, six in the greetings and two real line ends, and without
  // the section each one ends a line.
  EXPECT_EQ(keptLines(without[0]).size(), 8u);  // split at every 0xE3 without the section
  EXPECT_EQ(with[0].key, without[0].key);
  EXPECT_EQ(with[1].key, without[1].key);
}

TEST_F(QwkReaderTest, HeadersDatLargerThanThePacketAllowsIsNotRead) {
  PacketMessage m;
  m.lines = {"x"};
  put({m});
  const std::string section = "[80]\nTo = A name longer than the header holds\n";
  // The packet has three blocks: the packet header, one message header and one text block.
  const std::uint64_t limit = qwk::headersDatLimit(3 * 128);
  // Filled up to exactly the limit, which is still accepted; the second half of the test adds one
  // byte and is refused.
  putHeaders(section + std::string(limit - section.size(), ';'));
  ASSERT_EQ(reader_.openPacket("C:\\WORK"), DosCode::Ok);
  ASSERT_EQ(reader_.readHeadersDat("C:\\WORK"), DosCode::Ok);
  EXPECT_FALSE(reader_.headersRefused());
  reader_.startMessages();
  ASSERT_EQ(reader_.readQwkHeader(), DosCode::Ok);
  ASSERT_NE(reader_.extraHeader(), nullptr);
  EXPECT_EQ(reader_.extraHeader()->to, "A name longer than the header holds");

  putHeaders(section + std::string(limit - section.size() + 1, ';'));
  ASSERT_EQ(reader_.openPacket("C:\\WORK"), DosCode::Ok);
  ASSERT_EQ(reader_.readHeadersDat("C:\\WORK"), DosCode::Ok);
  EXPECT_TRUE(reader_.headersRefused());
  // The size is still reported for a refused file, so the caller can tell the user what was found.
  EXPECT_EQ(reader_.headersSize(), limit + 1);
  reader_.startMessages();
  ASSERT_EQ(reader_.readQwkHeader(), DosCode::Ok);
  EXPECT_EQ(reader_.extraHeader(), nullptr);
  EXPECT_EQ(reader_.closePacket(), DosCode::Ok);
  // The refused HEADERS.DAT was opened to learn its size, so this also checks that the refusal
  // closes it.
  EXPECT_EQ(dos_.openHandles(), 0u);
}

// A MESSAGES.DAT past 4 GiB, without writing one: the header blocks of
// messages of 999,999 blocks each (their text is blank), and after them a
// last message whose header and text lie beyond 4 GiB.
class FarFile final : public DosFile {
 public:
  FarFile(const std::map<std::uint64_t, std::string>& blocks, std::uint64_t size)
      : blocks_(blocks), size_(size) {}
  DosCode read(std::span<std::uint8_t> into, std::size_t& got) override {
    // With the position past the end, the inner min makes the difference 0. Without it the
    // unsigned subtraction would wrap around and the read would claim data that is not there.
    got = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - std::min(pos_, size_)));
    std::fill_n(into.begin(), got, static_cast<std::uint8_t>(' '));
    // Lays the stored blocks over the blanks. Offsets are compared in the whole file, so a stored
    // block that begins before this read or runs past it contributes just the bytes that fall
    // inside.
    for (const auto& [at, bytes] : blocks_) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (at + i >= pos_ && at + i < pos_ + got) into[at + i - pos_] = static_cast<std::uint8_t>(bytes[i]);
      }
    }
    pos_ += got;
    return DosCode::Ok;
  }
  DosCode write(std::span<const std::uint8_t>) override { return DosCode::AccessDenied; }
  DosCode seek(std::uint32_t pos) override { return seekWide(pos); }
  DosCode seekWide(std::uint64_t pos) override {
    pos_ = pos;
    return DosCode::Ok;
  }
  std::uint32_t tell() const override { return static_cast<std::uint32_t>(std::min<std::uint64_t>(pos_, 0xFFFFFFFFu)); }
  // Where only 32 bits fit, the size is cut, as the host's is.
  DosCode size(std::uint32_t& out) override {
    out = static_cast<std::uint32_t>(std::min<std::uint64_t>(size_, 0xFFFFFFFFu));
    return DosCode::Ok;
  }
  DosCode sizeWide(std::uint64_t& out) override {
    out = size_;
    return DosCode::Ok;
  }
  DosCode truncate(std::uint32_t) override { return DosCode::AccessDenied; }
  DosCode lockRegion(std::uint32_t, std::uint32_t) override { return DosCode::Ok; }
  DosCode unlockRegion(std::uint32_t, std::uint32_t) override { return DosCode::Ok; }
  DosCode commit() override { return DosCode::Ok; }
  DosCode sync() override { return DosCode::Ok; }
  DosCode close() override { return DosCode::Ok; }

 private:
  // Held by reference, here and in FarDos, so the test's map has to outlive both.
  const std::map<std::uint64_t, std::string>& blocks_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
};

class FarDos final : public ForwardingDos {
 public:
  FarDos(DosServices& inner, const std::map<std::uint64_t, std::string>& blocks, std::uint64_t size)
      : ForwardingDos(inner), blocks_(blocks), size_(size) {}
  DosCode open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) override {
    // Other names go to the wrapped services; only the packet file itself is replaced.
    if (!path.ends_with("MESSAGES.DAT")) return ForwardingDos::open(path, mode, out);
    out = std::make_unique<FarFile>(blocks_, size_);
    return DosCode::Ok;
  }

 private:
  const std::map<std::uint64_t, std::string>& blocks_;
  std::uint64_t size_;
};

TEST(QwkReaderFarTest, AMessagePastFourGiBIsFoundAndRead) {
  constexpr std::uint64_t jump = 999999;  // the most a block count field holds
  // 35 jumps of 999,999 blocks of 128 bytes come to 4,479,995,520 bytes, beyond the 4,294,967,296
  // that 32 bits can address.
  constexpr std::uint64_t jumps = 35;
  std::map<std::uint64_t, std::string> blocks;
  for (std::uint64_t i = 0; i < jumps; ++i) {
    PacketMessage m;
    m.subject = "jump " + std::to_string(i);
    // The offset of a header counts blocks from 0: one packet header block, then i whole messages.
    blocks[(1 + i * jump) * qwk::blockSize] = testing::headerBlock(m, jump);
  }
  PacketMessage far;
  far.subject = "far";
  far.lines = {"text past four GiB"};
  const std::string text = testing::textBlocks(far);
  // Counted from 1, like the reader's headerBlock(). The header therefore lies at (farBlock - 1)
  // blocks from the start and its text at farBlock.
  const std::uint64_t farBlock = 2 + jumps * jump;
  blocks[(farBlock - 1) * qwk::blockSize] =
      testing::headerBlock(far, static_cast<std::uint32_t>(1 + text.size() / qwk::blockSize));
  blocks[farBlock * qwk::blockSize] = text;
  const std::uint64_t size = farBlock * qwk::blockSize + text.size();
  // Checks the test's own premise: with fewer jumps it would pass without ever leaving the 32-bit
  // range.
  ASSERT_GT((farBlock - 1) * qwk::blockSize, 0xFFFFFFFFu);

  MemoryDos memory;
  FarDos dos(memory, blocks, size);
  QwkMessageFile reader(dos);
  ASSERT_EQ(reader.openPacket("C:\\WORK"), DosCode::Ok);
  EXPECT_EQ(reader.messagesSize(), size);
  reader.startMessages();
  // The texts of these messages are not read. nextMessage needs only the block count, so each step
  // costs one header read, however large the message is.
  for (std::uint64_t i = 0; i < jumps; ++i) {
    ASSERT_EQ(reader.readQwkHeader(), DosCode::Ok);
    ASSERT_FALSE(reader.atEnd()) << i;
    EXPECT_EQ(reader.header().subject, "jump " + std::to_string(i));
    // The end of a message is compared with the file size in 64 bits; cut to 32 bits, either value
    // would give wrong answers here.
    EXPECT_FALSE(reader.messageTruncated());
    reader.nextMessage();
  }
  ASSERT_EQ(reader.readQwkHeader(), DosCode::Ok);
  ASSERT_FALSE(reader.atEnd());
  EXPECT_EQ(reader.header().subject, "far");
  EXPECT_FALSE(reader.messageTruncated());
  ASSERT_EQ(reader.startQwkText(), DosCode::Ok);
  std::vector<std::string> lines;
  for (int guard = 0; !reader.endOfMessage() && guard < 100; ++guard) {
    QwkLine line;
    ASSERT_EQ(reader.readQwkLine(line), DosCode::Ok);
    if (line.end != QwkLineEnd::Padding) lines.push_back(line.text);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"text past four GiB"});
  reader.nextMessage();
  // The next header position is just past the file's last block, so no header is found and the
  // reading ends normally.
  ASSERT_EQ(reader.readQwkHeader(), DosCode::Ok);
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.closePacket(), DosCode::Ok);
}

}  // namespace
}  // namespace qtoss
