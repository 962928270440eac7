/*
 * Turns the raw files of a RemoteAccess directory into a lookup from area number to base id: "J"
 * and a JAM path, or "H", three digits and the Hudson directory. loadRaAreas reads the files in
 * turn and hands their bytes to buildRaAreas, which chooses the numbering by version, adds the
 * entries and sorts them. The sort must come before a lookup, since raAreaBaseId does a binary
 * search.
 */
#include "tosser/ra_tables.h"

#include <algorithm>
#include <cstdio>

#include "tosser/text_file.h"

namespace qtoss {

namespace {

constexpr std::size_t configVersionOffset = 0;
constexpr std::size_t configHudsonPathOffset = 995;
constexpr std::size_t areaNumberOffset = 0;
constexpr std::size_t areaNameLengthOffset = 4;
constexpr std::size_t areaFlagsOffset = 47;
constexpr std::size_t areaJamPathOffset = 145;
constexpr std::uint8_t areaJamFlag = 0x80;
// Areas above this record or index position are always JAM areas.
constexpr std::size_t lastHudsonSlot = 200;

// A length-prefixed text at offset, never reading past the record.
std::string lengthPrefixed(std::span<const std::uint8_t> rec, std::size_t offset) {
  // The length byte is capped at what is left of the record: a path at 145 in a 224-byte record
  // gets at most 224 - 145 - 1 = 78 characters, even if its length byte says 200.
  if (offset >= rec.size()) return {};
  std::size_t len = std::min<std::size_t>(rec[offset], rec.size() - offset - 1);
  return asText(rec.subspan(offset + 1, len));
}

std::string hudsonBaseId(std::uint16_t number, std::string_view hudsonPath) {
  // Masking to 0xFF keeps the number within three digits, so it fits the four bytes with its
  // closing NUL: 300 becomes 44 and prints as "044".
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(number & 0xFF));
  return "H" + std::string(digits) + std::string(hudsonPath);
}

std::string areaBaseId(std::span<const std::uint8_t> rec, std::size_t slot,
                       std::uint16_t hudsonNumber, std::string_view hudsonPath) {
  bool jam = slot > lastHudsonSlot || (rec[areaFlagsOffset] & areaJamFlag) != 0;
  if (jam) return "J" + lengthPrefixed(rec, areaJamPathOffset);
  return hudsonBaseId(hudsonNumber, hudsonPath);
}

}  // namespace

void RaAreaTable::add(std::uint16_t area, std::string_view baseId) {
  // Kept whole: the RemoteAccess fields already bound it, and a cut id would
  // name another base.
  areas_.push_back({area, std::string(baseId)});
}

void RaAreaTable::sort() {
  std::stable_sort(areas_.begin(), areas_.end(),
                   [](const RaArea& a, const RaArea& b) { return a.area < b.area; });
}

std::string RaAreaTable::raAreaBaseId(std::uint16_t area) const {
  auto at = std::lower_bound(areas_.begin(), areas_.end(), area,
                             [](const RaArea& a, std::uint16_t n) { return a.area < n; });
  // lower_bound gives the first entry not below area, which may be a higher number, so equality
  // still has to be tested.
  if (at == areas_.end() || at->area != area) return {};
  return at->baseId;
}

RaAreaTable buildRaAreas(std::uint16_t version, std::string_view hudsonPath,
                         const Bytes& messagesRa, const Bytes& messagesRdx) {
  RaAreaTable table;
  std::span<const std::uint8_t> all(messagesRa);
  std::size_t records = all.size() / raAreaRecordSize;
  // n is 1-based and must be from 1 to records; 0 would wrap the offset.
  auto record = [&](std::size_t n) { return all.subspan((n - 1) * raAreaRecordSize, raAreaRecordSize); };

  if (version >= raIndexedVersion) {
    std::size_t entries = messagesRdx.size() / 2;
    for (std::size_t i = 1; i <= entries; ++i) {
      std::uint16_t n = getLe16(std::span(messagesRdx).subspan((i - 1) * 2, 2));
      if (n == 0 || n > records) continue;
      auto rec = record(n);
      std::uint16_t area = getLe16(rec.subspan(areaNumberOffset, 2));
      table.add(area, areaBaseId(rec, i, area, hudsonPath));
    }
  } else {
    // The bound of 0xFFFF keeps the cast below from wrapping back to area 0.
    for (std::size_t i = 1; i <= records && i <= 0xFFFF; ++i) {
      auto rec = record(i);
      auto number = static_cast<std::uint16_t>(i);
      std::string baseId;
      // An unused slot is still added, with an empty id, so areas() counts it while a lookup
      // answers as for an absent area.
      if (rec[areaNameLengthOffset] != 0) baseId = areaBaseId(rec, i, number, hudsonPath);
      table.add(number, baseId);
    }
  }
  table.sort();
  return table;
}

RaLoadResult loadRaAreas(DosServices& dos, std::string_view raDirectory, RaAreaTable& table) {
  const std::string dir(raDirectory);
  Bytes config, areas, index;
  std::string name = dir + "CONFIG.RA";
  if (DosCode rc = readWholeFile(dos, name, config); !isOk(rc)) return {rc, name};
  // At least 996 bytes are needed, so that both the version and the length byte of the Hudson path
  // exist.
  if (config.size() < configHudsonPathOffset + 1) return {DosCode::ReadFault, name};
  std::uint16_t version = getLe16(std::span(config).subspan(configVersionOffset, 2));
  std::span<const std::uint8_t> record(config);
  std::string hudsonPath = lengthPrefixed(record.first(std::min(config.size(), raConfigRecordSize)),
                                          configHudsonPathOffset);

  name = dir + "MESSAGES.RA";
  if (DosCode rc = readWholeFile(dos, name, areas); !isOk(rc)) return {rc, name};
  if (version >= raIndexedVersion) {
    name = dir + "MESSAGES.RDX";
    if (DosCode rc = readWholeFile(dos, name, index); !isOk(rc)) return {rc, name};
  }
  // The table is replaced only here, so a failed read leaves the caller's table as it was.
  table = buildRaAreas(version, hudsonPath, areas, index);
  return {};
}

}  // namespace qtoss
