// The hub's conference map (conference number -> local base and per-conference
// settings) and the conference names the hub announced in its .CNF file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qtoss {

inline constexpr std::size_t maxConferenceName = 15;
inline constexpr std::size_t maxConferenceNames = 1024;
// QWK carries conference numbers as 16-bit unsigned values.
inline constexpr std::int32_t maxConferenceNumber = 65535;
inline constexpr std::uint8_t minOriginNumber = 1;
inline constexpr std::uint8_t maxOriginNumber = 5;

struct ConferenceEntry {
  std::string baseId;              // empty: the conference has no base of its own
  std::uint8_t originNumber = 1;   // which ORIGIN / HUBORIGIN line the conference uses
  std::uint16_t conference = 0;
  bool leaveUnsent = false;        // its messages are never marked Sent
  bool operator==(const ConferenceEntry&) const = default;
};

// Entries kept in ascending conference number; the first entry added for a
// number stays, later ones are dropped.
class ConferenceTable {
 public:
  ConferenceTable();

  // False (and nothing changes) when the number is already present. The base
  // id is kept whole.
  bool addConference(std::string_view baseId, std::uint8_t originNumber,
                     std::uint16_t conference, bool leaveUnsent);

  // Empty when the conference has no entry (or an entry without a base).
  std::string conferenceBaseId(std::uint16_t conference) const;
  // 0 when the conference has no entry, or its number names no origin line
  // (above maxOriginNumber): a valid index into the origin lines either way.
  std::uint8_t conferenceOrigin(std::uint16_t conference) const;
  bool conferenceLeaveUnsent(std::uint16_t conference) const;

  // Ascending conference number.
  const std::vector<ConferenceEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  const ConferenceEntry* find(std::uint16_t conference) const;

  std::vector<ConferenceEntry> entries_;
};

struct ConferenceName {
  std::uint16_t conference = 0;
  std::string name;  // at most maxConferenceName characters
};

// The names of the .CNF file in file order, at most maxConferenceNames.
class ConferenceNameTable {
 public:
  // False when the table is full. The name is cut to maxConferenceName.
  bool add(std::uint16_t conference, std::string_view name);

  // The name of the first pair with that number; the number in decimal when
  // there is none.
  std::string conferenceName(std::uint16_t conference) const;

  const std::vector<ConferenceName>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<ConferenceName> entries_;
};

// The file name for a JAM area made for an unmapped conference: its name (or
// number), at most 8 characters, cut before a "(", upper-cased, and every
// character outside the allowed DOS file-name set turned into "_". May be empty.
std::string autoJamName(const ConferenceNameTable& names, std::uint16_t conference);

}  // namespace qtoss
