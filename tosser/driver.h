// The tosser's run: command line, environment, configuration, the direction
// run, totals and the duplicate ring, in their fixed order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/dos_services.h"
#include "tosser/pipeline.h"

namespace qtoss {

inline constexpr std::string_view usageLine = "Command format: QTOSS bbsid [/I]";
// The exit code of a run that gave up waiting for another run's run lock.
inline constexpr int runLockedExitCode = 102;

// Runs qtoss with args (without the program name). Returns the exit code of a
// normal run; a required file that fails throws RunAborted. console may be
// null (nothing is drawn); usage, help and version go to out.
int runTosser(const std::vector<std::string>& args, DosServices& dos, RunPipeline& pipeline,
              Console* console, std::ostream& out);

}  // namespace qtoss
