// Text helpers. Texts are CP437 bytes; the case helpers (upperText and the
// others) live in platform/ascii_text.h, which this header brings in.
// Positions are counted from 1 where the result is a position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/ascii_text.h"

namespace qtoss {

// Appends "\" unless s is empty or already ends with one.
void addBackslash(std::string& s);
std::string withBackslash(std::string_view s);

// Decimal with surrounding blanks trimmed; 0 when it is not a number.
std::int32_t textToInt(std::string_view s);
// Like textToInt, telling whether the text was a number.
bool parseInt(std::string_view s, std::int32_t& value);
std::string intToText(std::int32_t v);

std::string padLeft(std::string_view s, char fill, std::size_t width);
std::string padRight(std::string_view s, char fill, std::size_t width);
std::string stripLeading(std::string_view s, char c);
std::string stripTrailing(std::string_view s, char c);
std::string trimChar(std::string_view s, char c);

// The n-th field (from 1) separated by runs of ";", TAB and blank; a field
// right after a ";" keeps that ";" in front.
std::string wordField(std::string_view s, std::size_t n);

// Bytes as text, cut before the first NUL.
std::string fixedToText(std::span<const std::uint8_t> bytes);
// s as a NUL-terminated field of bytes.size() bytes: shorter text is written
// with one NUL (later bytes untouched); longer text keeps size - 1 characters.
void textToFixed(std::string_view s, std::span<std::uint8_t> bytes);

// Position (from 1) of the last c in s; 0 if none.
std::size_t lastCharPos(char c, std::string_view s);

}  // namespace qtoss
