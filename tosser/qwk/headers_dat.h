// HEADERS.DAT: the long header fields some hubs put beside MESSAGES.DAT.
//
// An INI text: one section per message, named by the hexadecimal byte offset
// of the message's header block in MESSAGES.DAT ("[80]" is block 2,
// "[1a00]" block 53), then "Key = value" lines (a colon instead of the
// equals sign is read alike; keys in any case; blanks and tabs around both
// parts are dropped). The keys read here:
//   To, Sender, Subject  the fields whole, where the header holds 25 characters
//   Message-ID           the message's id ("<...>")
//   In-Reply-To          the id of the message it answers
//   Utf8                 "true": fields and text are UTF-8, lines end with LF
// Every other key, a line that is neither a section nor "key = value", a
// ';' or '#' comment, and a section whose offset cannot be a header block of
// this MESSAGES.DAT (not a multiple of 128, below 128, past the file's end)
// are passed over.
//
// Memory stays bounded by the packet: a section is kept only for an offset
// inside MESSAGES.DAT, only for the keys above, each value cut to
// maxHeadersValue; a line longer than maxHeadersLine is passed over without
// being held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qtoss::qwk {

inline constexpr std::string_view headersFileName = "HEADERS.DAT";
inline constexpr std::size_t maxHeadersValue = 255;
inline constexpr std::size_t maxHeadersLine = 8192;

// What HEADERS.DAT says of one message; empty texts were not given.
struct ExtraHeader {
  std::string to;
  std::string sender;
  std::string subject;
  std::string messageId;
  std::string inReplyTo;
  bool utf8 = false;

  bool operator==(const ExtraHeader&) const = default;
};

// The largest HEADERS.DAT a MESSAGES.DAT of messagesSize bytes may come
// with: 16 bytes for each of its bytes, and never less than 1 MB. A larger
// one is no header list of this packet.
std::uint64_t headersDatLimit(std::uint64_t messagesSize);

class HeadersDat {
 public:
  // messagesSize: the size of the MESSAGES.DAT the offsets point into.
  explicit HeadersDat(std::uint64_t messagesSize = 0) : messagesSize_(messagesSize) {}

  // Starts over for a MESSAGES.DAT of messagesSize bytes.
  void reset(std::uint64_t messagesSize);
  // The file's bytes, in pieces of any size, in order.
  void feed(std::string_view bytes);
  // The end of the file: a last line without a line end is read.
  void finish();

  // The section of the header block at byte offset; null when there is none.
  const ExtraHeader* find(std::uint64_t offset) const;
  std::size_t size() const { return sections_.size(); }

 private:
  void line(std::string_view text);
  void section(std::string_view name);
  ExtraHeader* current();

  std::uint64_t messagesSize_ = 0;
  std::unordered_map<std::uint64_t, ExtraHeader> sections_;
  std::string partial_;       // a line not ended yet
  bool overlong_ = false;     // the line being read is past maxHeadersLine
  bool inSection_ = false;    // the lines read belong to a usable section
  std::uint64_t offset_ = 0;  // that section's offset
};

}  // namespace qtoss::qwk
