/*
 * Turns the text of a hub's name file into a ConferenceNameTable and back, and derives from the
 * table what the dialogs show. Parsing is tolerant: after a valid count line, bad entries are
 * skipped and reported while the good ones are kept. Lookup falls back to position 0, and both the
 * row text and the list focus rely on that same fallback, so they agree on the entry shown.
 */
#include "editor/conference_names.h"

#include <charconv>
#include <limits>

#include "editor/replace_file.h"
#include "platform/ascii_text.h"
#include "tosser/text_file.h"

namespace qtoss::editor {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into s, so the text behind s must outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number at the start of s (after blanks); rest gets what follows.
bool leadingNumber(std::string_view s, std::int64_t& value, std::string_view& rest) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  const char* end = s.data() + s.size();
  // A minus sign is accepted, so callers check for negative values themselves; a number too large
  // for 64 bits counts as no number.
  auto [ptr, ec] = std::from_chars(s.data(), end, value);
  if (ec != std::errc()) return false;
  rest = s.substr(static_cast<std::size_t>(ptr - s.data()));
  // The number must end at a blank or at the end of the text: "12abc" fails, while "7" passes with
  // an empty rest.
  return rest.empty() || isBlank(rest.front());
}

}  // namespace

void parseConferenceNameFile(std::string_view text, ConferenceNameTable& names,
                             std::vector<std::string>& problems) {
  // Emptied before any check, so a bad count line leaves an empty table and not the old names.
  names = ConferenceNameTable();
  const std::vector<std::string> lines = textLines(text, std::string::npos);
  std::int64_t count = 0;
  std::string_view rest;
  if (lines.empty() || !leadingNumber(lines[0], count, rest) || !trimmed(rest).empty() ||
      count < 0) {
    problems.emplace_back("The conference name file has no count on its first line");
    return;
  }
  std::size_t wanted = static_cast<std::size_t>(count);
  // The first line is the count, hence the minus 1. Lines beyond a smaller count are ignored
  // without a report.
  if (wanted > lines.size() - 1) {
    problems.push_back("The conference name file announces " + std::to_string(count) +
                       " names but holds " + std::to_string(lines.size() - 1));
    wanted = lines.size() - 1;
  }
  std::size_t skipped = 0;
  for (std::size_t i = 1; i <= wanted; ++i) {
    std::int64_t number = 0;
    // Conference numbers are 16 bits wide, so 70000 and -1 are both skipped. A skipped line still
    // uses up one of the announced entries.
    if (!leadingNumber(lines[i], number, rest) || number < 0 ||
        number > std::numeric_limits<std::uint16_t>::max()) {
      ++skipped;
      continue;
    }
    // Cut after the blanks go, and without a blank the cut leaves at its end.
    const std::string name = cutText(trimmed(rest), maxConferenceNameText);
    if (!names.add(static_cast<std::uint16_t>(number), trimmed(name))) {
      problems.push_back("The conference name file holds more than " +
                         std::to_string(maxEditorConferenceNames) + " names; the first " +
                         std::to_string(maxEditorConferenceNames) + " are loaded");
      // Stopping here gives one message for a full table instead of one for each remaining line.
      break;
    }
  }
  if (skipped > 0) {
    problems.push_back("The conference name file has " + std::to_string(skipped) +
                       (skipped == 1 ? " line" : " lines") + " without a conference number");
  }
}

// An empty name still gets its blank, as in "7 ", which parses back to number 7 with an empty
// name.
std::string conferenceNamesText(const ConferenceNameTable& names) {
  std::string text = std::to_string(names.size()) + "\r\n";
  for (const ConferenceName& n : names.entries()) {
    text += std::to_string(n.conference) + " " + n.name + "\r\n";
  }
  return text;
}

DosCode writeConferenceNames(DosServices& dos, std::string_view bbsName,
                             const ConferenceNameTable& names) {
  return replaceFile(dos, std::string(bbsName) + ".CNF", conferenceNamesText(names));
}

// Position 0 does not prove a match, and it is no valid index when the table is empty, so callers
// check the size before indexing.
std::size_t findConferenceName(const ConferenceNameTable& names, std::uint16_t conference) {
  const auto& entries = names.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].conference == conference) return i;
  }
  return 0;
}

std::string shownConferenceName(const ConferenceNameTable& names, std::uint16_t conference) {
  if (names.size() == 0) return std::to_string(conference);
  return names.entries()[findConferenceName(names, conference)].name;
}

std::string conferenceRow(const ConferenceNameTable& names, const ConferenceMapping& row) {
  std::string text = shownConferenceName(names, row.conference);
  // Only pads: a name longer than the column would push the base id to the right, and the final
  // cut limits the whole row.
  if (text.size() < conferenceRowNameWidth) text.resize(conferenceRowNameWidth, ' ');
  return cutText(text + row.baseId, conferenceRowWidth);
}

}  // namespace qtoss::editor
