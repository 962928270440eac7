/*
 * Tests the chunking and re-flowing of message texts. Most texts are first stored in a real
 * message base and read back, so what the base adds or keeps is part of the expected result; a few
 * chunks are fed to TextReflow by hand, for endings a JAM base would not give back. Two fast paths
 * are held against plain ones: ChunkReader against readChunk, and reflowText against chunks fed
 * singly, the latter over both JAM and Squish with fixed and random texts.
 */
#include "tosser/reflow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "msgbase/jam/jam_base.h"
#include "msgbase/squish/squish_base.h"
#include "platform/memory_dos.h"

namespace qtoss {
namespace {

using Lines = std::vector<std::string>;

// A JAM base in memory holding one message with the given text.
class ReflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.setLockRetryDelay(0);
    base_ = std::make_unique<jam::JamBase>(files_);
    base_->setBasePath("C:\\MSGS\\REFLOW");
    ASSERT_EQ(base_->createBase(200, 10), DosCode::Ok);
    ASSERT_EQ(base_->openBase(), DosCode::Ok);
  }

  // Leaves the base ready for reading the message just written: the highest number is the newest
  // message, and readHeader and startText must follow the seek before a chunk can be read. A
  // failed ASSERT returns from this helper only, not from the test that called it.
  void store(const std::string& text, const Lines& kludges = {}) {
    base_->startNewMessage();
    base_->setTo("All");
    base_->setFrom("Writer");
    base_->setSubject("Reflow");
    for (const auto& k : kludges) base_->writeKludge(k);
    base_->writeText(text);
    ASSERT_EQ(base_->writeMessage(), DosCode::Ok);
    base_->seekFirst(base_->getHighMsgNum());
    ASSERT_TRUE(base_->seekFound());
    base_->readHeader();
    base_->startText();
  }

  // Each call stores one more message in the same base. The sink copies every line, because its
  // view is not valid after the call, and the tear result is left in tearSeen_ for the test to
  // look at.
  Lines reflow(const std::string& text, bool isLocal, const Lines& kludges = {}) {
    store(text, kludges);
    Lines out;
    tearSeen_ = reflowText(*base_, isLocal, [&](std::string_view l) { out.emplace_back(l); });
    return out;
  }

  // The chunks of text by readChunk; ChunkReader must give the same.
  std::vector<TextChunk> chunks(const std::string& text) {
    store(text);
    std::vector<TextChunk> out;
    do {
      // The limit of 1000 chunks ends the loop even if TextEnd does not come.
      out.push_back(readChunk(*base_));
    } while (out.back().end != ChunkEnd::TextEnd && out.size() < 1000);
    // Starts the same text over, so that both readers begin at its first character.
    base_->startText();
    ChunkReader reader(*base_);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const TextChunk c = reader.next();
      EXPECT_EQ(c.text, out[i].text) << "chunk " << i;
      EXPECT_EQ(c.end, out[i].end) << "chunk " << i;
    }
    return out;
  }

  // The order matters: files_ is built from dos_ and base_ from files_, and destruction runs the
  // other way, so the base goes while the files it uses still exist.
  MemoryDos dos_;
  SharedFiles files_{dos_};
  std::unique_ptr<jam::JamBase> base_;
  bool tearSeen_ = false;
};

// The number appended is i % 10, a single digit, so words have equal length and the blanks fall at
// known places: with "word" at indexes 5, 11, 17 and so on.
std::string words(std::size_t n, const std::string& word) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i ? " " : "") + word + std::to_string(i % 10);
  return s;
}

// Undoes a wrap: each cut drops one blank, so joining the lines with one blank gives back a
// paragraph that had single blanks between its words.
std::string joined(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += (s.empty() ? "" : " ") + l;
  return s;
}

