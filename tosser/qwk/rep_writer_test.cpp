/*
 * Drives the reply-file writer over an in-memory disk and checks what it leaves there. A typical
 * test opens the file with createRep or appendRep, puts each message between beginMessage and
 * finishMessage, and calls closeRep before looking at the file, since blocks may wait in memory
 * until then. Within a message the header setters follow beginMessage, which clears the header.
 * Results are judged as raw 128-byte blocks, by reading the file back as a packet through a second
 * QwkMessageFile, or against a CRC worked out separately. The last test puts a failing layer
 * between writer and disk.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "msgbase/crc32.h"
#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "tosser/qwk/qwk_message_file.h"

namespace qtoss {
namespace {

constexpr char e3 = '\xE3';
constexpr std::string_view msgPath = "C:\\WORK\\MYHUB.MSG";

class RepWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dos_.makeDir("C:\\WORK"), DosCode::Ok); }
  std::string file() const { return dos_.fileText(msgPath); }
  // Blocks count from 1, as in the writer: block(2), the first message's header in a new file,
  // starts at byte 128. An n too far past the end makes substr throw.
  std::string block(std::size_t n) const { return file().substr((n - 1) * 128, 128); }
  std::size_t blocks() const { return file().size() / 128; }

  // Reads the reply file back as a QWK packet (block 1 is skipped alike).
  struct Back {
    qwk::QwkHeader header;
    std::vector<std::string> lines;
    std::uint32_t key;
  };
  // Copies the reply file to a packet's file name and reads it with a separate reader, so no state
  // of w_ can help. A header is read before each atEnd test: once ahead of the loop, then after
  // each nextMessage. The checks are EXPECT because ASSERT needs a function returning void.
  std::vector<Back> readBack() {
    dos_.putFile("C:\\BACK\\MESSAGES.DAT", file());
    QwkMessageFile r(dos_);
    std::vector<Back> out;
    EXPECT_EQ(r.openPacket("C:\\BACK"), DosCode::Ok);
    r.startMessages();
    EXPECT_EQ(r.readQwkHeader(), DosCode::Ok);
    while (!r.atEnd()) {
      Back b{r.header(), {}, 0};
      EXPECT_EQ(r.startQwkText(), DosCode::Ok);
      bool open = false;
      while (!r.endOfMessage()) {
        QwkLine l;
        EXPECT_EQ(r.readQwkLine(l), DosCode::Ok);
        if (l.end == QwkLineEnd::Padding) continue;
        if (open) {
          b.lines.back() += l.text;
        } else {
          b.lines.push_back(l.text);
        }
        // A Piece has no line end yet, so the next text read is joined to this line instead of
        // starting a new one.
        open = l.end == QwkLineEnd::Piece;
      }
      b.key = r.keyCrc();
      out.push_back(b);
      r.nextMessage();
      EXPECT_EQ(r.readQwkHeader(), DosCode::Ok);
    }
    EXPECT_EQ(r.closePacket(), DosCode::Ok);
    return out;
  }

  MemoryDos dos_;
  // Built from dos_, so it must stay declared after it: members are constructed in order and
  // destroyed in reverse.
  QwkMessageFile w_{dos_};
};

TEST_F(RepWriterTest, NewReplyFileStartsWithTheBbsId) {
  ASSERT_EQ(w_.createRep("C:\\WORK", "myhub"), DosCode::Ok);
  ASSERT_EQ(w_.closeRep(), DosCode::Ok);
  EXPECT_EQ(file(), "MYHUB" + std::string(123, ' '));
}

TEST_F(RepWriterTest, MessageCases) {
  struct Case {
    std::string name;
    bool upperCaseNames;
    std::function<void(QwkMessageFile&)> write;
    std::string blockCount;  // the field's first characters
    std::string to, from;
    std::vector<std::string> lines;  // the text read back
  };
  const std::string from30 = "Bartholomew Montgomery-Smythe";  // 29
  const std::string longFrom = from30 + "X";                       // 30
  const Case cases[] = {
      {"one short line", false, [](QwkMessageFile& w) {
         w.setHeaderTo("Ann");
         ASSERT_EQ(w.writeRepLine("Hello"), DosCode::Ok);
       }, "2 ", "Ann", "", {"Hello"}},
      {"exactly 128 bytes of text", false, [](QwkMessageFile& w) {
         w.setHeaderTo("Ann");
         // 63 + 1 + 63 + 1 = 128 bytes fill the block and flush it. finishMessage still adds its
         // last block, here blank, so the count is header + 2 = 3.
         ASSERT_EQ(w.writeRepLine(std::string(63, 'a')), DosCode::Ok);
         ASSERT_EQ(w.writeRepLine(std::string(63, 'b')), DosCode::Ok);
       }, "3 ", "Ann", "", {std::string(63, 'a'), std::string(63, 'b')}},
      {"a 30-character From", false, [&](QwkMessageFile& w) {
         w.setHeaderTo("Ann");
         w.setHeaderFrom(longFrom);
         // The setter cuts the name to 25 characters and adds no line by itself; the whole name
         // survives because the caller writes it as text.
         ASSERT_EQ(w.writeRepLine(QwkMessageFile::buildExtendedLine("FROM", longFrom)), DosCode::Ok);
         ASSERT_EQ(w.writeRepLine("Body"), DosCode::Ok);
       }, "2 ", "Ann", longFrom.substr(0, 25),
       {QwkMessageFile::buildExtendedLine("FROM", longFrom), "Body"}},
      {"empty To, upper-case names", true, [](QwkMessageFile& w) {
         w.setHeaderTo("");
         w.setHeaderFrom("Joe Sysop");
         ASSERT_EQ(w.writeRepLine("x"), DosCode::Ok);
       }, "2 ", "ALL", "JOE SYSOP", {"x"}},
      {"empty To", false, [](QwkMessageFile& w) {
         w.setHeaderTo("");
         w.setHeaderFrom("");
         ASSERT_EQ(w.writeRepLine("x"), DosCode::Ok);
       }, "2 ", "All", "", {"x"}},
      {"a 255-character line keeps its 0xE3", false, [](QwkMessageFile& w) {
         w.setHeaderTo("Ann");
         // 255 characters and the line end make 256 bytes, exactly two blocks, so "next" starts a
         // third: with the header, 4.
         ASSERT_EQ(w.writeRepLine(std::string(255, 'L')), DosCode::Ok);
         ASSERT_EQ(w.writeRepLine("next"), DosCode::Ok);
       }, "4 ", "Ann", "", {std::string(255, 'L'), "next"}},
      {"a long run in chunks", false, [](QwkMessageFile& w) {
         w.setHeaderTo("Ann");
         // 4 * 200 bytes and one line end are 801: six full blocks (768) and 33 bytes in a
         // seventh, 8 with the header. The runs cross block ends but must read back as one line.
         for (char c : std::string("abcd")) {
           ASSERT_EQ(w.writeRepText(std::string(200, c)), DosCode::Ok);
         }
         ASSERT_EQ(w.writeRepLine(""), DosCode::Ok);
       }, "8 ", "Ann", "",
       {std::string(200, 'a') + std::string(200, 'b') + std::string(200, 'c') +
        std::string(200, 'd')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(w_.createRep("C:\\WORK\\", "MYHUB"), DosCode::Ok);
    // Set before c.write, because the name setters apply the flag when called. It outlasts
    // createRep and beginMessage, so each case sets its own.
    w_.setUpperCaseNames(c.upperCaseNames);
    ASSERT_EQ(w_.beginMessage(), DosCode::Ok);
    c.write(w_);
    ASSERT_EQ(w_.finishMessage(), DosCode::Ok);
    ASSERT_EQ(w_.closeRep(), DosCode::Ok);

    const std::string header = block(2);
    // The blank in "2 " matters: it shows that the number ends there and is not the start of a
    // longer one.
    EXPECT_EQ(header.substr(116, c.blockCount.size()), c.blockCount);
    const std::uint32_t count = static_cast<std::uint32_t>(std::stoul(header.substr(116, 6)));
    // The count includes the header block but not block 1, which holds the BBS id.
    EXPECT_EQ(blocks(), 1 + count);
    EXPECT_EQ(header.substr(21, 25), c.to + std::string(25 - c.to.size(), ' '));
    EXPECT_EQ(header.substr(46, 25), c.from + std::string(25 - c.from.size(), ' '));
    const auto back = readBack();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].lines, c.lines);
  }
}

// These setters need no open file, as they change just the header in memory. "All" is put in
// before upper-casing and so becomes "ALL", while an empty From stays empty. Bytes such as 0x82
// must pass unchanged. Cutting to 25 characters comes last.
TEST_F(RepWriterTest, NameSettersCutAndUpperCaseLettersOnly) {
  struct Case {
    bool upper;
    std::string name, wantTo, wantFrom;
  } cases[] = {
      {false, "", "All", ""},
      {true, "", "ALL", ""},
      {true, "j\x82r\x94me sysop", "J\x82R\x94ME SYSOP", "J\x82R\x94ME SYSOP"},
      {false, std::string(30, 'n'), std::string(25, 'n'), std::string(25, 'n')},
      {true, "abcdefghijklmnopqrstuvwxyz123", "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w_.setUpperCaseNames(c.upper);
    w_.setHeaderTo(c.name);
    w_.setHeaderFrom(c.name);
    EXPECT_EQ(w_.header().to, c.wantTo);
    EXPECT_EQ(w_.header().from, c.wantFrom);
  }
}

TEST_F(RepWriterTest, TextFillingTheLastBlockGetsABlankBlock) {
  ASSERT_EQ(w_.createRep("C:\\WORK", "MYHUB"), DosCode::Ok);
  ASSERT_EQ(w_.beginMessage(), DosCode::Ok);
  ASSERT_EQ(w_.writeRepLine(std::string(127, 'q')), DosCode::Ok);
  ASSERT_EQ(w_.finishMessage(), DosCode::Ok);
  ASSERT_EQ(w_.closeRep(), DosCode::Ok);
  // One flush moves the current block from 2 to 3, and 3 - 2 + 2 = 3: header, full block, blank
  // block.
  EXPECT_EQ(w_.finishedBlockCount(), 3u);
  EXPECT_EQ(block(3), std::string(127, 'q') + e3);
  EXPECT_EQ(block(4), std::string(128, ' '));
}

TEST_F(RepWriterTest, HeaderBlockLayout) {
  ASSERT_EQ(w_.createRep("C:\\WORK", "MYHUB"), DosCode::Ok);
  ASSERT_EQ(w_.beginMessage(), DosCode::Ok);
  // One call fills two places: the decimal text at offset 1 and the binary number at 123, low byte
  // first.
  w_.setHeaderConference(1234);
  w_.setHeaderDate("12-22-26xx");
  w_.setHeaderTime("13:05:59");
  w_.setHeaderPassword(" ");
  w_.setHeaderStatus('+');
  w_.setHeaderTo("Ann Addressee");
  w_.setHeaderFrom("Bob Sender");
  w_.setHeaderSubject("A subject longer than twenty-five");
  w_.setNetTag(true);
  ASSERT_EQ(w_.writeRepLine("Hi"), DosCode::Ok);
  ASSERT_EQ(w_.finishMessage(), DosCode::Ok);
  ASSERT_EQ(w_.closeRep(), DosCode::Ok);

  // Starting from blanks makes the comparison cover the bytes between the fields too, so a value
  // running out of its field shows up.
  std::string want(128, ' ');
  want[0] = '+';
  want.replace(1, 4, "1234");
  want.replace(8, 8, "12-22-26");
  want.replace(16, 5, "13:05");
  want.replace(21, 13, "Ann Addressee");
  want.replace(46, 10, "Bob Sender");
  want.replace(71, 25, "A subject longer than twe");
  want.replace(116, 1, "2");
  want[122] = '\xE1';
  want[123] = '\xD2';  // 1234 = 0x04D2
  want[124] = '\x04';
  want[127] = '*';
  EXPECT_EQ(block(2), want);
  EXPECT_EQ(block(3), std::string("Hi") + e3 + std::string(125, ' '));
}

TEST_F(RepWriterTest, RoundTripThroughTheReader) {
  ASSERT_EQ(w_.createRep("C:\\WORK", "MYHUB"), DosCode::Ok);
  std::vector<std::uint32_t> keys;
  for (std::uint16_t n = 0; n < 9; ++n) {
    ASSERT_EQ(w_.beginMessage(), DosCode::Ok);
    // Up to 64900: conference numbers are unsigned 16-bit.
    w_.setHeaderConference(static_cast<std::uint16_t>(100 + n * 8100));
    w_.setHeaderStatus(n % 2 ? '-' : ' ');
    w_.setHeaderDate("01-02-03");
    w_.setHeaderTime("04:05");
    w_.setHeaderTo("To " + std::to_string(n));
    w_.setHeaderFrom("From " + std::to_string(n));
    w_.setHeaderSubject("Subject " + std::to_string(n));
    w_.setNetTag(true);
    // The lengths reach both ways of choosing the reply key. Messages 0 to 2 have at most three
    // text blocks and take the CRC after the first. Message 3 has 27 lines, 10 * 20 + 17 * 21 =
    // 557 bytes in five blocks, and takes the CRC after the third-last, which is block 3.
    for (int i = 0; i < n * 9; ++i) {
      ASSERT_EQ(w_.writeRepLine("Line " + std::to_string(i) + " of message " + std::to_string(n)),
                DosCode::Ok);
    }
    ASSERT_EQ(w_.finishMessage(), DosCode::Ok);
    // Taken now because the next finishMessage replaces it.
    keys.push_back(w_.replyKeyCrc());
  }
  ASSERT_EQ(w_.closeRep(), DosCode::Ok);

  const auto back = readBack();
  ASSERT_EQ(back.size(), 9u);
  for (std::size_t n = 0; n < back.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(back[n].header.messageNumber, 100 + n * 8100);
    EXPECT_EQ(back[n].header.conference, 100 + n * 8100);
    EXPECT_EQ(back[n].header.status, n % 2 ? '-' : ' ');
    EXPECT_EQ(back[n].header.to, "To " + std::to_string(n));
    EXPECT_EQ(back[n].header.from, "From " + std::to_string(n));
    EXPECT_EQ(back[n].header.subject, "Subject " + std::to_string(n));
    EXPECT_EQ(back[n].header.date, "01-02-03");
    EXPECT_EQ(back[n].header.time, "04:05");
    EXPECT_TRUE(back[n].header.netTag);
    ASSERT_EQ(back[n].lines.size(), n * 9);
    // Message 0 has no lines, and back() on an empty vector is undefined.
    if (n > 0) {
      EXPECT_EQ(back[n].lines.back(),
                "Line " + std::to_string(n * 9 - 1) + " of message " + std::to_string(n));
    }
    EXPECT_EQ(back[n].key, keys[n]);  // a returning copy is recognised
  }
}

TEST_F(RepWriterTest, ThirdSavedKeyFollowsTheRunningBlockCrc) {
  ASSERT_EQ(w_.createRep("C:\\WORK", "MYHUB"), DosCode::Ok);
  // First message: two flushes, so no third-last one.
  ASSERT_EQ(w_.beginMessage(), DosCode::Ok);
  // 300 bytes flush two blocks; the 44 left over go out in finishMessage, which leaves the running
  // CRC alone. The third slot thus keeps the value beginMessage gave it.
  ASSERT_EQ(w_.writeRepText(std::string(300, 'a')), DosCode::Ok);
  ASSERT_EQ(w_.finishMessage(), DosCode::Ok);
  EXPECT_EQ(w_.thirdSavedKey(), 0xFFFFFFFFu);
  // Second message: four flushes; the running CRC goes on from the first.
  ASSERT_EQ(w_.beginMessage(), DosCode::Ok);
  ASSERT_EQ(w_.writeRepText(std::string(4 * 128 + 5, 'b')), DosCode::Ok);
  ASSERT_EQ(w_.finishMessage(), DosCode::Ok);
  ASSERT_EQ(w_.closeRep(), DosCode::Ok);

  // Neither createRep nor beginMessage resets the running CRC, so this sum starts where a fresh
  // writer does and takes in the first message's two flushed blocks.
  std::uint32_t crc = 0;
  crc = crc32Over(std::string(128, 'a'), crc);
  crc = crc32Over(std::string(128, 'a'), crc);
  crc = crc32Over(std::string(128, 'b'), crc);
  crc = crc32Over(std::string(128, 'b'), crc);  // the third-last flush of message 2
  EXPECT_EQ(w_.thirdSavedKey(), crc);
}

TEST_F(RepWriterTest, AppendGoesOnAfterTheLastBlock) {
  // Appending does not create the file; a missing one is reported.
  ASSERT_EQ(w_.appendRep("C:\\WORK", "MYHUB"), DosCode::FileNotFound);
  // An earlier reply file, its last block cut short.
  const std::string old = "MYHUB" + std::string(123, ' ') + std::string(128, 'h') + "tail";
  dos_.putFile(msgPath, old);
  ASSERT_EQ(w_.appendRep("C:\\WORK\\", "MYHUB"), DosCode::Ok);
  // 128 + 128 + 4 = 260 bytes round up to 3 blocks. The 124 blanks that complete the third are
  // written by appendRep itself, so the new header lands in block 4.
  EXPECT_EQ(w_.repBlocks(), 3u);
  ASSERT_EQ(w_.beginMessage(), DosCode::Ok);
  ASSERT_EQ(w_.writeRepLine("new"), DosCode::Ok);
  ASSERT_EQ(w_.finishMessage(), DosCode::Ok);
  ASSERT_EQ(w_.closeRep(), DosCode::Ok);
  ASSERT_EQ(blocks(), 5u);
  EXPECT_EQ(file().substr(0, old.size()), old);
  EXPECT_EQ(block(3), "tail" + std::string(124, ' '));
  EXPECT_EQ(block(4).substr(116, 2), "2 ");
  EXPECT_EQ(block(5).substr(0, 4), std::string("new") + e3);
}

// The whole file's size and CRC-32 as the writer keeps them match the file,
// new or appended to (its earlier part, cut short, included), with short
// messages and ones so long that their header goes back over blocks
// already written, at either end of the run of blocks kept.
TEST_F(RepWriterTest, KeptSizeAndCrcAreThoseOfTheWholeFile) {
  auto fileCrc = [this] {
    const std::string f = file();
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(f.data()), f.size()));
  };
  auto writeMessages = [this](const std::vector<std::size_t>& lengths) {
    char fill = 'a';
    for (std::size_t length : lengths) {
      ASSERT_EQ(w_.beginMessage(), DosCode::Ok);
      // A different subject for each message gives each header its own bytes, so a correction
      // applied for the wrong header would change the CRC.
      w_.setHeaderSubject(std::string(1, fill));
      ASSERT_EQ(w_.writeRepLine(std::string(length, fill++)), DosCode::Ok);
      ASSERT_EQ(w_.finishMessage(), DosCode::Ok);
    }
    ASSERT_EQ(w_.closeRep(), DosCode::Ok);
  };
  // Blocks go out once 65,536 bytes (512 blocks) wait. The long messages therefore lose their
  // header to the disk before it is filled in, and the short ones here do not. Even 65,000 is long
  // enough: 34 blocks already wait before it, and its header and 507 full text blocks pass 512.
  const std::vector<std::size_t> lengths{10, 200'000, 300, 65'000, 70'000, 5, 131'000, 1};
  ASSERT_EQ(w_.createRep("C:\\WORK", "MYHUB"), DosCode::Ok);
  writeMessages(lengths);
  EXPECT_EQ(w_.repFileSize(), file().size());
  EXPECT_EQ(w_.repFileCrc(), fileCrc());

  // The nine extra bytes leave a partial block, which appendRep fills with 119 blanks. The file is
  // larger than the 64 KiB read buffer, so its earlier CRC is built up over several reads.
  dos_.putFile(msgPath, file() + "cut short");
  ASSERT_EQ(w_.appendRep("C:\\WORK", "MYHUB"), DosCode::Ok);
  writeMessages(lengths);
  EXPECT_EQ(w_.repFileSize(), file().size());
  EXPECT_EQ(w_.repFileCrc(), fileCrc());

  // The same writer starts over: the size, CRC and header corrections of the long file must not
  // carry into this one.
  ASSERT_EQ(w_.createRep("C:\\WORK", "MYHUB"), DosCode::Ok);
  writeMessages({});
  EXPECT_EQ(w_.repFileSize(), 128u);
  EXPECT_EQ(w_.repFileCrc(), fileCrc());
}

TEST_F(RepWriterTest, FileErrorsAreReported) {
  FaultyDos faulty(dos_);
  QwkMessageFile w(faulty);
  faulty.failNext(FaultyDos::Op::Write, DosCode::DiskFull);
  // The first block is written at once instead of waiting, so the error comes from createRep
  // itself.
  EXPECT_EQ(w.createRep("C:\\WORK", "MYHUB"), DosCode::DiskFull);

  ASSERT_EQ(w.createRep("C:\\WORK", "MYHUB"), DosCode::Ok);
  ASSERT_EQ(w.beginMessage(), DosCode::Ok);
  ASSERT_EQ(w.writeRepLine("x"), DosCode::Ok);
  // Blocks go out in runs: the failed write shows by closeRep at the latest.
  faulty.failNext(FaultyDos::Op::Write, DosCode::DiskFull);
  // Two blocks are far below the write limit, so finishMessage has nothing to write and returns
  // Ok. closeRep then writes them and returns that error in preference to the result of closing
  // the file.
  const DosCode finished = w.finishMessage();
  const DosCode closed = w.closeRep();
  EXPECT_EQ(isOk(finished) ? closed : finished, DosCode::DiskFull);

  // Reading: a failing read reaches the caller.
  dos_.putFile("C:\\IN\\MESSAGES.DAT", std::string(128, ' ') + "x" + std::string(127, ' '));
  ASSERT_EQ(w.openPacket("C:\\IN"), DosCode::Ok);
  w.startMessages();
  // Armed after openPacket and startMessages, so that the failure falls on the header read and not
  // on an earlier one.
  faulty.failNext(FaultyDos::Op::Read, DosCode::ReadFault);
  EXPECT_EQ(w.readQwkHeader(), DosCode::ReadFault);
  EXPECT_EQ(w.closePacket(), DosCode::Ok);
}

}  // namespace
}  // namespace qtoss
