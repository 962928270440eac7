/*
 * Checks the text helpers mostly through tables of inputs and expected results, with SCOPED_TRACE
 * naming the failing row. The cases concentrate on limits: empty text, exact and excess widths,
 * the ends of the 32-bit range and runs of mixed separators. The case helpers from the platform
 * header are tested here too, including bytes above the ASCII range.
 */
#include "msgbase/text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qtoss {
namespace {

TEST(TextTest, CaseChangesTouchOnlyAsciiLetters) {
  // CP437 letters such as 0x84 (a umlaut) and 0x8E (A umlaut) stay as they are.
  EXPECT_EQ(upperText("abz\x84{`@[AZ"), "ABZ\x84{`@[AZ");
  // The characters @ and [ stand directly beside A and Z, and ` and { beside a and z, so a range
  // that is off by one would change them.
  EXPECT_EQ(lowerText("ABZ\x8E[@{az"), "abz\x8E[@{az");
  EXPECT_EQ(lowerChar('Q'), 'q');
  EXPECT_EQ(lowerChar('\x8E'), '\x8E');
  EXPECT_TRUE(equalsNoCase("General", "GENERAL"));
  EXPECT_FALSE(equalsNoCase("General", "GENERALS"));
  // These two bytes are the same CP437 letter in two cases, yet they must compare as different.
  EXPECT_FALSE(equalsNoCase("\x84", "\x8E"));
}

TEST(TextTest, Backslash) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"C:", "C:\\"}, {"C:\\MSGS", "C:\\MSGS\\"}, {"C:\\MSGS\\", "C:\\MSGS\\"}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    // Both forms run on the same input, one returning a copy and the other changing the string in
    // place.
    EXPECT_EQ(withBackslash(in), out);
    std::string s = in;
    addBackslash(s);
    EXPECT_EQ(s, out);
  }
}

TEST(TextTest, Numbers) {
  struct Case {
    std::string text;
    bool ok;
    std::int32_t value;
  };
  // Only blanks are trimmed, so a leading TAB makes the text invalid. 2147483648 is one above the
  // largest value, while -2147483648 is just allowed.
  const Case cases[] = {
      {"42", true, 42},          {"  42  ", true, 42},
      {"-7", true, -7},          {"+7", true, 7},
      {"0", true, 0},            {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},  {"", false, 0},
      {"   ", false, 0},         {"12a", false, 0},
      {"1 2", false, 0},         {"-", false, 0},
      {"+-1", false, 0},         {"0x10", false, 0},
      {"\t5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    // Starts at 99 so that a failed parse must visibly reset it to 0.
    std::int32_t v = 99;
    EXPECT_EQ(parseInt(c.text, v), c.ok);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(textToInt(c.text), c.value);
  }
  EXPECT_EQ(intToText(-120), "-120");
  EXPECT_EQ(intToText(0), "0");
}

TEST(TextTest, Padding) {
  struct Case {
    std::string s;
    std::size_t width;
    std::string left, right;
  };
  const Case cases[] = {
      {"ab", 4, "..ab", "ab.."},
      {"abcd", 4, "abcd", "abcd"},
      {"abcdef", 4, "abcd", "abcd"},  // too long: both keep the first characters
      {"", 3, "...", "..."},
      {"abc", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.s + "' width " + std::to_string(c.width));
    EXPECT_EQ(padLeft(c.s, '.', c.width), c.left);
    EXPECT_EQ(padRight(c.s, '.', c.width), c.right);
  }
}

TEST(TextTest, Strip) {
  EXPECT_EQ(stripLeading("  a b  ", ' '), "a b  ");
  EXPECT_EQ(stripTrailing("  a b  ", ' '), "  a b");
  EXPECT_EQ(trimChar("  a b  ", ' '), "a b");
  EXPECT_EQ(trimChar("xxaxx", 'x'), "a");
  EXPECT_EQ(trimChar("    ", ' '), "");
  EXPECT_EQ(stripLeading("", ' '), "");
  // Text made up entirely of the stripped character becomes empty.
  EXPECT_EQ(stripTrailing("\r\r", '\r'), "");
}

TEST(TextTest, WordField) {
  struct Case {
    std::string s;
    std::size_t n;
    std::string expected;
  };
  // In "  a \t b;;c ;d" the separators before c are ";;" and those before d are " ;". Both runs
  // end in ";", so both fields carry one, and only one, in front.
  const Case cases[] = {
      {"abc;def ghi", 1, "abc"},
      {"abc;def ghi", 2, ";def"},
      {"abc;def ghi", 3, "ghi"},
      {"abc;def ghi", 4, ""},
      {"abc;def ghi", 0, ""},
      {"  a \t b;;c ;d", 1, "a"},
      {"  a \t b;;c ;d", 2, "b"},
      {"  a \t b;;c ;d", 3, ";c"},   // a run of separators ending in ";"
      {"  a \t b;;c ;d", 4, ";d"},
      {"; lead", 1, "lead"},         // ";" then a blank: no ";" in front
      {";lead", 1, ";lead"},
      {"", 1, ""},
      {" ;\t", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.s + "' field " + std::to_string(c.n));
    EXPECT_EQ(wordField(c.s, c.n), c.expected);
  }
}

TEST(TextTest, FixedFields) {
  {
    // The arrays start filled with 'x' so that bytes the function leaves alone can be told from
    // those it writes.
    std::array<std::uint8_t, 4> b{'x', 'x', 'x', 'x'};
    textToFixed("abcdef", b);
    EXPECT_EQ(b, (std::array<std::uint8_t, 4>{'a', 'b', 'c', 0}));
  }
  {
    std::array<std::uint8_t, 6> b{'x', 'x', 'x', 'x', 'x', 'x'};
    textToFixed("ab", b);  // one NUL, the rest untouched
    EXPECT_EQ(b, (std::array<std::uint8_t, 6>{'a', 'b', 0, 'x', 'x', 'x'}));
  }
  {
    std::array<std::uint8_t, 4> b{'x', 'x', 'x', 'x'};
    textToFixed("abcd", b);  // exactly size: still NUL-terminated
    EXPECT_EQ(b, (std::array<std::uint8_t, 4>{'a', 'b', 'c', 0}));
  }
  {
    // A field of one byte has room for the NUL only.
    std::array<std::uint8_t, 1> b{'x'};
    textToFixed("abc", b);
    EXPECT_EQ(b[0], 0);
  }
  const std::array<std::uint8_t, 5> withNul{'h', 'i', 0, 'z', 'z'};
  EXPECT_EQ(fixedToText(withNul), "hi");
  // With no NUL present, the whole span is the text.
  const std::array<std::uint8_t, 3> full{'a', 'b', 'c'};
  EXPECT_EQ(fixedToText(full), "abc");
}

TEST(TextTest, LastCharPos) {
  // The second backslash is at index 7, so its position counted from 1 is 8.
  EXPECT_EQ(lastCharPos('\\', "C:\\MSGS\\GEN"), 8u);
  EXPECT_EQ(lastCharPos('\\', "GEN"), 0u);
  // A match on the first character gives 1, which keeps it apart from 0 for no match.
  EXPECT_EQ(lastCharPos('a', "a"), 1u);
  EXPECT_EQ(lastCharPos('a', ""), 0u);
}

}  // namespace
}  // namespace qtoss
