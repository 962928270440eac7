/*
 * Checks the batch record first as bytes in memory, then as a file on MemoryDos. One sample batch
 * serves all the tests: it is encoded and compared after decoding, damaged in chosen places, and
 * written over a longer record.
 */
#include "tosser/batch_record.h"

#include <gtest/gtest.h>

#include "platform/memory_dos.h"

namespace qtoss {
namespace {

// The second base has offsets beyond 32 bits, so losing a high half would show. The messages cover
// a keyed one, one in no base and one stored without a key.
Batch sample() {
  Batch b;
  b.packet = PacketStamp{"HUB.QWK", 123456, 0x5A2B1C3D};
  b.from = ResumePoint{40, 0xCAFEF00D};
  b.bases = {{"JC:\\MSGS\\A", HeldPlace{8, 1024, 4096}},
             {"JC:\\MSGS\\B", HeldPlace{0x1'0000'0008, 0x2'0000'0000, 0x2'0000'0400}}};
  b.messages = {{0, true, DupeKey{1, 0x11111111}},
                {inNoBase, false, DupeKey{9, 0x22222222}},
                {1, false, DupeKey{2, 0x33333333}}};
  return b;
}

// Batch has no operator== of its own, so the fields are compared singly.
void expectSame(const Batch& a, const Batch& b) {
  EXPECT_EQ(a.packet.name, b.packet.name);
  EXPECT_EQ(a.packet.size, b.packet.size);
  EXPECT_EQ(a.packet.dosTime, b.packet.dosTime);
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.bases, b.bases);
  EXPECT_EQ(a.messages, b.messages);
}

TEST(BatchFile, RoundTripsAndItsSizeIsItsFields) {
  const Bytes bytes = encodeBatch(sample());
  // 28 fixed, 2 + 7 name, 2 bases of 2 + 10 + 24, 4 + 3 * 10 messages, 4 CRC.
  EXPECT_EQ(bytes.size(), 28u + 9 + 2 + 2 * 36 + 4 + 30 + 4);
  Batch back;
  ASSERT_TRUE(decodeBatch(bytes, back));
  expectSame(back, sample());
}

// What a kill in the middle of the write, or a cleared file, leaves stands
// for no batch; a longer file behind a whole record does not matter.
TEST(BatchFile, ARecordCutShortOrChangedIsNone) {
  const Bytes whole = encodeBatch(sample());
  Batch back;
  // The last cut leaves 148 of 149 bytes, so the stored length exceeds what is there.
  for (std::size_t cut : {std::size_t{0}, std::size_t{4}, std::size_t{27}, whole.size() - 1}) {
    EXPECT_FALSE(decodeBatch(std::span(whole).first(cut), back)) << cut;
  }
  // Hits the signature, the packet size, the first base id's length and the CRC itself.
  for (std::size_t at : {std::size_t{0}, std::size_t{12}, std::size_t{40}, whole.size() - 1}) {
    Bytes changed = whole;
    changed[at] ^= 0x01;
    EXPECT_FALSE(decodeBatch(changed, back)) << at;
  }
  Bytes longer = whole;
  longer.insert(longer.end(), 100, 0x55);
  EXPECT_TRUE(decodeBatch(longer, back));
}

TEST(BatchRecordFile, WrittenOverALongerOneLoadsAndClearedLoadsNothing) {
  MemoryDos dos;
  BatchRecord record(dos, "HUB.RSB");
  Batch b;
  bool found = true;
  ASSERT_EQ(record.load(b, found), DosCode::Ok);
  EXPECT_FALSE(found);  // no file
  Batch big = sample();
  // With 50 messages the record takes 619 bytes; the sample's 149 then leave an old tail behind
  // them, which load must ignore.
  big.messages.resize(50, BatchMessage{});
  ASSERT_EQ(record.write(big), DosCode::Ok);
  ASSERT_EQ(record.write(sample()), DosCode::Ok);
  ASSERT_EQ(record.load(b, found), DosCode::Ok);
  ASSERT_TRUE(found);
  expectSame(b, sample());
  ASSERT_EQ(record.clear(), DosCode::Ok);
  ASSERT_EQ(record.load(b, found), DosCode::Ok);
  EXPECT_FALSE(found);
  ASSERT_EQ(record.close(), DosCode::Ok);
}

}  // namespace
}  // namespace qtoss
