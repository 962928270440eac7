/*
 * Tests that a wrapper around an in-memory file system fails the calls it was told to and passes
 * the rest on. Each test adds rules to the wrapper, makes calls through it, then looks at the
 * memory services directly to see what got through. The order of calls matters, because each rule
 * counts calls down.
 */
#include "platform/faulty_dos.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory_dos.h"

namespace qtoss {
namespace {

using Op = FaultyDos::Op;

class FaultyDosTest : public ::testing::Test {
 protected:
  FaultyDosTest() : faulty_(mem_) { mem_.putFile("C:\\BASE.JHR", "abc"); }
  DosCode openBase(std::unique_ptr<DosFile>& f) {
    return faulty_.open("C:\\BASE.JHR", OpenMode::fromDos(dosModeReadWriteDenyNone), f);
  }
  // Declared before faulty_, which keeps a reference to it, so it is built first and destroyed
  // last.
  MemoryDos mem_;
  FaultyDos faulty_;
};

TEST_F(FaultyDosTest, CountdownThenFailuresThenThrough) {
  // One call passes, two fail and the rest pass, so the four opens below give Ok, AccessDenied,
  // AccessDenied, Ok.
  faulty_.failNext(Op::Open, DosCode::AccessDenied, 2, 1);
  std::unique_ptr<DosFile> f;
  EXPECT_EQ(openBase(f), DosCode::Ok);  // the one let through first
  EXPECT_EQ(openBase(f), DosCode::AccessDenied);
  EXPECT_FALSE(f);
  EXPECT_EQ(openBase(f), DosCode::AccessDenied);
  EXPECT_EQ(openBase(f), DosCode::Ok);
  EXPECT_EQ(faulty_.calls(Op::Open), 4);
  EXPECT_EQ(faulty_.injected(Op::Open), 2);
  EXPECT_EQ(mem_.openCount(), 2u);  // failed calls never reach the wrapped services
}

TEST_F(FaultyDosTest, ForeverUntilCleared) {
  faulty_.failNext(Op::Remove, DosCode::AccessDenied, FaultyDos::forever);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(faulty_.remove("C:\\BASE.JHR"), DosCode::AccessDenied);
  EXPECT_TRUE(mem_.exists("C:\\BASE.JHR"));
  faulty_.clear();
  EXPECT_EQ(faulty_.remove("C:\\BASE.JHR"), DosCode::Ok);
  EXPECT_FALSE(mem_.exists("C:\\BASE.JHR"));
}

TEST_F(FaultyDosTest, OpenFilesFailToo) {
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(openBase(f), DosCode::Ok);
  faulty_.failNext(Op::Lock, DosCode::LockViolation, 3);
  faulty_.failNext(Op::Write, DosCode::DiskFull, 1, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f->lockRegion(0, 1), DosCode::LockViolation);
  // Also shows that the refused calls took no lock, since one on the same byte would make this
  // overlap and fail.
  EXPECT_EQ(f->lockRegion(0, 1), DosCode::Ok);
  EXPECT_EQ(f->write(asBytes("x")), DosCode::Ok);
  EXPECT_EQ(f->write(asBytes("y")), DosCode::DiskFull);
  // The x went to offset 0, and the refused y would have changed offset 1.
  EXPECT_EQ(mem_.fileText("C:\\BASE.JHR"), "xbc");
  std::uint8_t buf[3];
  std::size_t got = 0;
  faulty_.failNext(Op::Read, DosCode::AccessDenied);
  // The write left the position at 1; without going back, the last read would get 2 bytes, not 3.
  ASSERT_EQ(f->seek(0), DosCode::Ok);
  EXPECT_EQ(f->read(buf, got), DosCode::AccessDenied);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f->read(buf, got), DosCode::Ok);
  EXPECT_EQ(got, 3u);
}

TEST_F(FaultyDosTest, FailuresCanBeAimedAtOneFile) {
  mem_.putFile("C:\\DUPES.DAT", "d");
  faulty_.failNextFor(Op::Open, "dupes.dat", DosCode::FileNotFound, FaultyDos::forever);
  faulty_.failNextFor(Op::Read, "BASE", DosCode::ReadFault);
  std::unique_ptr<DosFile> f;
  EXPECT_EQ(faulty_.open("C:\\DUPES.DAT", OpenMode{}, f), DosCode::FileNotFound);
  ASSERT_EQ(openBase(f), DosCode::Ok);
  std::uint8_t buf[1];
  std::size_t got = 0;
  EXPECT_EQ(f->read(buf, got), DosCode::ReadFault);
}

TEST_F(FaultyDosTest, ObserverSeesEachCallFirstAndItsRulesApplyToThatCall) {
  // Declared before f, so it outlives the file whose calls the observer records here.
  std::vector<std::pair<Op, std::string>> seen;
  faulty_.setObserver([&](Op op, std::string_view path) {
    seen.emplace_back(op, std::string(path));
    // Added while the write is being reported, yet it fails that same write, so the file keeps
    // "abc".
    if (op == Op::Write) faulty_.failNext(Op::Write, DosCode::DiskFull);
  });
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(openBase(f), DosCode::Ok);
  EXPECT_EQ(f->write(asBytes("x")), DosCode::DiskFull);
  EXPECT_EQ(mem_.fileText("C:\\BASE.JHR"), "abc");
  const std::vector<std::pair<Op, std::string>> expected{{Op::Open, "C:\\BASE.JHR"},
                                                         {Op::Write, "C:\\BASE.JHR"}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace qtoss
