// Command tails: the redirection operators written in them and the words a
// program receives.
//
// Operators: "<name" standard input, ">name" standard output, ">>name"
// appending, ">&name" standard error, ">&>name" appending. A name runs to the
// next blank, tab or one of ; , = + " [ ] | < >. Operators inside double
// quotes are plain text, so a quoted password may hold any of them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qtoss {

// The three redirection names; output and error start with ">" when the
// file is to be appended to.
struct Redirections {
  std::string input, output, error;
};

// Position of the first "<" or ">" outside double quotes at or after from,
// or npos.
std::size_t findRedirectionOperator(std::string_view tail, std::size_t from = 0);

// Takes every operator with its name out of tail, starting at pos (the
// first operator), and records the names. The text around each cut is
// joined unchanged. False when a name is empty or a stream is named twice.
bool parseRedirections(std::string& tail, std::size_t pos, Redirections& out);

// Whether a redirection name means the null device ("NUL", any case).
bool isNullDevice(std::string_view name);

// A tail made of text the runner parses and of arguments it passes on
// untouched, each as one argument, whatever blanks or operators it holds.
// A path argument is also turned into a host path for an external program.
class CommandTail {
 public:
  CommandTail() = default;
  explicit CommandTail(std::string_view text) { append(text); }

  CommandTail& append(std::string_view text);
  CommandTail& appendArgument(std::string_view argument);
  CommandTail& appendPath(std::string_view path);
  CommandTail& prepend(std::string_view text);
  CommandTail& prependArgument(std::string_view argument);

  // The tail as one text, as a DOS program would have received it.
  std::string text() const;
  // Takes the redirections out of the parsed text. False: malformed.
  bool takeRedirections(Redirections& out);
  // The words: parsed text split at blanks and tabs (double quotes group
  // and are dropped), each argument whole; path arguments through mapPath
  // when given.
  using PathMap = std::function<std::string(std::string_view)>;
  std::vector<std::string> words(const PathMap& mapPath = {}) const;

 private:
  enum class Kind { Text, Argument, Path };
  struct Piece {
    std::string text;
    Kind kind = Kind::Text;
  };
  std::vector<Piece> pieces_;
};

}  // namespace qtoss
