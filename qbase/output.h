// Text conversions at qbase's edges: code page 437 in the bases, UTF-8 on
// the terminal and in JSON.
#pragma once

#include <string>
#include <string_view>

namespace qtoss::qbase {

// For the terminal: bytes above 127 as their glyphs, other control bytes
// than TAB as ^X.
std::string display(std::string_view cp437);
// A JSON string literal, quotes included.
std::string jsonString(std::string_view cp437);
// UTF-8 from the command line or standard input as code page 437; what has
// no glyph there (or is not UTF-8) becomes '?', plain ASCII passes as is.
std::string fromUtf8(std::string_view utf8);

}  // namespace qtoss::qbase
