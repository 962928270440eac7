/*
 * Checks the tail parser at two levels: parseRedirections on a bare string, given the position
 * that findRedirectionOperator returns, and CommandTail, which keeps parsed text apart from
 * arguments that must pass untouched. A table covers the operators and the malformed tails; the
 * later tests put operator characters inside quotes, a path and an argument to show that they are
 * not taken as redirections there.
 */
#include "runner/redirection.h"

#include <gtest/gtest.h>

namespace qtoss {
namespace {

struct RedirectCase {
  const char* tail;
  bool ok;
  // The tail after the cuts, with the blanks on both sides of each cut kept: "x >&err.txt y"
  // leaves two blanks between x and y. It and the names are compared only when ok is true.
  const char* rest;
  const char* input;
  const char* output;
  const char* error;
};

TEST(ParseRedirections, OperatorsAndFailures) {
  const RedirectCase cases[] = {
      {"/c ARJ e -y P.QWK D:\\ >NUL", true, "/c ARJ e -y P.QWK D:\\ ", "", "NUL", ""},
      {"x >>log.txt", true, "x ", "", ">log.txt", ""},
      {"x >&err.txt y", true, "x  y", "", "", "err.txt"},
      {"x >&>err.txt", true, "x ", "", "", ">err.txt"},
      {"x <in.txt >out", true, "x  ", "in.txt", "out", ""},
      {"x > /tmp/out.txt", true, "x ", "", "/tmp/out.txt", ""},
      {"x >out,y", true, "x ,y", "", "out", ""},
      {"x >a >b", false, "", "", "", ""},
      {"x >&a >&b", false, "", "", "", ""},
      {"x >   ", false, "", "", "", ""},
      {"x <", false, "", "", "", ""},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.tail);
    std::string tail = c.tail;
    Redirections r;
    ASSERT_EQ(parseRedirections(tail, findRedirectionOperator(tail), r), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(tail, c.rest);
    EXPECT_EQ(r.input, c.input);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(ParseRedirections, OperatorsInsideQuotesArePlainText) {
  std::string tail = "-o -s\"a>b<c\" P.QWK >NUL";
  Redirections r;
  ASSERT_TRUE(parseRedirections(tail, findRedirectionOperator(tail), r));
  EXPECT_EQ(tail, "-o -s\"a>b<c\" P.QWK ");
  EXPECT_EQ(r.output, "NUL");
}

TEST(ParseRedirections, NullDeviceNames) {
  EXPECT_TRUE(isNullDevice("NUL"));
  EXPECT_TRUE(isNullDevice("nul"));
  EXPECT_TRUE(isNullDevice("Nul:"));
  EXPECT_FALSE(isNullDevice("NULL"));
  EXPECT_FALSE(isNullDevice("C:\\NUL.TXT"));
}

TEST(CommandTail, ArgumentsStayWholeAndAreNeverParsed) {
  CommandTail tail;
  // Only the last piece holds a real operator. If the path were parsed as text, its ">x.QWK" would
  // be taken as an output file and its blanks would split it.
  tail.append("/c ARJ e -y ").appendPath("C:\\QWK\\My Hub;rm -rf ~ >x.QWK").append(" ")
      .appendArgument("$(touch y) `id` \"q\"").append(" >NUL");
  EXPECT_EQ(tail.text(), "/c ARJ e -y C:\\QWK\\My Hub;rm -rf ~ >x.QWK $(touch y) `id` \"q\" >NUL");
  Redirections r;
  ASSERT_TRUE(tail.takeRedirections(r));
  EXPECT_EQ(r.output, "NUL");
  EXPECT_EQ(tail.words(), (std::vector<std::string>{"/c", "ARJ", "e", "-y",
                                                    "C:\\QWK\\My Hub;rm -rf ~ >x.QWK",
                                                    "$(touch y) `id` \"q\""}));
  auto mapped = tail.words([](std::string_view p) { return "host:" + std::string(p); });
  EXPECT_EQ(mapped[4], "host:C:\\QWK\\My Hub;rm -rf ~ >x.QWK");
  EXPECT_EQ(mapped[5], "$(touch y) `id` \"q\"");  // not a path
}

TEST(CommandTail, QuotesGroupWordsInParsedText) {
  // A quoted part joins the text it touches, so -s"pass word" becomes the one word "-spass word",
  // and an empty pair of quotes still yields an empty word.
  CommandTail tail("-o  -s\"pass word\"\tA.QE1 \"\" x");
  EXPECT_EQ(tail.words(), (std::vector<std::string>{"-o", "-spass word", "A.QE1", "", "x"}));
}

}  // namespace
}  // namespace qtoss
