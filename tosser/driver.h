// The tosser's run: command line, environment, configuration, the direction
// run, totals and the duplicate ring, in their fixed order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/dos_services.h"
#include "tosser/pipeline.h"
#include "tosser/run_outcome.h"

namespace qtoss {

inline constexpr std::string_view usageLine = "Command format: QTOSS bbsid [/I]";
// The exit code of a run that gave up waiting for another run's run lock.
inline constexpr int runLockedExitCode = 102;

// Runs qtoss with args (without the program name). Returns how a run that
// did not stop ended (exit code 0 for usage, help and version); a required
// file that fails throws RunAborted. console may be null (nothing is drawn);
// usage, help and version go to out.
RunOutcome runTosser(const std::vector<std::string>& args, DosServices& dos,
                     RunPipeline& pipeline, Console* console, std::ostream& out);

// The program: runTosser, with every way a run ends turned into the exit
// code. For any code but 0 one line goes to err: the reason and, when the
// log holds the details, "see QTOSS.LOG".
int qtossProgram(const std::vector<std::string>& args, DosServices& dos, RunPipeline& pipeline,
                 Console* console, std::ostream& out, std::ostream& err);

}  // namespace qtoss