TEST_F(ReflowTest, ChunksEndAtCrSoftBlankFullAndTextEnd) {
  // The blank is the 122nd character, past the soft limit of 120, so it ends the chunk. The run of
  // 300 has no blank and splits at chunkMax into 255 and 45.
  const std::string soft = std::string(121, 'a') + " rest";
  const std::string run(300, 'b');
  auto c = chunks("short\r" + soft + "\r" + run + "\rtail");
  // The base ends an unterminated last line with CR LF when it stores it.
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[0].text, "short");
  EXPECT_EQ(c[0].end, ChunkEnd::LineEnd);
  EXPECT_EQ(c[1].text, std::string(121, 'a') + " ");  // the blank stays at its end
  EXPECT_EQ(c[1].end, ChunkEnd::SoftBreak);
  EXPECT_EQ(c[2].text, "rest");
  EXPECT_EQ(c[3].text, std::string(255, 'b'));         // split, not cut
  EXPECT_EQ(c[3].end, ChunkEnd::Full);
  EXPECT_EQ(c[4].text, std::string(45, 'b'));
  EXPECT_EQ(c[4].end, ChunkEnd::LineEnd);
  EXPECT_EQ(c[5].text, "tail");
  EXPECT_EQ(c[5].end, ChunkEnd::LineEnd);
  EXPECT_EQ(c[6].text, "");
  EXPECT_EQ(c[6].end, ChunkEnd::TextEnd);
}

TEST_F(ReflowTest, ChunksLeaveOutLfAndNul) {
  // The length of 6 is given because a string made from the bare literal would end at the NUL.
  auto c = chunks(std::string("a\nb\0c\r", 6));
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c[0].text, "abc");
}

TEST_F(ReflowTest, ChunksInRunsAcrossReadsAndControlLines) {
  // Soft line ends, dropped bytes and breaks around the 120th character and
  // across the runs the reader takes from the base (4096 characters).
  std::string text;
  // The x runs grow from 100 to 159 characters, so the 120-character limit falls by turns among
  // the words, on the soft CR and inside the run. The soft CR counts towards the limit although it
  // is removed later; the LF in every third line does not.
  for (int i = 0; i < 60; ++i) {
    text += std::string(static_cast<std::size_t>(100 + i), 'x') + "\x8d" + words(5, "w") +
            std::string(i % 3 == 0 ? "\n" : "") + " " + std::string(static_cast<std::size_t>(i), 'y') + "\r";
  }
  // 5000 characters are more than one read of 4096, so this line must cross from one run to the
  // next while it is being cut into chunks of 255.
  text += std::string(5000, 'z') + "\r";
  store(text, {"\x01MSGID: 1:2/3 12345678", "\x01PID: Test"});
  std::vector<TextChunk> byChar;
  do {
    byChar.push_back(readChunk(*base_));
  } while (byChar.back().end != ChunkEnd::TextEnd && byChar.size() < 5000);
  ASSERT_GT(byChar.size(), 120u);
  // Kludges come back in front of the body as part of the text, which is why the re-flow has to
  // drop control lines itself.
  EXPECT_EQ(byChar[0].text, "\x01MSGID: 1:2/3 12345678");
  base_->startText();
  ChunkReader reader(*base_);
  for (std::size_t i = 0; i < byChar.size(); ++i) {
    const TextChunk c = reader.next();
    ASSERT_EQ(c.text, byChar[i].text) << "chunk " << i;
    ASSERT_EQ(c.end, byChar[i].end) << "chunk " << i;
  }
}

struct Case {
  const char* name;
  std::string text;
  bool isLocal;
  Lines expected;
};

