/*
 * Checks the line prefix and the run log over a MemoryDos, whose clock each test sets and whose
 * file text it reads back. Plain lines are expected in the file at once, while progress lines are
 * held, so the tests look at the file between calls to see when a batch goes out. The last test
 * puts a FaultyDos in between to make a write fail.
 */
#include "tosser/log.h"

#include <gtest/gtest.h>

#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "tosser/run_aborted.h"

namespace qtoss {
namespace {

// The year keeps only its last two digits, so 2100 gives 00, and seconds are dropped without
// rounding: 23:59:59 stays 23:59.
TEST(LogPrefix, TwoDigitFields) {
  struct Case {
    LocalTime t;
    std::string_view prefix;
  } cases[] = {
      {{2001, 1, 3, 9, 5, 0, 0}, "01/03/01 09:05 "},
      {{1999, 12, 31, 23, 59, 59, 0}, "12/31/99 23:59 "},
      {{2100, 7, 4, 0, 0, 0, 0}, "07/04/00 00:00 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(logPrefix(c.t), c.prefix);
  }
}

TEST(RunLog, AppendsDatedLinesAndCreatesTheFile) {
  MemoryDos dos;
  dos.setNow({2001, 1, 3, 9, 5, 0, 0});
  {
    RunLog log(dos);
    ASSERT_EQ(log.open("QTOSS.LOG"), DosCode::Ok);
    log.logLine("QTOSS started");
    log.emptyLine();
    log.close();
  }
  dos.setNow({2001, 1, 3, 10, 0, 0, 0});
  RunLog log(dos);
  // The lower-case name must reach the same file, since the check below expects both runs' lines
  // in it.
  ASSERT_EQ(log.open("qtoss.log"), DosCode::Ok);
  log.logLine("again");
  log.close();
  EXPECT_EQ(dos.fileText("QTOSS.LOG"),
            "01/03/01 09:05 QTOSS started\r\n\r\n01/03/01 10:00 again\r\n");
}

// Progress lines wait for the next plain line, close, a second's age or a
// full batch; whatever sends them, they keep their order and their time.
TEST(RunLog, ProgressLinesGoOutTogetherInOrder) {
  MemoryDos dos;
  dos.setNow({2001, 1, 3, 9, 5, 0, 0});
  RunLog log(dos);
  ASSERT_EQ(log.open("QTOSS.LOG"), DosCode::Ok);
  log.logProgress("one");
  dos.setNow({2001, 1, 3, 9, 6, 0, 0});
  log.logProgress("two");
  // Setting the clock a minute ahead does not age the held line; the hold time is tested with
  // advanceMs below.
  EXPECT_EQ(dos.fileText("QTOSS.LOG"), "");
  log.logLine("plain");
  EXPECT_EQ(dos.fileText("QTOSS.LOG"),
            "01/03/01 09:05 one\r\n01/03/01 09:06 two\r\n01/03/01 09:06 plain\r\n");

  log.logProgress("three");
  // One millisecond short of the hold, so "four" joins "three" in memory; the next millisecond
  // completes it and "five" sends all three.
  dos.advanceMs(RunLog::progressHoldMs - 1);
  log.logProgress("four");
  EXPECT_EQ(dos.fileText("QTOSS.LOG").find("three"), std::string::npos);
  dos.advanceMs(1);
  log.logProgress("five");
  EXPECT_NE(dos.fileText("QTOSS.LOG").find("four\r\n01/03/01 09:06 five\r\n"), std::string::npos);

  const std::string filler(100, 'x');
  std::size_t lines = 0;
  const std::size_t before = dos.fileText("QTOSS.LOG").size();
  while (dos.fileText("QTOSS.LOG").size() == before) {
    log.logProgress(filler);
    ++lines;
    // Ends the loop if no batch ever goes out: each line adds at least one byte, so fewer than
    // progressBatchBytes lines must fill it.
    ASSERT_LT(lines, RunLog::progressBatchBytes);
  }
  EXPECT_GE(dos.fileText("QTOSS.LOG").size() - before, RunLog::progressBatchBytes);
  log.logProgress("last");
  log.close();
  EXPECT_TRUE(dos.fileText("QTOSS.LOG").ends_with(filler + "\r\n01/03/01 09:06 last\r\n"));
}

// A run that ends on an exception drops its log without closing it: what
// it held is written all the same.
TEST(RunLog, HeldLinesAreWrittenWhenTheLogIsDropped) {
  MemoryDos dos;
  dos.setNow({2001, 1, 3, 9, 5, 0, 0});
  {
    RunLog log(dos);
    ASSERT_EQ(log.open("QTOSS.LOG"), DosCode::Ok);
    log.logProgress("Exporting Msg #1 From Main");
  }
  EXPECT_EQ(dos.fileText("QTOSS.LOG"), "01/03/01 09:05 Exporting Msg #1 From Main\r\n");
}

TEST(RunLog, AFailedWriteStopsTheRun) {
  MemoryDos base;
  FaultyDos dos(base);
  RunLog log(dos);
  ASSERT_EQ(log.open("QTOSS.LOG"), DosCode::Ok);
  // Armed after the open, so that the fault meets the write of the line.
  dos.failNext(FaultyDos::Op::Write, DosCode::DiskFull);
  try {
    log.logLine("lost");
    FAIL() << "no RunAborted";
  } catch (const RunAborted& stop) {
    EXPECT_EQ(stop.code(), DosCode::DiskFull);
    EXPECT_NE(std::string(stop.what()).find("QTOSS.LOG"), std::string::npos);
  }
}

}  // namespace
}  // namespace qtoss
