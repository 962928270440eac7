/*
 * Runs Runner against a temporary C: drive where copies of a probe program stand in for real
 * tools. The tests set env_ and install files first, then run a tail and compare the RunResult,
 * the probe's record of its arguments, or the files its streams were sent to. One test also uses a
 * fake spawner to look at the request itself.
 */
#include "runner/run_program.h"

#include "runner/posix_spawner.h"
#include "runner/runner_fixture.h"
#include "testing/fake_spawner.h"

namespace qtoss {
namespace {

using testing::readWholeFile;
using testing::writeWholeFile;

// The fixture starts each test with PATH and COMSPEC empty, so a test that needs a processor found
// must set one of them. runner_ keeps a processor it has found, so this has to happen before the
// first run.
class RunProgramTest : public testing::RunnerFixture {
 protected:
  RunResult runTail(std::string_view program, std::string_view tail) {
    return runner_.runProgram(program, tail, swap::callersMethods, swap::callersNeeded);
  }
  PosixSpawner spawner_;
  Runner runner_{dos_, spawner_};
};

TEST_F(RunProgramTest, ComspecWithPathAndSwitchRunsBatchFiles) {
  installProbe("DOS/COMMAND.COM");
  writeWholeFile(tmp_.path() / "JOB.BAT", "@echo off");
  env_["COMSPEC"] = "C:\\DOS\\COMMAND.COM /E:1024";
  runner_.findCommandProcessor();
  EXPECT_EQ(runner_.commandProcessorPath(), "C:\\DOS\\COMMAND.COM");
  EXPECT_EQ(runner_.commandProcessorArgs(), "/E:1024 ");

  // The probe stands in for COMMAND.COM, so the batch file's text is not executed; the record
  // shows what the processor was given.
  ASSERT_EQ(runTail("C:\\JOB.BAT", "one two >NUL"), run::ok);
  EXPECT_EQ(probeRecord(), "argv0=" + tmp_.file("DOS/COMMAND.COM") + "\narg=/E:1024\narg=/c\narg=" +
                               tmp_.file("JOB.BAT") + "\narg=one\narg=two\nend\n");
}

TEST_F(RunProgramTest, CommandProcessorFoundAlongPathWhenComspecIsUnset) {
  installProbe("UTIL/COMMAND.COM");
  env_["PATH"] = dir("UTIL");
  runner_.findCommandProcessor();
  EXPECT_EQ(dos_.hostPath(runner_.commandProcessorPath()), tmp_.file("UTIL/COMMAND.COM"));
  EXPECT_EQ(runner_.commandProcessorArgs(), "");
}

TEST_F(RunProgramTest, BatchFileWithoutCommandProcessor) {
  writeWholeFile(tmp_.path() / "JOB.BAT", "@echo off");
  // The same refusal is reached in two ways: here runProgram puts "/c" in front itself, and in the
  // next call the caller writes it.
  EXPECT_EQ(runTail("C:\\JOB.BAT", ""), run::noCommandProcessor);
  EXPECT_EQ(runTail("", "/c C:\\JOB.BAT"), run::noCommandProcessor);
}

TEST_F(RunProgramTest, CallersTailReachesChildWithoutRedirection) {
  installProbe("BIN/arj");
  env_["PATH"] = dir("BIN");
  // A second Runner on the fake spawner lets the words be compared before a real child starts.
  testing::FakeSpawner fake;
  Runner runner(dos_, fake);
  ASSERT_EQ(runner.runProgram("", "/c ARJ e -y P.QWK D:\\ >NUL", swap::callersMethods,
                              swap::callersNeeded),
            run::ok);
  ASSERT_EQ(fake.requests().size(), 1u);
  const SpawnRequest& r = fake.requests()[0];
  EXPECT_EQ(r.program, tmp_.file("BIN/arj"));
  // Words of the text are handed over as written.
  EXPECT_EQ(r.args, (std::vector<std::string>{"e", "-y", "P.QWK", "D:\\"}));
  EXPECT_EQ(r.output.kind, StreamRedirect::Kind::NullDevice);
  EXPECT_EQ(r.input.kind, StreamRedirect::Kind::Inherit);
  EXPECT_EQ(r.error.kind, StreamRedirect::Kind::Inherit);

  // The real child: its output goes where the tail says, nowhere else.
  ASSERT_EQ(runTail("", "/c ARJ e -y P.QWK >" + tmp_.file("out.txt")), run::ok);
  EXPECT_EQ(readWholeFile(tmp_.path() / "out.txt"), "probe-out\n");
  EXPECT_EQ(probeRecord(), "argv0=" + tmp_.file("BIN/arj") + "\narg=e\narg=-y\narg=P.QWK\nend\n");
}

TEST_F(RunProgramTest, AppendErrorAndInputRedirections) {
  installProbe("BIN/probe");
  const std::string log = tmp_.file("out.log");
  ASSERT_EQ(runTail(tmp_.file("BIN/probe"), ">>" + log), run::ok);  // creates
  ASSERT_EQ(runTail(tmp_.file("BIN/probe"), ">>" + log), run::ok);  // appends
  EXPECT_EQ(readWholeFile(log), "probe-out\nprobe-out\n");

  ASSERT_EQ(runTail(tmp_.file("BIN/probe"), ">NUL >&" + tmp_.file("err.txt")), run::ok);
  EXPECT_EQ(readWholeFile(tmp_.path() / "err.txt"), "probe-err\n");

  writeWholeFile(tmp_.path() / "in.txt", "typed");
  ::setenv("QTOSS_PROBE_STDIN", "1", 1);
  ASSERT_EQ(runTail(tmp_.file("BIN/probe"), "<" + tmp_.file("in.txt") + " >NUL"), run::ok);
  EXPECT_NE(probeRecord().find("stdin=typed\n"), std::string::npos);
}

TEST_F(RunProgramTest, ResultCodes) {
  installProbe("BIN/probe");
  dir("EMPTY");
  env_["PATH"] = dir("EMPTY");
  struct Case {
    std::string program, tail;
    RunResult result;
  };
  // Plain badRedirection comes from the parser; with | 2 it comes from the failed open of the
  // missing input file, so the low byte holds the DOS error. A lone "/c" names no program to start
  // and ends as ok.
  const Case cases[] = {
      {"C:\\BIN\\PRO*", "", run::notFound | 3},
      {"1:\\BIN\\probe", "", run::notFound | 4},
      {"C:\\MISSING\\probe", "", run::notFound | 2},
      {"NOWHERE", "", run::notFound},
      {"", "/c NOWHERE x", run::notFound},
      {tmp_.file("BIN/probe"), ">a >b", run::badRedirection},
      {tmp_.file("BIN/probe"), "x >  ", run::badRedirection},
      {tmp_.file("BIN/probe"), "<" + tmp_.file("no-such-file"), run::badRedirection | 2},
      {"", "/c", run::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " | " + c.tail);
    EXPECT_EQ(runTail(c.program, c.tail), c.result);
  }
  // The ">a >b" tail is refused as a whole before anything is opened, so not even its first name
  // may leave a file.
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "a"));
  ::setenv("QTOSS_PROBE_EXIT", "7", 1);
  EXPECT_EQ(runTail(tmp_.file("BIN/probe"), ">NUL"), 7);
}

}  // namespace
}  // namespace qtoss
