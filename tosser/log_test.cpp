#include "tosser/log.h"

#include <gtest/gtest.h>

#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "tosser/run_aborted.h"

namespace qtoss {
namespace {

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
  ASSERT_EQ(log.open("qtoss.log"), DosCode::Ok);
  log.logLine("again");
  log.close();
  EXPECT_EQ(dos.fileText("QTOSS.LOG"),
            "01/03/01 09:05 QTOSS started\r\n\r\n01/03/01 10:00 again\r\n");
}

TEST(RunLog, AFailedWriteStopsTheRun) {
  MemoryDos base;
  FaultyDos dos(base);
  RunLog log(dos);
  ASSERT_EQ(log.open("QTOSS.LOG"), DosCode::Ok);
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
