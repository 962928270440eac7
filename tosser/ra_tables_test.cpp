/*
 * Checks how area numbers become base ids, with RemoteAccess files that RaFixture assembles in
 * memory. Areas are appended first, since addArea returns the record number that addIndex then
 * refers to; install writes the result to a MemoryDos for tests that go through loadRaAreas, while
 * the indexed test passes the bytes straight to buildRaAreas.
 */
#include "tosser/ra_tables.h"

#include <gtest/gtest.h>

#include "platform/memory_dos.h"

namespace qtoss {
namespace {

// Builds the RemoteAccess files byte by byte from their record layouts.
struct RaFixture {
  Bytes config = Bytes(raConfigRecordSize, 0);
  Bytes areas;
  Bytes index;

  void setVersion(std::uint16_t v, std::string_view hudsonPath) {
    putLe16(config, v);
    config[995] = static_cast<std::uint8_t>(hudsonPath.size());
    std::copy(hudsonPath.begin(), hudsonPath.end(), config.begin() + 996);
  }
  // Appends one MESSAGES.RA record and returns its 1-based number.
  std::size_t addArea(std::uint16_t number, std::string_view name, bool jam,
                      std::string_view jamPath) {
    Bytes rec(raAreaRecordSize, 0);
    putLe16(rec, number);
    rec[4] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), rec.begin() + 5);
    rec[47] = jam ? 0x80 : 0x01;
    rec[145] = static_cast<std::uint8_t>(jamPath.size());
    std::copy(jamPath.begin(), jamPath.end(), rec.begin() + 146);
    areas.insert(areas.end(), rec.begin(), rec.end());
    return areas.size() / raAreaRecordSize;
  }
  void addIndex(std::uint16_t record) {
    index.push_back(static_cast<std::uint8_t>(record & 0xFF));
    index.push_back(static_cast<std::uint8_t>(record >> 8));
  }
  void install(MemoryDos& dos, std::string_view dir) {
    dos.putFile(std::string(dir) + "CONFIG.RA", asText(config));
    dos.putFile(std::string(dir) + "MESSAGES.RA", asText(areas));
    // Without index entries no MESSAGES.RDX is written, so the old-version test also shows that
    // the loader does not ask for that file.
    if (!index.empty()) dos.putFile(std::string(dir) + "MESSAGES.RDX", asText(index));
  }
};

TEST(RaAreas, OldVersionMapsBySlot) {
  RaFixture f;
  f.setVersion(0x0200, "C:\\RA\\MSG\\");
  // The number stored in these records is 0 throughout; the ids expected below can only come from
  // the slot. 201 slots reach one past the last that may be Hudson.
  for (std::uint16_t i = 1; i <= 201; ++i) {
    if (i == 5) {
      f.addArea(0, "", false, "");
    } else if (i == 7) {
      f.addArea(0, "Jam seven", true, "C:\\JAM\\SEVEN");
    } else {
      f.addArea(0, "Area", false, i == 201 ? "C:\\JAM\\TWO01" : "");
    }
  }
  MemoryDos dos;
  f.install(dos, "C:\\RA\\");
  RaAreaTable t;
  ASSERT_EQ(loadRaAreas(dos, "C:\\RA\\", t).code, DosCode::Ok);
  // Slot 5 has no name but is counted here; its lookup below gives the same empty id as slot 202,
  // which does not exist.
  EXPECT_EQ(t.areas().size(), 201u);
  EXPECT_EQ(t.raAreaBaseId(5), "");
  EXPECT_EQ(t.raAreaBaseId(7), "JC:\\JAM\\SEVEN");
  EXPECT_EQ(t.raAreaBaseId(3), "H003C:\\RA\\MSG\\");
  EXPECT_EQ(t.raAreaBaseId(200), "H200C:\\RA\\MSG\\");
  EXPECT_EQ(t.raAreaBaseId(201), "JC:\\JAM\\TWO01");
  EXPECT_EQ(t.raAreaBaseId(202), "");
}

TEST(RaAreas, IndexedVersionMapsThroughMessagesRdx) {
  RaFixture f;
  f.setVersion(0x0250, "/ra/msgbase/");
  // The Hudson record is stored first but indexed last, so position and record number differ. Its
  // area is found under the full 300, while the id carries 300 & 0xFF = 44.
  std::size_t hudson = f.addArea(300, "Hudson", false, "ignored");   // low byte 44
  std::size_t jam = f.addArea(12, "Jam", true, "/ra/jam/twelve");
  f.addIndex(static_cast<std::uint16_t>(jam));
  f.addIndex(0);   // unused entry
  f.addIndex(static_cast<std::uint16_t>(hudson));
  f.addIndex(99);  // past the end of MESSAGES.RA: skipped
  RaAreaTable t = buildRaAreas(0x0250, "/ra/msgbase/", f.areas, f.index);
  ASSERT_EQ(t.areas().size(), 2u);
  EXPECT_EQ(t.raAreaBaseId(12), "J/ra/jam/twelve");
  EXPECT_EQ(t.raAreaBaseId(300), "H044/ra/msgbase/");
  EXPECT_EQ(t.raAreaBaseId(1), "");

  // Index positions above 200 are JAM areas whatever their flag says.
  RaFixture g;
  std::size_t rec = g.addArea(9, "Far", false, "/jam/far");
  // 200 unused entries push the record to index position 201. Its record number is 1 and its JAM
  // flag is clear, so the position alone decides.
  for (int i = 0; i < 200; ++i) g.addIndex(0);
  g.addIndex(static_cast<std::uint16_t>(rec));
  EXPECT_EQ(buildRaAreas(0x0260, "/h/", g.areas, g.index).raAreaBaseId(9), "J/jam/far");
}

TEST(RaAreas, MissingFilesNameTheFile) {
  MemoryDos dos;
  RaAreaTable t;
  RaLoadResult r = loadRaAreas(dos, "/ra/", t);
  EXPECT_EQ(r.code, DosCode::PathNotFound);  // no such directory
  EXPECT_EQ(r.file, "/ra/CONFIG.RA");

  RaFixture f;
  f.setVersion(0x0250, "/h/");
  dos.putFile("/ra/CONFIG.RA", asText(f.config));
  r = loadRaAreas(dos, "/ra/", t);
  EXPECT_EQ(r.code, DosCode::FileNotFound);
  EXPECT_EQ(r.file, "/ra/MESSAGES.RA");
  // An empty MESSAGES.RA reads without error, so the failure moves on to the index, which version
  // 0x0250 requires.
  dos.putFile("/ra/MESSAGES.RA", "");
  r = loadRaAreas(dos, "/ra/", t);
  EXPECT_EQ(r.code, DosCode::FileNotFound);
  EXPECT_EQ(r.file, "/ra/MESSAGES.RDX");

  // 100 bytes end before the path's length byte at 995, so the load stops before it looks at the
  // area files.
  dos.putFile("/ra/CONFIG.RA", std::string(100, '\0'));
  EXPECT_EQ(loadRaAreas(dos, "/ra/", t).code, DosCode::ReadFault);
}

}  // namespace
}  // namespace qtoss
