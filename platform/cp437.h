// Code page 437, the character set of every text the system keeps, turned
// into Unicode only where it meets a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qtoss {

// The glyph a DOS screen shows for the byte: 0x01-0x1F and 0x7F as their
// graphic characters, 0x00 as a blank.
char32_t cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is c; false when code page 437 has no such glyph.
bool unicodeToCp437(char32_t c, std::uint8_t& byte);

void appendUtf8(std::string& out, char32_t c);
std::string cp437ToUtf8(std::string_view text);

}  // namespace qtoss
