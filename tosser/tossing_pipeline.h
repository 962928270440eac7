// The pipeline the qtoss program runs: the import and the export over the
// configured archivers, started through the Spawner main hands in (the
// real one in the program, a fake in tests).
//
// Encrypted packets (tosser/decrypt.h), the bad-message retoss
// (tosser/retoss.h) and the text-file import (tosser/text_import.h) each
// live in a file of their own and are called from here.
#pragma once

#include "runner/run_program.h"
#include "runner/spawner.h"
#include "tosser/archivers.h"
#include "tosser/import.h"
#include "tosser/pipeline.h"

namespace qtoss {

class TossingPipeline final : public RunPipeline {
 public:
  // dos and spawner must outlive the pipeline.
  TossingPipeline(DosServices& dos, Spawner& spawner);

  bool importRun(RunState& run) override;
  bool decryptRun(RunState& run) override;
  void exportRun(RunState& run) override;
  void retossBadMessages(RunState& run) override;
  void importTextFiles(RunState& run) override;
  // Every conference's base (and KEEPBAD's) opened without creating it, and
  // the program of every archiver command looked up as a run would.
  void checkRun(RunState& run, HubCheck& report) override;

 private:
  zip::UnpackLimits limitUnpacking(const TosserSettings& settings);
  PacketUnpacker unpacker(RunState& run);

  Spawner& spawner_;
  Runner runner_;
  Archivers archivers_;
};

}  // namespace qtoss
