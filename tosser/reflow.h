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

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
  // The same, into chunk (its text's storage is used again).
  void next(TextChunk& chunk);
  // When the text read next is a whole stored line, ended by a CR, with no
  // byte in it that lines leave out: true, with line its text (valid until
  // the next call), and the CR consumed. Otherwise false, and nothing read
  // is consumed but the LF and NUL bytes that open the line, which no chunk
  // would hold. Called only where a chunk would begin a stored line.
  bool wholeLine(std::string_view& line);

 private:
  bool fill();
  // Where in run_ the first byte at or after at_ is that lines leave out;
  // run_.size() when there is none.
  std::size_t nextDropped();

  MsgBase& base_;
  std::string run_;
  std::size_t at_ = 0;
  // The next NUL, LF and 0x8D in run_ (run_.size(): none), as found when
  // droppedFound_; each is looked for again once at_ has passed it.
  std::array<std::size_t, 3> dropped_{};
  bool droppedFound_ = false;
};

// isTear: the line begins with "---" (and is at least 3 long), "***" or
// "-!-", or is exactly "___".
bool isTearLine(std::string_view line);

// A line sink taken by reference for the length of one call, without the
// allocation and copy of a std::function: the callable must outlive the
// call it is passed to (a lambda written in the call's arguments does).
class LineSinkRef {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, LineSinkRef> &&
             std::is_invocable_v<F&, std::string_view>)
  // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): the constraint excludes copies
  LineSinkRef(F&& f) noexcept
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, std::string_view line) {
          (*static_cast<std::remove_reference_t<F>*>(object))(line);
        }) {}

  void operator()(std::string_view line) const { call_(object_, line); }

 private:
  void* object_;
  void (*call_)(void*, std::string_view);
};

// The re-flow's state between the pieces of a text, with the sink given to
// each call. TextReflow wraps it with a sink of its own.
class ReflowState {
 public:
  // isLocal: the message was entered here, so its own origin line goes.
  explicit ReflowState(bool isLocal) : isLocal_(isLocal) {}

  // Feeds one chunk (soft carriage returns, LF and NUL in text are left out).
  void feed(std::string_view text, ChunkEnd end, LineSinkRef sink);
  // A whole stored line, ended by a CR, with no byte that lines leave out;
  // only at the start of a stored line (atLineStart). The same as feeding
  // its chunks.
  void feedLine(std::string_view line, LineSinkRef sink);
  // Ends the text: a line still held is written.
  void finish(LineSinkRef sink);
  bool atLineStart() const { return atLineStart_; }
  bool tearSeen() const { return tearSeen_; }

 private:
  std::size_t emitReady(std::string_view held, bool lineComplete, LineSinkRef sink);
  void emit(std::string_view piece, LineSinkRef sink);
  void endStoredLine();

  bool isLocal_;
  std::string held_;           // text of the stored line not yet written
  bool atLineStart_ = true;    // the next chunk begins a stored line
  bool firstPiece_ = true;     // the next piece written is a stored line's start
  bool dropLine_ = false;      // the stored line being read is dropped
  bool tearSeen_ = false;
};

template <class Sink>
class TextReflow {
 public:
  // isLocal: the message was entered here, so its own origin line goes.
  TextReflow(bool isLocal, Sink sink) : state_(isLocal), sink_(std::move(sink)) {}

  // Feeds one chunk; lines are handed to the sink as soon as they are known.
  void feed(const TextChunk& chunk) { state_.feed(chunk.text, chunk.end, sink_); }
  // Ends the text: a line still held is written.
  void finish() { state_.finish(sink_); }
  // A tear line has been written.
  bool tearSeen() const { return state_.tearSeen(); }

 private:
  ReflowState state_;
  Sink sink_;
};

// Reads the whole text of base (startText already called) as a TextReflow
// fed by a ChunkReader would, whole stored lines handed through without
// being cut into chunks, and hands each resulting line to sink (which must
// not keep the view). Returns tearSeen.
bool reflowText(MsgBase& base, bool isLocal, LineSinkRef sink);

}  // namespace qtoss
