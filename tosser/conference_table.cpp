/*
 * Keeps conference entries in a vector sorted by number, so that adding and looking up use the
 * same binary search, and keeps announced names in a plain list searched from the front. The
 * per-conference getters share one private search and turn a missing entry into an empty, zero or
 * false answer. autoJamName builds on the name list, whose fallback to the decimal number serves
 * unnamed conferences too.
 */
#include "tosser/conference_table.h"

#include <algorithm>

#include "platform/ascii_text.h"

namespace qtoss {

namespace {

// Room for a typical hub's list before the first reallocation.
constexpr std::size_t initialConferenceRoom = 1024;

bool jamNameChar(char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '-':
    case '@': case '_': case '`':
      return true;
    default:
      return false;
  }
}

}  // namespace

ConferenceTable::ConferenceTable() { entries_.reserve(initialConferenceRoom); }

bool ConferenceTable::addConference(std::string_view baseId, std::uint8_t originNumber,
                                    std::uint16_t conference, bool leaveUnsent) {
  // The first entry not below the number is both the possible duplicate and the insertion point
  // that keeps the order: with 7 and 65535 stored, 40000 goes in before 65535.
  auto at = std::lower_bound(
      entries_.begin(), entries_.end(), conference,
      [](const ConferenceEntry& e, std::uint16_t n) { return e.conference < n; });
  if (at != entries_.end() && at->conference == conference) return false;
  ConferenceEntry entry;
  entry.baseId = std::string(baseId);
  entry.originNumber = originNumber;
  entry.conference = conference;
  entry.leaveUnsent = leaveUnsent;
  entries_.insert(at, std::move(entry));
  return true;
}

// The pointer leads into the vector, so a later addConference may leave it dangling; the getters
// use it at once.
const ConferenceEntry* ConferenceTable::find(std::uint16_t conference) const {
  auto at = std::lower_bound(
      entries_.begin(), entries_.end(), conference,
      [](const ConferenceEntry& e, std::uint16_t n) { return e.conference < n; });
  if (at == entries_.end() || at->conference != conference) return nullptr;
  return &*at;
}

std::string ConferenceTable::conferenceBaseId(std::uint16_t conference) const {
  const ConferenceEntry* e = find(conference);
  return e ? e->baseId : std::string();
}

std::uint8_t ConferenceTable::conferenceOrigin(std::uint16_t conference) const {
  const ConferenceEntry* e = find(conference);
  // addConference stores the number unchecked, so a stored 9 becomes 0 here.
  return e && e->originNumber <= maxOriginNumber ? e->originNumber : 0;
}

bool ConferenceTable::conferenceLeaveUnsent(std::uint16_t conference) const {
  const ConferenceEntry* e = find(conference);
  return e && e->leaveUnsent;
}

bool ConferenceNameTable::add(std::uint16_t conference, std::string_view name) {
  if (entries_.size() >= maxConferenceNames) return false;
  entries_.push_back({conference, std::string(name.substr(0, maxConferenceName))});
  return true;
}

std::string ConferenceNameTable::conferenceName(std::uint16_t conference) const {
  // add accepts repeated numbers; scanning from the front makes the earliest win.
  for (const ConferenceName& e : entries_) {
    if (e.conference == conference) return e.name;
  }
  return std::to_string(conference);
}

std::string autoJamName(const ConferenceNameTable& names, std::uint16_t conference) {
  std::string name = names.conferenceName(conference).substr(0, 8);
  if (auto paren = name.find('('); paren != std::string::npos) name.resize(paren);
  for (char& c : name) {
    // Upper-casing must come first: jamNameChar rejects lower-case letters, which would all become
    // "_".
    c = upperChar(c);
    if (!jamNameChar(c)) c = '_';
  }
  return name;
}

}  // namespace qtoss
