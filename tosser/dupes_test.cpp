#include "tosser/dupes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"

namespace qtoss {
namespace {

std::vector<std::uint32_t> crcs(const DupeRing& r) {
  std::vector<std::uint32_t> out;
  for (const DupeKey& k : r.keys()) out.push_back(k.crc);
  return out;
}

TEST(DupeKey, SixLittleEndianBytes) {
  Bytes out;
  ByteWriter w(out);
  encode(DupeKey{0x1234, 0xA1B2C3D4}, w);
  EXPECT_EQ(out, (Bytes{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}));
  ASSERT_EQ(out.size(), dupeKeySize);
  for (std::size_t n = 0; n <= out.size(); ++n) {
    ByteReader in(std::span<const std::uint8_t>(out.data(), n));
    DupeKey k;
    EXPECT_EQ(decode(in, k), n == out.size()) << n;
    if (n == out.size()) {
      EXPECT_EQ(k, (DupeKey{0x1234, 0xA1B2C3D4}));
    }
  }
}

TEST(DupeRing, LimitRule) {
  struct Case {
    std::int32_t limit;
    std::vector<std::uint32_t> kept;
  } cases[] = {
      {3, {3, 4, 5}}, {1, {5}}, {0, {}}, {-5, {}}, {10, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    DupeRing r(c.limit);
    for (std::uint32_t crc = 1; crc <= 5; ++crc) EXPECT_EQ(r.addDupeKey(7, crc), c.limit > 0);
    EXPECT_EQ(crcs(r), c.kept);
    for (std::uint32_t crc = 1; crc <= 5; ++crc) {
      EXPECT_EQ(r.containsDupe(crc), std::count(c.kept.begin(), c.kept.end(), crc) > 0) << crc;
    }
  }
}

TEST(DupeRing, LoweredLimitTrimsAtTheNextAddition) {
  DupeRing r;
  for (std::uint32_t crc = 1; crc <= 6; ++crc) r.addDupeKey(1, crc);
  r.setLimit(2);
  EXPECT_EQ(r.size(), 6u);
  r.addDupeKey(1, 7);
  EXPECT_EQ(crcs(r), (std::vector<std::uint32_t>{6, 7}));
  EXPECT_FALSE(r.containsDupe(5));
}

// DUPES.DAT is every hub's: a hub with MAXDUPES=0 (what a new hub gets) must
// not wipe the keys the ring already holds.
TEST(DupeRing, ALimitOfZeroOrLessAddsNoKeysAndDropsNone) {
  for (std::int32_t none : {0, -1}) {
    SCOPED_TRACE(none);
    DupeRing r;
    for (std::uint32_t crc = 1; crc <= 4; ++crc) r.addDupeKey(1, crc);
    r.setLimit(none);
    EXPECT_FALSE(r.takesKeys());
    EXPECT_FALSE(r.addDupeKey(1, 9));
    EXPECT_EQ(crcs(r), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(r.containsDupe(3));  // known keys are still refused
    EXPECT_FALSE(r.containsDupe(9));
  }
}

TEST(DupeRing, LookupsCompareTheCrcOnly) {
  DupeRing r;
  r.addDupeKey(10, 0xCAFEBABE);
  EXPECT_TRUE(r.containsDupe(0xCAFEBABE));
  EXPECT_FALSE(r.containsDupe(0xCAFEBABF));
  r.addDupeKey(20, 0xCAFEBABE);  // the same text elsewhere is still a key of its own
  EXPECT_EQ(r.size(), 2u);
}

// The index must give the answers of a plain scan of the ring, whatever the
// mix of repeated keys, trimming and limit changes: over small CRCs, and
// over a pool of any 32-bit values large enough for the table to grow and
// its runs of probes to wrap around its end.
TEST(DupeRing, IndexAgreesWithAScan) {
  std::mt19937 rng(12345);
  std::vector<std::uint32_t> pool(1500);
  for (std::uint32_t& crc : pool) crc = static_cast<std::uint32_t>(rng());
  for (const auto& [maxLimit, values] : {std::pair{80u, 120u}, std::pair{1200u, 1500u}}) {
    SCOPED_TRACE(maxLimit);
    auto crcOf = [&, values = values](std::uint32_t n) {
      return values == pool.size() ? pool[n % values] : n % values;
    };
    DupeRing r(50);
    for (int i = 0; i < 20000; ++i) {
      if (i % 3000 == 0) r.setLimit(static_cast<std::int32_t>(rng() % maxLimit));
      r.addDupeKey(static_cast<std::uint16_t>(rng() % 5), crcOf(static_cast<std::uint32_t>(rng())));
      const std::uint32_t probe = crcOf(static_cast<std::uint32_t>(rng()));
      bool scanned = std::any_of(r.keys().begin(), r.keys().end(),
                                 [&](const DupeKey& k) { return k.crc == probe; });
      ASSERT_EQ(r.containsDupe(probe), scanned) << "step " << i;
      if (r.takesKeys()) {
        ASSERT_LE(static_cast<std::int64_t>(r.size()), r.limit());
      }
    }
  }
}

class DupesFile : public ::testing::Test {
 protected:
  MemoryDos dos;
  static std::string record(std::uint16_t conf, std::uint32_t crc) {
    Bytes b;
    ByteWriter w(b);
    encode(DupeKey{conf, crc}, w);
    return asText(b);
  }
};

TEST_F(DupesFile, LoadAppliesTheLimitAndIgnoresAPartialRecord) {
  std::string file;
  for (std::uint32_t crc = 1; crc <= 5; ++crc) file += record(3, crc);
  dos.putFile("DUPES.DAT", file + "\x01\x02\x03");
  DupeRing r(3);
  int steps = 0;
  std::size_t ignored = 0;
  ASSERT_EQ(loadDupes(dos, "DUPES.DAT", r, [&] { ++steps; }, &ignored), DosCode::Ok);
  EXPECT_EQ(crcs(r), (std::vector<std::uint32_t>{3, 4, 5}));
  EXPECT_EQ(steps, 3);  // the older records are not even read
  EXPECT_EQ(ignored, 3u);
  EXPECT_EQ(loadDupes(dos, "MISSING.DAT", r), DosCode::FileNotFound);
}

// Loading reads the file's tail in pieces; the ring must come out as if
// every record had been added in turn, whatever the limit and the keys held.
TEST_F(DupesFile, LoadKeepsTheNewestRecordsInOrder) {
  constexpr std::uint32_t records = 30000;  // several read pieces
  std::string file;
  for (std::uint32_t crc = 1; crc <= records; ++crc) {
    file += record(static_cast<std::uint16_t>(crc % 7), crc);
  }
  dos.putFile("DUPES.DAT", file);
  for (std::int32_t limit : {1, 10000, 20000, 40000, 0, -3}) {
    SCOPED_TRACE(limit);
    DupeRing loaded(limit);
    DupeRing added(limit > 0 ? limit : dupeLoadWithoutLimit);
    loaded.loadDupeKey(1, 0xABCDEF);  // held before loading
    added.addDupeKey(1, 0xABCDEF);
    ASSERT_EQ(loadDupes(dos, "DUPES.DAT", loaded), DosCode::Ok);
    for (std::uint32_t crc = 1; crc <= records; ++crc) {
      added.addDupeKey(static_cast<std::uint16_t>(crc % 7), crc);
    }
    EXPECT_EQ(loaded.keys(), added.keys());
    EXPECT_EQ(loaded.containsDupe(0xABCDEF), added.containsDupe(0xABCDEF));
  }
}

TEST_F(DupesFile, SaveWritesOldestFirstAndLeavesNoTemporaryFile) {
  dos.putFile("DUPES.DAT", std::string(600, 'x'));
  DupeRing r(3);
  for (std::uint32_t crc = 10; crc <= 14; ++crc) r.addDupeKey(static_cast<std::uint16_t>(crc), crc);
  int steps = 0;
  ASSERT_EQ(saveDupes(dos, "DUPES.DAT", r, [&] { ++steps; }), DosCode::Ok);
  EXPECT_EQ(dos.fileText("DUPES.DAT"), record(12, 12) + record(13, 13) + record(14, 14));
  EXPECT_EQ(steps, 3);
  FindState found;
  ASSERT_EQ(dos.findFirst("*.*", attr::archive, found), DosCode::Ok);
  EXPECT_EQ(found.matches.size(), 1u);

  DupeRing back;
  ASSERT_EQ(loadDupes(dos, "DUPES.DAT", back), DosCode::Ok);
  EXPECT_EQ(back.keys(), r.keys());
}

// A save that fails at any step leaves the previous file whole and no
// temporary file behind.
TEST_F(DupesFile, FailedSaveKeepsTheOldFile) {
  const std::string old = record(1, 1) + record(1, 2);
  DupeRing r;
  r.addDupeKey(5, 5);
  for (FaultyDos::Op op : {FaultyDos::Op::CreateUnique, FaultyDos::Op::Write,
                           FaultyDos::Op::Sync, FaultyDos::Op::Close, FaultyDos::Op::Rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    dos.putFile("DUPES.DAT", old);
    FaultyDos faulty(dos);
    faulty.failNext(op, DosCode::DiskFull);
    EXPECT_EQ(saveDupes(faulty, "DUPES.DAT", r), DosCode::DiskFull);
    EXPECT_EQ(dos.fileText("DUPES.DAT"), old);
    EXPECT_EQ(dos.list(dos.currentDir()).size(), 1u);
  }
}

}  // namespace
}  // namespace qtoss