TEST_F(ReflowTest, Cases) {
  const std::string hundred = words(20, "word");  // 20 x 5 + 19 = 119 characters
  // The blanks near the wrap column are at indexes 71 and 77. The search goes back from index 76,
  // so the cut is at 71 and leaves lines of 71 and 28 characters.
  const std::string line100 = hundred.substr(0, 100);
  const std::string url = "http://example.org/" + std::string(90, 'x');
  // This line of 106 characters and the origin of 114 below are longer than wrapLength; if they
  // were wrapped before being dropped, their second halves would appear as text.
  const std::string longControl = "\x01PATH: " + words(20, "1/1");
  const std::string longOrigin = " * Origin: " + words(16, "Name") + " (1:2/3)";
  // Some cases sit on an edge of the wrap. 78 characters are not over wrapLength and stay. 79
  // characters and a blank are cut at that blank, and the empty rest is not written because it
  // does not start a stored line. After 70 characters the cut leaves "---continued text", which
  // for the same reason is not tested for a tear line.
  const std::vector<Case> cases = {
      {"100-character line", line100 + "\r", false,
       {line100.substr(0, line100.rfind(' ', 76)), line100.substr(line100.rfind(' ', 76) + 1)}},
      {"local message with editor tear and own origin",
       "Hello\r\r--- GoldED+/LNX 1.1.5\r * Origin: My own BBS (1:2/3)\r", true,
       {"Hello", "", "---"}},
      {"foreign message keeps its origin", "Hi\r--- Ed\r * Origin: Far away (1:9/9)\r", false,
       {"Hi", "---", " * Origin: Far away (1:9/9)"}},
      {"tear ---", "a\r---\rb\r", false, {"a", "---", "b"}},
      {"tear ___ exactly", "a\r___\r____\r", false, {"a", "---", "____"}},
      {"tear ***", "a\r*** Editor\r", false, {"a", "---"}},
      {"tear -!-", "a\r-!- Editor\r", false, {"a", "---"}},
      {"-- is no tear", "a\r--\r", false, {"a", "--"}},
      {"second tear dropped", "a\r--- one\r*** two\rb\r", false, {"a", "---", "b"}},
      {"empty lines after the tear", "a\r\r---\r\r\rb\r\r", false, {"a", "", "---", "b"}},
      {"control lines dropped", "\x01MSGID: 1:2/3 1\rtext\r\x01" "PATH: 1/1\rSEEN-BY: 1/1\r", false,
       {"text", "SEEN-BY: 1/1"}},
      {"long control line dropped whole", "before\r" + longControl + "\rafter\r", false,
       {"before", "after"}},
      {"long local origin dropped whole", "x\r" + longOrigin + "\r", true, {"x"}},
      {"soft carriage returns removed", "one\x8Dtwo\r\x8D\r", false, {"onetwo", ""}},
      {"URL without a blank in 77 columns", url + " and more words\r", false,
       {url, "and more words"}},
      {"run without any blank stays whole", std::string(600, 'z') + "\rnext\r", false,
       {std::string(600, 'z'), "next"}},
      {"carried piece starting with --- is text",
       std::string(70, 'a') + " ---continued text\rlast\r", false,
       {std::string(70, 'a'), "---continued text", "last"}},
      {"line of exactly 78 stays", std::string(77, 'a') + "b\r", false,
       {std::string(77, 'a') + "b"}},
      {"wrap at a trailing blank leaves no empty line", std::string(79, 'a') + " \rn\r", false,
       {std::string(79, 'a'), "n"}},
      {"empty text", "", false, {}},
  };
  // The cases share one base but not their state: each re-flow starts with a new ReflowState, so a
  // tear line in one case does not affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reflow(c.text, c.isLocal), c.expected);
  }
}

// Texts as other writers leave them: no CR after the last line.
TEST(TextReflowTest, UnterminatedLastLineIsKeptAndBlankFillIsNot) {
  Lines out;
  TextReflow r(false, [&](std::string_view l) { out.emplace_back(l); });
  r.feed({"first", ChunkEnd::LineEnd});
  // TextEnd completes the line, so feed already writes it; finish then finds the state at a line
  // start and adds nothing.
  r.feed({"last words", ChunkEnd::TextEnd});
  r.finish();
  EXPECT_EQ(out, (Lines{"first", "last words"}));

  out.clear();
  TextReflow fill(false, [&](std::string_view l) { out.emplace_back(l); });
  fill.feed({"first", ChunkEnd::LineEnd});
  // Blanks alone in a TextEnd chunk at a line start are taken as fill. The state stays at the line
  // start, so finish does not write an empty line either.
  fill.feed({"   ", ChunkEnd::TextEnd});
  fill.finish();
  EXPECT_EQ(out, Lines{"first"});

  out.clear();
  TextReflow cut(false, [&](std::string_view l) { out.emplace_back(l); });
  // No blank lies within 77 columns, so the cut is at index 100 and the line goes out at once.
  // "end" still belongs to the same stored line and follows as its rest.
  cut.feed({std::string(100, 'q') + " ", ChunkEnd::SoftBreak});
  cut.feed({"end", ChunkEnd::TextEnd});
  cut.finish();
  EXPECT_EQ(out, (Lines{std::string(100, 'q'), "end"}));
}

