/*
 * Trims, pads, splits and converts short byte texts, and moves them in and out of fixed-size
 * fields. The functions hold no state and return new strings, apart from addBackslash, parseInt
 * and textToFixed, which write to their arguments. trimChar combines the two strip functions, and
 * parseInt uses it before reading digits. textToInt is parseInt with the success flag dropped.
 */
#include "msgbase/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace qtoss {
namespace {

bool isFieldSeparator(char c) { return c == ';' || c == '\t' || c == ' '; }

}  // namespace

void addBackslash(std::string& s) {
  if (!s.empty() && s.back() != '\\') s.push_back('\\');
}

std::string withBackslash(std::string_view s) {
  std::string out(s);
  addBackslash(out);
  return out;
}

// value is 0 after every failure, so a caller cannot pick up an older number.
bool parseInt(std::string_view s, std::int32_t& value) {
  value = 0;
  const std::string t = trimChar(s, ' ');
  std::string_view rest = t;
  // One optional sign, then decimal digits only.
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // from_chars accepts a minus sign itself, so without this test "+-1" would pass as a number.
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return false;
  // Read in 64 bits without the sign, so that 2147483648 can still become the valid -2147483648
  // before the range test.
  std::int64_t v = 0;
  const char* last = rest.data() + rest.size();
  const auto [end, ec] = std::from_chars(rest.data(), last, v);
  // Digits must reach the end of the text: "12a" stops at 'a' and fails.
  if (ec != std::errc() || end != last) return false;
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

std::int32_t textToInt(std::string_view s) {
  std::int32_t v = 0;
  return parseInt(s, v) ? v : 0;
}

std::string intToText(std::int32_t v) { return std::to_string(v); }

std::string padLeft(std::string_view s, char fill, std::size_t width) {
  // Text that is too long loses its end, not its start, just as in padRight.
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(width - s.size(), fill) + std::string(s);
}

std::string padRight(std::string_view s, char fill, std::size_t width) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, fill);
  return out;
}

std::string stripLeading(std::string_view s, char c) {
  const std::size_t first = s.find_first_not_of(c);
  return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string stripTrailing(std::string_view s, char c) {
  const std::size_t last = s.find_last_not_of(c);
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

std::string trimChar(std::string_view s, char c) { return stripTrailing(stripLeading(s, c), c); }

// For "abc;def ghi" and n = 2, the second field starts at index 4 and index 3 is ";", so the
// result is ";def". Fields count from 1, so n = 0 matches none and ends in an empty string.
std::string wordField(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t field = 1;; ++field) {
    while (i < s.size() && isFieldSeparator(s[i])) ++i;
    if (i >= s.size()) return std::string();
    const std::size_t start = i;
    while (i < s.size() && !isFieldSeparator(s[i])) ++i;
    if (field == n) {
      std::string out;
      if (start > 0 && s[start - 1] == ';') out.push_back(';');
      out.append(s.substr(start, i - start));
      return out;
    }
  }
}

std::string fixedToText(std::span<const std::uint8_t> bytes) {
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::string(bytes.begin(), nul);
}

void textToFixed(std::string_view s, std::span<std::uint8_t> bytes) {
  // Without this, bytes.size() - 1 would wrap for an empty field and the NUL would be written
  // outside it.
  if (bytes.empty()) return;
  const std::size_t n = std::min(s.size(), bytes.size() - 1);
  std::copy_n(s.begin(), n, bytes.begin());
  bytes[n] = 0;
}

std::size_t lastCharPos(char c, std::string_view s) {
  const std::size_t at = s.rfind(c);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace qtoss
