#include "tosser/tossing_pipeline.h"

#include "tosser/export.h"
#include "tosser/import.h"

namespace qtoss {

TossingPipeline::TossingPipeline(DosServices& dos, Spawner& spawner)
    : runner_(dos, spawner), archivers_(dos, runner_) {}

bool TossingPipeline::importRun(RunState& run) {
  Importer importer(run, [this, &run](const std::string& archive, const std::string& target) {
    (void)archivers_.detectArchiver(run.settings.archivers, archive, target);
    run.releaseTimeSlice();
  });
  importer.importRun();
  return true;
}

bool TossingPipeline::decryptRun(RunState& run) {
  run.log.logLine("Encrypted packets are not supported yet: nothing tossed");
  return false;
}

void TossingPipeline::exportRun(RunState& run) { (void)qtoss::exportRun(run, archivers_); }

}  // namespace qtoss