TEST_F(ReflowTest, ParagraphWithoutCrIsReflowedWithoutSplittingWords) {
  // 67 words make 67 x 5 + 66 = 401 characters, so the cut to 400 only takes the digit off the
  // last word.
  const std::string para = words(67, "word").substr(0, 400);  // 400 characters
  ASSERT_EQ(para.size(), 400u);
  const Lines out = reflow(para + "\r", false);
  // Five lines of at most 78 characters hold 390, so 400 need at least six.
  ASSERT_GE(out.size(), 6u);
  for (const auto& l : out) {
    EXPECT_LE(l.size(), 78u) << l;
    EXPECT_FALSE(l.empty());
    EXPECT_NE(l.front(), ' ');
  }
  // Equality here shows that wrapping lost nothing but the blanks at the cuts, which joined puts
  // back.
  EXPECT_EQ(joined(out), para);
}

TEST_F(ReflowTest, LongSoftWrappedParagraphStaysWhole) {
  // 2000 characters in one stored line: many chunks, rejoined and re-wrapped.
  std::string para;
  // The growing numbers make words of different lengths, so the cuts fall at varying columns. The
  // blank after the last word is removed because joined would not restore it.
  for (int i = 0; para.size() < 2000; ++i) para += "w" + std::to_string(i) + " ";
  para.pop_back();
  const Lines out = reflow(para + "\rend\r", false);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "end");
  Lines body(out.begin(), out.end() - 1);
  for (const auto& l : body) EXPECT_LE(l.size(), 78u);
  EXPECT_EQ(joined(body), para);
}

TEST_F(ReflowTest, KludgesOfTheBaseAreDropped) {
  const Lines out = reflow("Body\r", false, {"\x01MSGID: 1:2/3 12345678", "\x01PID: test"});
  EXPECT_EQ(out, Lines{"Body"});
  EXPECT_FALSE(tearSeen_);
}

TEST_F(ReflowTest, TearSeenIsReported) {
  // The lines returned are not needed; the call is made for tearSeen_.
  reflow("a\r--- x\r", false);
  EXPECT_TRUE(tearSeen_);
}


