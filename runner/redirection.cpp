/*
 * Holds a command tail as a list of pieces, takes redirections out of it and splits the rest into
 * words. Only Text pieces are parsed; arguments and paths pass through whole, whatever characters
 * they contain. takeRedirections edits the pieces in place, so it has to run before words or text
 * if operators are not to appear there.
 */
#include "runner/redirection.h"

#include <algorithm>

#include "platform/ascii_text.h"

namespace qtoss {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A slash is a path separator on the host, so it does not end a name.
bool endsName(char c) {
  return isBlank(c) || std::string_view(";,=+\"[]|<>").find(c) != std::string_view::npos;
}

}  // namespace

// The scan starts at 0 even when from is larger, because quotes before from decide whether an
// operator after it is quoted.
std::size_t findRedirectionOperator(std::string_view tail, std::size_t from) {
  bool quoted = false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && i >= from && (c == '<' || c == '>')) return i;
  }
  return std::string_view::npos;
}

// For "a >>x <y" the first pass stores ">x" as output and leaves "a  <y"; the second stores "y" as
// input.
bool parseRedirections(std::string& tail, std::size_t pos, Redirections& out) {
  while (pos != std::string::npos && pos < tail.size()) {
    const char op = tail[pos];
    std::size_t i = pos + 1;
    std::string* slot = &out.input;
    bool append = false;
    if (op == '>') {
      slot = &out.output;
      // ">&" selects the error stream, and ">&>" appends to it.
      if (i < tail.size() && tail[i] == '&') {
        slot = &out.error;
        ++i;
      }
      if (i < tail.size() && tail[i] == '>') {
        append = true;
        ++i;
      }
    }
    while (i < tail.size() && isBlank(tail[i])) ++i;
    std::size_t end = i;
    while (end < tail.size() && !endsName(tail[end])) ++end;
    std::string name = tail.substr(i, end - i);
    tail.erase(pos, end - pos);
    // A missing name or a second redirection of the same stream fails, with the operator already
    // cut from tail. The ">" put before an appending name is unambiguous, as endsName lets no
    // parsed name contain one.
    if (name.empty() || !slot->empty()) return false;
    *slot = append ? ">" + name : name;
    pos = findRedirectionOperator(tail, pos);
  }
  return true;
}

bool isNullDevice(std::string_view name) {
  // One trailing colon is allowed, so "nul:" matches as well as "NUL".
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return equalsNoCase(name, "NUL");
}

CommandTail& CommandTail::append(std::string_view text) {
  pieces_.push_back({std::string(text), Kind::Text});
  return *this;
}

CommandTail& CommandTail::appendArgument(std::string_view argument) {
  pieces_.push_back({std::string(argument), Kind::Argument});
  return *this;
}

CommandTail& CommandTail::appendPath(std::string_view path) {
  pieces_.push_back({std::string(path), Kind::Path});
  return *this;
}

CommandTail& CommandTail::prepend(std::string_view text) {
  pieces_.insert(pieces_.begin(), {std::string(text), Kind::Text});
  return *this;
}

CommandTail& CommandTail::prependArgument(std::string_view argument) {
  pieces_.insert(pieces_.begin(), {std::string(argument), Kind::Argument});
  return *this;
}

std::string CommandTail::text() const {
  std::string out;
  // Pieces are joined without blanks, so any spacing must be part of their text.
  for (const Piece& p : pieces_) out += p.text;
  return out;
}

bool CommandTail::takeRedirections(Redirections& out) {
  for (Piece& p : pieces_) {
    if (p.kind != Kind::Text) continue;
    std::size_t pos = findRedirectionOperator(p.text);
    // On failure, earlier pieces have already lost their redirections.
    if (pos != std::string::npos && !parseRedirections(p.text, pos, out)) return false;
  }
  return true;
}

std::vector<std::string> CommandTail::words(const PathMap& mapPath) const {
  std::vector<std::string> out;
  for (const Piece& p : pieces_) {
    // Such a piece is one word of its own, even if empty or next to text without a blank.
    if (p.kind != Kind::Text) {
      out.push_back(p.kind == Kind::Path && mapPath ? mapPath(p.text) : p.text);
      continue;
    }
    std::string cur;
    bool inWord = false, quoted = false;
    for (char c : p.text) {
      if (c == '"') {
        quoted = !quoted;
        // A quote alone starts a word, so "" gives an empty one, and a"b c"d gives the single word
        // ab cd.
        inWord = true;
      } else if (!quoted && isBlank(c)) {
        if (inWord) out.push_back(cur);
        cur.clear();
        inWord = false;
      } else {
        cur += c;
        inWord = true;
      }
    }
    if (inWord) out.push_back(cur);
  }
  return out;
}

}  // namespace qtoss
