// Re-flowing a stored message text for QWK readers on its way into a reply
// packet.
//
// The base's text is read in chunks (readChunk): a chunk ends at a CR, at a
// blank once it holds more than chunkSoftLimit characters, when it is full
// (chunkMax characters of an unbroken run), or at the end of the text. The
// chunks of one stored line are joined again and the line is wrapped:
//
//   - a line longer than wrapLength is cut at its last blank at or below
//     column wrapColumn (1-based), the blank itself dropped, and the rest
//     goes on as the next line; with no blank there, it is cut at the first
//     blank after it; a run with no blank at all stays one long line;
//   - a stored line starting with 0x01 (a control line) is dropped whole, and
//     so is a local message's own " * Origin" line, which the exporter
//     replaces with the configured one;
//   - the first tear line ("---...", "___", "***...", "-!-...") is written as
//     "---", later ones are dropped; the test looks at stored lines only, not
//     at the rest of a wrapped line;
//   - empty lines after the tear line are dropped;
//   - soft carriage returns (0x8D), LF and NUL bytes are removed.
//
// Nothing else is dropped: an unterminated last line is written too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"

namespace qtoss {

inline constexpr std::size_t chunkSoftLimit = 120;
inline constexpr std::size_t chunkMax = 255;
inline constexpr std::size_t wrapLength = 78;
inline constexpr std::size_t wrapColumn = 77;

enum class ChunkEnd : std::uint8_t {
  LineEnd,    // a CR ended it (not part of the text)
  SoftBreak,  // it ended at a blank, kept at its end, after chunkSoftLimit characters
  Full,       // chunkMax characters without a break; the run goes on in the next chunk
  TextEnd,    // the text ended without a CR (text may be empty)
};

struct TextChunk {
  std::string text;
  ChunkEnd end = ChunkEnd::TextEnd;
};

// The next chunk of the text of base, which startText has been called on.
// LF and NUL bytes are left out.
TextChunk readChunk(MsgBase& base);

// The chunks of the text of base, as readChunk gives them, read from the
// base in runs (MsgBase::readText) instead of a character at a time, so
// the base's text position runs ahead of the chunks handed out.
class ChunkReader {
 public:
  explicit ChunkReader(MsgBase& base) : base_(base) {}
  TextChunk next();

 private:
  bool fill();

  MsgBase& base_;
  std::string run_;
  std::size_t at_ = 0;
};

// isTear: the line begins with "---" (and is at least 3 long), "***" or
// "-!-", or is exactly "___".
bool isTearLine(std::string_view line);

class TextReflow {
 public:
  using LineSink = std::function<void(std::string_view)>;

  // isLocal: the message was entered here, so its own origin line goes.
  TextReflow(bool isLocal, LineSink sink) : isLocal_(isLocal), sink_(std::move(sink)) {}

  // Feeds one chunk; lines are handed to the sink as soon as they are known.
  void feed(const TextChunk& chunk);
  // Ends the text: a line still held is written.
  void finish();
  // A tear line has been written.
  bool tearSeen() const { return tearSeen_; }

 private:
  void emitReady(bool lineComplete);
  void emit(std::string_view piece);
  void endStoredLine();

  bool isLocal_;
  LineSink sink_;
  std::string held_;           // text of the stored line not yet written
  bool atLineStart_ = true;    // the next chunk begins a stored line
  bool firstPiece_ = true;     // the next piece written is a stored line's start
  bool dropLine_ = false;      // the stored line being read is dropped
  bool tearSeen_ = false;
};

// Reads the whole text of base (startText already called) through a
// TextReflow and hands each resulting line to sink. Returns tearSeen.
bool reflowText(MsgBase& base, bool isLocal, const TextReflow::LineSink& sink);

}  // namespace qtoss
