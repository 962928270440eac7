#include "tosser/tossing_pipeline.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tosser/export.h"
#include "tosser/import.h"

namespace qtoss {

TossingPipeline::TossingPipeline(DosServices& dos, Spawner& spawner)
    : runner_(dos, spawner), archivers_(dos, runner_) {}

// What the built-in PKUNZIP may write for one packet: UNPACKLIMIT.
void TossingPipeline::limitUnpacking(const TosserSettings& settings) {
  const auto megabytes = static_cast<std::uint64_t>(std::max(settings.unpackLimitMb, 0));
  runner_.setUnpackLimits(zip::UnpackLimits{zip::defaultMaxMembers, megabytes << 20});
}

bool TossingPipeline::importRun(RunState& run) {
  limitUnpacking(run.settings);
  Importer importer(run, [this, &run](const std::string& archive, const std::string& target) {
    (void)archivers_.detectArchiver(run.settings.archivers, archive, target);
    run.releaseTimeSlice();
    return UnpackReport{archivers_.unpackProblem(), archivers_.unpackFullFile(),
                        archivers_.unpackerStatus()};
  });
  importer.importRun();
  return true;
}

// Nothing is tossed, so every packet of the hub waiting in QWKPATH or in the
// ENCRYPT directory stays, and the run says it kept them.
bool TossingPipeline::decryptRun(RunState& run) {
  run.log.logLine("Encrypted packets are not supported yet: nothing tossed");
  const TosserSettings& s = run.settings;
  std::vector<std::pair<std::string, std::string>> places{{s.qwkPath, run.bbsId + ".Q*"}};
  if (!s.encryptMask.empty()) places.emplace_back(s.encryptDir, s.encryptMask);
  for (const auto& [dir, pattern] : places) {
    FindState found;
    if (!isOk(run.dos.findFirst(dir + pattern, attr::archive, found))) continue;
    do {
      const std::string& name = found.current.name;
      run.log.logLine("Kept " + dir + name + ": encrypted packets are not supported yet");
      run.outcome.packetKept(name, "encrypted packets are not supported yet");
    } while (isOk(run.dos.findNext(found)));
  }
  return false;
}

void TossingPipeline::exportRun(RunState& run) {
  limitUnpacking(run.settings);
  (void)qtoss::exportRun(run, archivers_);
}

}  // namespace qtoss