// reflowText hands whole stored lines through without cutting them into
// chunks; readChunk, a character at a time, fed chunk by chunk to a
// TextReflow, is the plain way. Both must give the same lines over texts
// made to hit their edges: JAM keeps NUL and LF and reads in runs, Squish
// keeps a text without a CR at its end (and ends a text at a NUL).
class ReflowPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.setLockRetryDelay(0);
    jam_ = std::make_unique<jam::JamBase>(files_);
    jam_->setBasePath("C:\\MSGS\\PATHSJ");
    squish_ = std::make_unique<squish::SquishBase>(files_);
    squish_->setBasePath("C:\\MSGS\\PATHSS");
    for (MsgBase* base : {static_cast<MsgBase*>(jam_.get()), static_cast<MsgBase*>(squish_.get())}) {
      ASSERT_EQ(base->createBase(200, 0), DosCode::Ok);
      ASSERT_EQ(base->openBase(), DosCode::Ok);
    }
  }

  // Does not call startText: byChunks and byRuns each do so themselves, which lets one stored
  // message be read several times.
  static void store(MsgBase& base, const std::string& text) {
    base.startNewMessage();
    base.setTo("All");
    base.setFrom("Writer");
    base.setSubject("Paths");
    base.writeText(text);
    ASSERT_EQ(base.writeMessage(), DosCode::Ok);
    base.seekFirst(base.getHighMsgNum());
    ASSERT_TRUE(base.seekFound());
    base.readHeader();
  }

  static Lines byChunks(MsgBase& base, bool isLocal, bool& tearSeen) {
    base.startText();
    Lines out;
    TextReflow reflow(isLocal, [&](std::string_view l) { out.emplace_back(l); });
    for (;;) {
      const TextChunk chunk = readChunk(base);
      // The chunk is fed before its end is tested, since a TextEnd chunk can still carry the last,
      // unterminated line.
      reflow.feed(chunk);
      if (chunk.end == ChunkEnd::TextEnd) break;
    }
    reflow.finish();
    tearSeen = reflow.tearSeen();
    return out;
  }

  static Lines byRuns(MsgBase& base, bool isLocal, bool& tearSeen) {
    base.startText();
    Lines out;
    tearSeen = reflowText(base, isLocal, [&](std::string_view l) { out.emplace_back(l); });
    return out;
  }

  // Stores text in both bases and compares the two paths, local or not.
  void expectSamePaths(const std::string& text, const std::string& what) {
    std::string squishText = text;  // a NUL would end the text there
    // LF stands in for NUL because lines leave out both, so the text keeps its length and still
    // has a byte to drop at the same place.
    std::replace(squishText.begin(), squishText.end(), '\0', '\n');
    const std::pair<MsgBase*, const std::string*> bases[] = {{jam_.get(), &text},
                                                             {squish_.get(), &squishText}};
    for (const auto& [base, stored] : bases) {
      // Stored once for each base, then read four times: by both paths, as a foreign and as a
      // local message.
      store(*base, *stored);
      for (const bool isLocal : {false, true}) {
        bool plainTear = false;
        bool fastTear = false;
        const Lines plain = byChunks(*base, isLocal, plainTear);
        const Lines fast = byRuns(*base, isLocal, fastTear);
        const std::string where = what + (base == jam_.get() ? " in JAM" : " in Squish") +
                                  (isLocal ? ", local" : "");
        // Lines are compared before their number, so a failure names the first line that differs;
        // the shorter length bounds the index.
        for (std::size_t i = 0; i < std::min(fast.size(), plain.size()); ++i) {
          ASSERT_EQ(fast[i], plain[i]) << where << ", line " << i;
        }
        ASSERT_EQ(fast.size(), plain.size()) << where;
        ASSERT_EQ(fastTear, plainTear) << where;
      }
    }
  }

  MemoryDos dos_;
  SharedFiles files_{dos_};
  std::unique_ptr<jam::JamBase> jam_;
  std::unique_ptr<squish::SquishBase> squish_;
};

TEST_F(ReflowPathsTest, TrickyTextsGiveTheSameLines) {
  // Soft CRs fill a chunk although they vanish when it is fed. 250 of them and the five characters
  // "\x01PID:" make one full chunk of 255, which shows 0x01 in front and drops the line. With " *
  // Or" before them the first chunk shows only those five characters, so the origin line is kept
  // even in a local message.
  const std::string soft(250, '\x8D');
  // Several texts sit on limits of the whole-line path. After 4090 characters and a CR, a full run
  // of 4096 holds just 5 of the next line, which must be carried to the front of the next run. The
  // run of 5000 ends within the second read and still goes through whole; the run of 9000 has more
  // than 4096 characters pending without a CR and falls back to chunks. Blank fill of 130 passes
  // the soft limit, so where no CR follows it is written as text.
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"empty", ""},
      {"one CR", "\r"},
      {"blank fill only", "   "},
      {"blank fill after a line", "a\r   "},
      {"long blank fill", "a\r" + std::string(130, ' ')},
      {"blank fill with soft CRs", "a\r" + std::string(120, '\x8D') + "  "},
      {"unterminated last line", "first\rlast words"},
      {"soft CRs hide a control line", soft + "\x01PID: x\rtext\r"},
      {"soft CRs cut an origin", " * Or" + soft + "igin: far (1:2/3)\r"},
      {"origin after soft CRs", std::string(3, '\x8D') + " * Origin: here (1:2/3)\r"},
      {"blanks at 76 to 79", std::string(76, 'a') + " b c d" + std::string(20, 'e') + "\r"},
      {"blank at 77", std::string(77, 'a') + " " + std::string(10, 'b') + "\r"},
      {"blank at 78", std::string(78, 'a') + " " + std::string(10, 'b') + "\r"},
      {"blank at 79", std::string(79, 'a') + " " + std::string(10, 'b') + "\r"},
      {"blank first", " " + std::string(100, 'a') + "\r"},
      {"only blanks, long", std::string(200, ' ') + "\rx\r"},
      {"tear after wrap", std::string(80, 'a') + " --- x\r--- y\r\r\rz\r"},
      {"tears of each kind", "a\r___\r***\r-!- x\r---\r\r"},
      {"LF and NUL in lines", std::string("ab\nc\0d\r\n---\n\r\0\rend\r", 19)},
      {"CR LF line ends", "one\r\ntwo\r\n\r\n"},
      {"line across a run",
       std::string(4090, 'r') + "\r" + std::string(40, 's') + " " + std::string(40, 't') + "\r"},
      {"run of 5000", std::string(5000, 'z') + "\rnext\r"},
      {"run of 9000 with a late blank", std::string(9000, 'z') + " tail\r"},
      {"control lines around runs", "\x01MSGID: 1:2/3 4\r" + std::string(4094, 'k') + "\r\x01PATH: 1\r"},
  };
  for (const auto& [what, text] : texts) {
    expectSamePaths(text, what);
    // A failed ASSERT leaves only expectSamePaths, so the loop has to stop by itself.
    if (HasFatalFailure()) return;
  }
}

