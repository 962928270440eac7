// The area list of a RemoteAccess installation, so that configuration lines
// may name a base by its RemoteAccess area number.
//
// Files read from the RemoteAccess directory (little-endian):
//   CONFIG.RA     one record: offset 0 the 16-bit version; offset 995 a
//                 length-prefixed text, the Hudson message-base directory.
//   MESSAGES.RA   224-byte area records: offset 0 the 16-bit area number;
//                 offset 4 the name's length byte (0: slot unused); offset 47
//                 flags, bit 7 = JAM area; offset 145 length-prefixed JAM path.
//   MESSAGES.RDX  (version 0x0250 and later) 16-bit 1-based record numbers
//                 into MESSAGES.RA, 0 for unused entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/dos_services.h"

namespace qtoss {

inline constexpr std::size_t raConfigRecordSize = 6331;
inline constexpr std::size_t raAreaRecordSize = 224;
inline constexpr std::uint16_t raIndexedVersion = 0x0250;

struct RaArea {
  std::uint16_t area = 0;
  std::string baseId;
};

// Area number -> base id, ascending area number.
class RaAreaTable {
 public:
  void add(std::uint16_t area, std::string_view baseId);
  // Puts the areas in ascending order (stable: the first of equal numbers wins).
  void sort();
  // Empty when the area is not present.
  std::string raAreaBaseId(std::uint16_t area) const;
  const std::vector<RaArea>& areas() const { return areas_; }

 private:
  std::vector<RaArea> areas_;
};

struct RaLoadResult {
  DosCode code = DosCode::Ok;
  std::string file;  // the file that failed, when code is not Ok
};

// The table from the raw file contents (rdx is ignored before version
// 0x0250). Records that point past MESSAGES.RA are skipped.
RaAreaTable buildRaAreas(std::uint16_t version, std::string_view hudsonPath,
                         const Bytes& messagesRa, const Bytes& messagesRdx);

// Reads the three files from raDirectory (ending in a separator) into table.
// A missing or unreadable file gives its code and name; a CONFIG.RA too short
// for its fields gives ReadFault.
RaLoadResult loadRaAreas(DosServices& dos, std::string_view raDirectory, RaAreaTable& table);

}  // namespace qtoss
