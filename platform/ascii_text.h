// The byte-text helpers every floor shares. Texts are CP437 bytes; case
// changes touch a-z / A-Z only, never the locale, and bytes above 127 are
// left as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtoss {

constexpr char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string upperText(std::string_view s);
std::string lowerText(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view s, std::string_view prefix);

// The first n characters of s (all of it when it is shorter).
std::string cutText(std::string_view s, std::size_t n);

}  // namespace qtoss
