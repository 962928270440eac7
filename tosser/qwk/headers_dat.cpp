/*
 * Collects the long header fields from HEADERS.DAT, keyed by the offset of each message's header.
 * feed cuts the bytes into lines, with partial_ carrying an unfinished one to the next call, and
 * line passes section names to section and stores known keys in the entry current gives. The order
 * is reset or a new object, feed as often as needed, finish, then find; without finish, a last
 * line with no line end is missing.
 */
#include "tosser/qwk/headers_dat.h"

#include <algorithm>

#include "platform/ascii_text.h"
#include "tosser/qwk/qwk_records.h"

namespace qtoss::qwk {

namespace {

constexpr std::uint64_t minimumLimit = std::uint64_t{1} << 20;
constexpr std::uint64_t bytesPerMessageByte = 16;
constexpr std::size_t maxHexDigits = 16;

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view space = " \t\r";
  const std::size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(space);
  return s.substr(first, last - first + 1);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char u = upperChar(c);
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

bool isTrue(std::string_view v) {
  return equalsNoCase(v, "true") || equalsNoCase(v, "yes") || v == "1";
}

}  // namespace

std::uint64_t headersDatLimit(std::uint64_t messagesSize) {
  // The two limits meet at 65,536 bytes of messages: 64,000 * 16 is 1,024,000 and still gets the
  // minimum of 1,048,576.
  return std::max(minimumLimit, messagesSize * bytesPerMessageByte);
}

void HeadersDat::reset(std::uint64_t messagesSize) {
  messagesSize_ = messagesSize;
  sections_.clear();
  partial_.clear();
  overlong_ = false;
  inSection_ = false;
  offset_ = 0;
}

void HeadersDat::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!overlong_) {
      // Tested before the piece is stored, so partial_ never outgrows the limit. Once overlong_ is
      // set, the rest of the line is skipped up to its line end.
      if (partial_.size() + piece.size() > maxHeadersLine) {
        overlong_ = true;
        partial_.clear();
      } else if (end != std::string_view::npos && partial_.empty()) {
        line(piece);  // the usual case: a whole line in this piece
      } else {
        partial_.append(piece);
        if (end != std::string_view::npos) line(partial_);
      }
    }
    if (end == std::string_view::npos) return;
    partial_.clear();
    overlong_ = false;
    bytes.remove_prefix(end + 1);
  }
}

void HeadersDat::finish() {
  // partial_ is empty when the file ended with a line end, so nothing is read twice.
  if (!overlong_ && !partial_.empty()) line(partial_);
  partial_.clear();
  overlong_ = false;
}

const ExtraHeader* HeadersDat::find(std::uint64_t offset) const {
  const auto it = sections_.find(offset);
  return it == sections_.end() ? nullptr : &it->second;
}

void HeadersDat::section(std::string_view name) {
  // Cleared first, so that each early return below leaves the keys that follow without a section,
  // instead of adding them to the one before.
  inSection_ = false;
  // Sixteen hexadecimal digits just fill 64 bits, so the sum below cannot overflow. "1a00" gives
  // 6656, which is 52 * 128 and so the start of block 53.
  if (name.empty() || name.size() > maxHexDigits) return;
  std::uint64_t offset = 0;
  for (char c : name) {
    const int d = hexDigit(c);
    if (d < 0) return;
    offset = offset * 16 + static_cast<std::uint64_t>(d);
  }
  // Block 1 is the packet header; every message header starts a block.
  if (offset < blockSize || offset % blockSize != 0 || offset >= messagesSize_) return;
  inSection_ = true;
  offset_ = offset;
}

// Makes the entry on first use. As it is called only for a known key, a section without one takes
// no memory; a section named twice goes on filling the same entry.
ExtraHeader* HeadersDat::current() { return &sections_[offset_]; }

void HeadersDat::line(std::string_view text) {
  text = trimmed(text);
  if (text.empty() || text.front() == ';' || text.front() == '#') return;
  if (text.front() == '[') {
    // Also catches a lone "[", so the text has at least two characters when both brackets are
    // taken off.
    if (text.back() != ']') {
      inSection_ = false;  // not a section name: what follows belongs to none
      return;
    }
    section(trimmed(text.substr(1, text.size() - 2)));
    return;
  }
  if (!inSection_) return;
  // The first of the two signs splits the line, so "Subject: a = b" keeps "a = b" as its value.
  const std::size_t sep = text.find_first_of("=:");
  if (sep == std::string_view::npos) return;
  const std::string_view key = trimmed(text.substr(0, sep));
  const std::string_view value = trimmed(text.substr(sep + 1));
  const std::string kept = cutText(value, maxHeadersValue);
  if (equalsNoCase(key, "To")) {
    current()->to = kept;
  } else if (equalsNoCase(key, "Sender")) {
    current()->sender = kept;
  } else if (equalsNoCase(key, "Subject")) {
    current()->subject = kept;
  } else if (equalsNoCase(key, "Message-ID")) {
    current()->messageId = kept;
  } else if (equalsNoCase(key, "In-Reply-To")) {
    current()->inReplyTo = kept;
  } else if (equalsNoCase(key, "Utf8")) {
    current()->utf8 = isTrue(value);
  }
}

}  // namespace qtoss::qwk
