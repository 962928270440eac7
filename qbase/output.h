// Text conversions at qbase's edges: code page 437 in the bases, UTF-8 on
// the terminal and in JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qtoss::qbase {

// Whether display() lets TAB through: in message text it is spacing, in a
// one-line field it would break the columns.
enum class Tabs : std::uint8_t { Escape, Keep };

// For the terminal: bytes above 127 as their glyphs; control bytes (below
// 0x20, and 0x7F) as \xHH, so that no escape sequence from a packet reaches
// the terminal. Backslashes pass as they are.
std::string display(std::string_view cp437, Tabs tabs = Tabs::Escape);
// The columns display(cp437) takes on the terminal.
std::size_t displayWidth(std::string_view cp437);
// A JSON string literal, quotes included.
std::string jsonString(std::string_view cp437);
// UTF-8 from the command line or standard input as code page 437; what has
// no glyph there (or is not UTF-8) becomes '?', plain ASCII passes as is.
std::string fromUtf8(std::string_view utf8);

}  // namespace qtoss::qbase