// Texts built at random (the seed is fixed) from the pieces that matter:
// words and blanks around the wrap columns, long unbroken runs, CRs, soft
// CRs, LF, NUL, control lines, tear lines and origin lines.
TEST_F(ReflowPathsTest, RandomTextsGiveTheSameLines) {
  std::mt19937 rng(20261225);
  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap at 0.
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  // Near misses such as " * Orig" and "--" stand beside the real starts, and the last entry hides
  // its 0x01 behind a soft CR.
  const std::vector<std::string> lineStarts = {"\x01MSGID: 1:2/3 1", "--- ed", "---", "___",
                                               "*** x", "-!- y", " * Origin: z (1:2/3)",
                                               " * Orig", "--", "", " ", "\x8D\x01PID"};
  // The length of 7 keeps the NUL and the blank after it. CR stands three times, so it is drawn in
  // three of seven cases.
  const std::string specials = std::string("\r\r\r\x8D\n\0 ", 7);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const std::size_t lines = 1 + below(n % 10 == 0 ? 120 : 12);
    for (std::size_t l = 0; l < lines; ++l) {
      if (below(4) == 0) text += lineStarts[below(lineStarts.size())];
      // Values 4 and 5 both go to default, so about a third of the lines are words mixed with
      // special bytes.
      switch (below(6)) {
        case 0:  // a line with blanks about the wrap columns
          // 70 to 77 characters, then up to three pieces of "b" with 0 to 2 blanks before each,
          // put the blanks on both sides of wrapColumn, and some lines get none.
          text += std::string(70 + below(8), 'a');
          for (std::size_t k = below(4); k > 0; --k) text += std::string(below(3), ' ') + "b";
          break;
        case 1:  // a long unbroken run, maybe across a read run
          // In every fiftieth text the run can reach 6099 characters, more than one read of 4096;
          // in the others it stays below 500, enough to pass chunkMax.
          text += std::string(100 + below(n % 50 == 0 ? 6000 : 400), 'x');
          break;
        case 2:  // blanks
          text += std::string(1 + below(200), ' ');
          break;
        case 3:  // a paragraph of words
          for (std::size_t k = below(80); k > 0; --k) text += "w" + std::to_string(below(1000)) + " ";
          break;
        default:  // words with the odd special byte among them
          for (std::size_t k = below(20); k > 0; --k) {
            text += std::string(1 + below(9), static_cast<char>('c' + below(20)));
            text += below(5) == 0 ? specials[below(specials.size())] : ' ';
          }
          break;
      }
      // Seven in ten lines end in CR, and one in ten each in CR LF or a soft CR. For 9 nothing is
      // added, so the next piece continues the same stored line.
      const std::size_t end = below(10);
      if (end < 7) {
        text += '\r';
      } else if (end == 7) {
        text += "\r\n";
      } else if (end == 8) {
        text += '\x8D';
      }
    }
    // A third of the texts may end in 0 to 149 blanks, which lie on either side of the
    // 120-character limit that decides whether fill is still recognized.
    if (below(3) == 0) text += std::string(below(150), ' ');
    // The number of the text goes into the failure message; with the fixed seed and the same
    // standard library it leads to the same text again.
    expectSamePaths(text, "random text " + std::to_string(n));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace qtoss
