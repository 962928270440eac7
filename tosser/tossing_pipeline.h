// The pipeline the qtoss program runs: the import and the export over the
// configured archivers, started through the Spawner main hands in (the
// real one in the program, a fake in tests).
//
// Encrypted packets, the bad-message retoss and the text-file import are
// not built yet and do nothing; with ENCRYPT on, no packet is tossed and
// none is deleted, and each packet waiting is reported as kept. Each gets a file of its own beside import.cpp when it is
// built, and is called from here.
#pragma once

#include "runner/run_program.h"
#include "runner/spawner.h"
#include "tosser/archivers.h"
#include "tosser/pipeline.h"

namespace qtoss {

class TossingPipeline final : public RunPipeline {
 public:
  // dos and spawner must outlive the pipeline.
  TossingPipeline(DosServices& dos, Spawner& spawner);

  bool importRun(RunState& run) override;
  bool decryptRun(RunState& run) override;
  void exportRun(RunState& run) override;
  void retossBadMessages(RunState&) override {}
  void importTextFiles(RunState&) override {}
  // Every conference's base (and KEEPBAD's) opened without creating it, and
  // the program of every archiver command looked up as a run would.
  void checkRun(RunState& run, HubCheck& report) override;

 private:
  void limitUnpacking(const TosserSettings& settings);

  Spawner& spawner_;
  Runner runner_;
  Archivers archivers_;
};

}  // namespace qtoss
