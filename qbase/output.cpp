/*
 * Converts between code page 437 and UTF-8 for terminal fields, JSON strings and typed input.
 * display and displayWidth share isControl and escapeWidth, so the width fits text shown with tabs
 * escaped. Bytes go through uint8_t before a range test, because a signed char above 127 would
 * compare as negative.
 */
#include "qbase/output.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"

namespace qtoss::qbase {

namespace {

constexpr std::size_t escapeWidth = 4;  // \xHH

bool isControl(std::uint8_t b) { return b < 0x20 || b == 0x7F; }

}  // namespace

std::string display(std::string_view cp437, Tabs tabs) {
  std::string out;
  for (char ch : cp437) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= 0x80) {
      appendUtf8(out, cp437ToUnicode(b));
    } else if (isControl(b) && !(ch == '\t' && tabs == Tabs::Keep)) {
      char esc[escapeWidth + 1];
      std::snprintf(esc, sizeof esc, "\\x%02X", b);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out;
}

std::size_t displayWidth(std::string_view cp437) {
  std::size_t width = 0;
  // A byte above 127 counts as one column, though its UTF-8 form has several bytes.
  for (char ch : cp437) width += isControl(static_cast<std::uint8_t>(ch)) ? escapeWidth : 1;
  return width;
}

std::string jsonString(std::string_view cp437) {
  std::string out = "\"";
  for (char ch : cp437) {
    const auto b = static_cast<std::uint8_t>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b >= 0x80) {
          appendUtf8(out, cp437ToUnicode(b));
        } else if (b < 0x20 || b == 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", b);
          out += esc;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string fromUtf8(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<std::uint8_t>(utf8[i]);
    if (b < 0x80) {
      out += utf8[i++];
      continue;
    }
    const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t c = len == 4 ? (b & 0x07) : len == 3 ? (b & 0x0F) : (b & 0x1F);
    bool valid = len > 1 && i + len <= utf8.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto cont = static_cast<std::uint8_t>(utf8[i + k]);
      valid = (cont & 0xC0) == 0x80;
      c = (c << 6) | (cont & 0x3F);
    }
    std::uint8_t mapped = 0;
    // C3 A9 gives c = 0xE9 (é) and the byte 0x82. The test on mapped keeps a multi-byte sequence
    // from bringing in an ASCII or control byte.
    if (valid && unicodeToCp437(c, mapped) && mapped >= 0x80) {
      out += static_cast<char>(mapped);
    } else {
      out += '?';
    }
    // A valid sequence without a glyph gives one '?' and is skipped whole. A broken one moves on
    // by a single byte, so E2 82 at the end gives two.
    i += valid ? len : 1;
  }
  return out;
}

}  // namespace qtoss::qbase
