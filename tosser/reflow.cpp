#include "tosser/reflow.h"

#include <algorithm>
#include <array>

namespace qtoss {

namespace {

constexpr std::string_view originStart = " * Origin";

bool onlyBlanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// Characters the base is read in at a time.
constexpr std::size_t readRun = 4096;

// The bytes that lines leave out, in the order of ChunkReader::dropped_.
constexpr std::array<char, 3> droppedBytes = {'\0', '\n', softLineEnd};

}  // namespace

TextChunk readChunk(MsgBase& base) {
  TextChunk chunk;
  while (!base.endOfText()) {
    const char c = base.readChar();
    if (c == lineEnd) {
      chunk.end = ChunkEnd::LineEnd;
      return chunk;
    }
    // A soft line end stays in the chunk, counted, and goes when the chunk is fed.
    if (c != softLineEnd && isDroppedFromLines(c)) continue;
    chunk.text.push_back(c);
    if (c == ' ' && chunk.text.size() > chunkSoftLimit) {
      chunk.end = ChunkEnd::SoftBreak;
      return chunk;
    }
    if (chunk.text.size() == chunkMax) {
      chunk.end = ChunkEnd::Full;
      return chunk;
    }
  }
  chunk.end = ChunkEnd::TextEnd;
  return chunk;
}

bool ChunkReader::fill() {
  run_.clear();
  at_ = 0;
  droppedFound_ = false;
  return base_.readText(run_, readRun) > 0;
}

TextChunk ChunkReader::next() {
  TextChunk chunk;
  next(chunk);
  return chunk;
}

void ChunkReader::next(TextChunk& chunk) {
  chunk.text.clear();
  while (at_ < run_.size() || fill()) {
    // Up to chunkSoftLimit characters no break is due: the plain ones up to
    // the next CR or dropped byte go in at once.
    if (chunk.text.size() < chunkSoftLimit) {
      const std::size_t end = std::min(run_.size(), at_ + (chunkSoftLimit - chunk.text.size()));
      std::size_t plain = at_;
      while (plain < end && run_[plain] != lineEnd &&
             (run_[plain] == softLineEnd || !isDroppedFromLines(run_[plain]))) {
        ++plain;
      }
      chunk.text.append(run_, at_, plain - at_);
      at_ = plain;
      if (at_ == run_.size()) continue;
    }
    const char c = run_[at_++];
    if (c == lineEnd) {
      chunk.end = ChunkEnd::LineEnd;
      return;
    }
    if (c != softLineEnd && isDroppedFromLines(c)) continue;
    chunk.text.push_back(c);
    if (c == ' ' && chunk.text.size() > chunkSoftLimit) {
      chunk.end = ChunkEnd::SoftBreak;
      return;
    }
    if (chunk.text.size() == chunkMax) {
      chunk.end = ChunkEnd::Full;
      return;
    }
  }
  chunk.end = ChunkEnd::TextEnd;
}

bool ChunkReader::wholeLine(std::string_view& line) {
  // LF and NUL count for nothing in a chunk: those that open the line go.
  for (;;) {
    while (at_ < run_.size() && (run_[at_] == '\n' || run_[at_] == '\0')) ++at_;
    if (at_ < run_.size()) break;
    if (!fill()) return false;
  }
  std::size_t scanned = at_;
  for (;;) {
    if (const std::size_t end = run_.find(lineEnd, scanned); end != std::string::npos) {
      if (nextDropped() < end) return false;
      line = std::string_view(run_).substr(at_, end - at_);
      at_ = end + 1;
      return true;
    }
    // The line goes on past the run: when it is short, the rest of the run
    // moves to the front and the next run is read behind it.
    if (run_.size() - at_ > readRun) return false;
    run_.erase(0, at_);
    at_ = 0;
    scanned = run_.size();
    droppedFound_ = false;
    if (base_.readText(run_, readRun) == 0) return false;
  }
}

std::size_t ChunkReader::nextDropped() {
  std::size_t first = run_.size();
  for (std::size_t k = 0; k < droppedBytes.size(); ++k) {
    std::size_t& at = dropped_[k];
    // Looked for again only once the reading has passed the one found.
    if (!droppedFound_ || at < at_) {
      at = std::min(run_.find(droppedBytes[k], at_), run_.size());
    }
    first = std::min(first, at);
  }
  droppedFound_ = true;
  return first;
}

bool isTearLine(std::string_view line) {
  return line.starts_with("---") || line == "___" || line.starts_with("***") ||
         line.starts_with("-!-");
}

void ReflowState::feed(std::string_view text, ChunkEnd end, LineSinkRef sink) {
  const bool complete = end == ChunkEnd::LineEnd || end == ChunkEnd::TextEnd;
  const bool wasAtStart = atLineStart_;
  const std::size_t before = held_.size();
  if (!dropLine_) {
    for (const char c : text) {
      if (!isDroppedFromLines(c)) held_.push_back(c);
    }
  }
  if (wasAtStart) {
    // The blank fill some writers leave after the last CR is no line.
    const std::string_view added = std::string_view(held_).substr(before);
    if (end == ChunkEnd::TextEnd && onlyBlanks(added)) {
      held_.resize(before);
      return;
    }
    atLineStart_ = false;
    firstPiece_ = true;
    dropLine_ = (!added.empty() && added.front() == ctrlA) ||
                (isLocal_ && added.starts_with(originStart));
    if (dropLine_) held_.clear();
  }
  if (!dropLine_) held_.erase(0, emitReady(held_, complete, sink));
  if (complete) endStoredLine();
}

void ReflowState::feedLine(std::string_view line, LineSinkRef sink) {
  // Its first chunk is the whole line or holds more than chunkSoftLimit
  // characters, so it shows what feed would test on it.
  if ((!line.empty() && line.front() == ctrlA) || (isLocal_ && line.starts_with(originStart))) {
    return;
  }
  firstPiece_ = true;
  emitReady(line, true, sink);
  firstPiece_ = true;
}

void ReflowState::finish(LineSinkRef sink) {
  if (!atLineStart_ && !dropLine_) emitReady(held_, true, sink);
  endStoredLine();
}

// Writes every piece of held whose end is already known and returns how
// many of its characters are done with. A piece ends at the last blank at
// or below wrapColumn, else at the first blank after it; an unbroken run
// waits for the rest of its stored line.
std::size_t ReflowState::emitReady(std::string_view held, bool lineComplete, LineSinkRef sink) {
  std::size_t done = 0;
  while (held.size() > wrapLength) {
    std::size_t cut = held.rfind(' ', wrapColumn - 1);
    if (cut == std::string_view::npos) cut = held.find(' ', wrapColumn);
    if (cut == std::string_view::npos) break;
    emit(held.substr(0, cut), sink);
    held.remove_prefix(cut + 1);
    done += cut + 1;
  }
  if (!lineComplete) return done;
  // The rest of a complete line; after a wrap an empty rest is no line.
  if (!held.empty() || firstPiece_) emit(held, sink);
  return done + held.size();
}

void ReflowState::emit(std::string_view piece, LineSinkRef sink) {
  bool skip = piece.empty() && tearSeen_;
  if (firstPiece_ && isTearLine(piece)) {
    piece = "---";
    if (tearSeen_) skip = true;
    tearSeen_ = true;
  }
  firstPiece_ = false;
  if (!skip) sink(piece);
}

void ReflowState::endStoredLine() {
  held_.clear();
  atLineStart_ = true;
  firstPiece_ = true;
  dropLine_ = false;
}

bool reflowText(MsgBase& base, bool isLocal, LineSinkRef sink) {
  ReflowState reflow(isLocal);
  ChunkReader chunks(base);
  TextChunk chunk;
  for (;;) {
    std::string_view line;
    if (reflow.atLineStart() && chunks.wholeLine(line)) {
      reflow.feedLine(line, sink);
      continue;
    }
    chunks.next(chunk);
    reflow.feed(chunk.text, chunk.end, sink);
    if (chunk.end == ChunkEnd::TextEnd) break;
  }
  reflow.finish(sink);
  return reflow.tearSeen();
}

}  // namespace qtoss
