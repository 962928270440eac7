/*
 * Recognises and builds the lines at the top of a message text that carry header data. Both
 * parsers walk a constant name table, leave the matching to valueAfter and take the first name
 * that fits. The builders go the other way, with one blank after the colon. Nothing is kept
 * between calls.
 */
#include "tosser/qwk/qwke_lines.h"

#include <array>

#include "platform/ascii_text.h"

namespace qtoss::qwk {

namespace {

constexpr std::array<std::string_view, 5> kludgeNames = {"VIA", "MSGID", "REPLY", "TZ",
                                                         "REPLYTO"};

struct FieldName {
  LongField field;
  std::string_view text;
};
constexpr std::array<FieldName, 3> fieldNames = {
    {{LongField::To, "To"}, {LongField::From, "From"}, {LongField::Subject, "Subject"}}};

// The text after "name:" at the start of line, blanks around it dropped;
// nothing when the line does not start so.
std::optional<std::string> valueAfter(std::string_view line, std::string_view name) {
  // The length test comes first so that line[name.size()] exists. The colon must follow the name
  // directly: "REPLYTO: Ann" fails for REPLY, having 'T' at index 5, and goes on to match REPLYTO.
  if (line.size() <= name.size() || !startsWithNoCase(line, name) || line[name.size()] != ':') {
    return std::nullopt;
  }
  std::string_view v = line.substr(name.size() + 1);
  const std::size_t first = v.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  v.remove_prefix(first);
  // For "Ann  " the size is 5 and the last non-blank is at 2, so 5 - 1 - 2 = 2 characters go.
  v.remove_suffix(v.size() - 1 - v.find_last_not_of(' '));
  return std::string(v);
}

}  // namespace

std::optional<TopKludge> parseTopKludge(std::string_view line) {
  if (line.empty() || line.front() != '@') return std::nullopt;
  line.remove_prefix(1);
  for (std::string_view name : kludgeNames) {
    if (auto v = valueAfter(line, name)) return TopKludge{std::string(name), std::move(*v)};
  }
  return std::nullopt;
}

std::string topKludgeLine(std::string_view name, std::string_view value) {
  std::string line = "@";
  line += name;
  line += ": ";
  line += value;
  return line;
}

std::optional<LongFieldLine> parseLongFieldLine(std::string_view line) {
  for (const FieldName& f : fieldNames) {
    if (auto v = valueAfter(line, f.text)) return LongFieldLine{f.field, std::move(*v)};
  }
  return std::nullopt;
}

std::string longFieldLine(LongField field, std::string_view value) {
  std::string line;
  for (const FieldName& f : fieldNames) {
    if (f.field == field) line = f.text;
  }
  line += ": ";
  line += value;
  return line;
}

}  // namespace qtoss::qwk
