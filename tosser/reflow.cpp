#include "tosser/reflow.h"

#include <algorithm>

namespace qtoss {

namespace {

constexpr std::string_view originStart = " * Origin";

bool onlyBlanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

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
  return base_.readText(run_, 4096) > 0;
}

TextChunk ChunkReader::next() {
  TextChunk chunk;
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
      return chunk;
    }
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

bool isTearLine(std::string_view line) {
  return line.starts_with("---") || line == "___" || line.starts_with("***") ||
         line.starts_with("-!-");
}

void TextReflow::feed(const TextChunk& chunk) {
  std::string text = chunk.text;
  std::erase_if(text, [](char c) { return isDroppedFromLines(c); });
  const bool complete = chunk.end == ChunkEnd::LineEnd || chunk.end == ChunkEnd::TextEnd;

  if (atLineStart_) {
    // The blank fill some writers leave after the last CR is no line.
    if (chunk.end == ChunkEnd::TextEnd && onlyBlanks(text)) return;
    atLineStart_ = false;
    firstPiece_ = true;
    dropLine_ = (!text.empty() && text.front() == ctrlA) ||
                (isLocal_ && text.size() > originStart.size() - 1 && text.starts_with(originStart));
  }
  if (!dropLine_) {
    held_ += text;
    emitReady(complete);
  }
  if (complete) endStoredLine();
}

void TextReflow::finish() {
  if (!atLineStart_ && !dropLine_) emitReady(true);
  endStoredLine();
}

// Writes every piece of the held text whose end is already known. A piece
// ends at the last blank at or below wrapColumn, else at the first blank
// after it; an unbroken run waits for the rest of its stored line.
void TextReflow::emitReady(bool lineComplete) {
  for (;;) {
    if (held_.size() > wrapLength) {
      std::size_t cut = held_.rfind(' ', wrapColumn - 1);
      if (cut == std::string::npos) cut = held_.find(' ', wrapColumn);
      if (cut != std::string::npos) {
        emit(std::string_view(held_).substr(0, cut));
        held_.erase(0, cut + 1);
        continue;
      }
      if (!lineComplete) return;
    } else if (!lineComplete) {
      return;
    }
    // The rest of a complete line; after a wrap an empty rest is no line.
    if (!held_.empty() || firstPiece_) emit(held_);
    held_.clear();
    return;
  }
}

void TextReflow::emit(std::string_view piece) {
  std::string line(piece);
  bool skip = line.empty() && tearSeen_;
  if (firstPiece_ && isTearLine(line)) {
    line = "---";
    if (tearSeen_) skip = true;
    tearSeen_ = true;
  }
  firstPiece_ = false;
  if (!skip) sink_(line);
}

void TextReflow::endStoredLine() {
  held_.clear();
  atLineStart_ = true;
  firstPiece_ = true;
  dropLine_ = false;
}

bool reflowText(MsgBase& base, bool isLocal, const TextReflow::LineSink& sink) {
  TextReflow reflow(isLocal, sink);
  ChunkReader chunks(base);
  for (;;) {
    const TextChunk chunk = chunks.next();
    reflow.feed(chunk);
    if (chunk.end == ChunkEnd::TextEnd) break;
  }
  reflow.finish();
  return reflow.tearSeen();
}

}  // namespace qtoss
