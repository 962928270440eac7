// The direction runs and the post-run actions, as the driver calls them.
#pragma once

#include "tosser/hub_check.h"
#include "tosser/run_state.h"

namespace qtoss {

class RunPipeline {
 public:
  virtual ~RunPipeline() = default;

  // Import of the hub's packets (decryptRun first opens encrypted ones). True
  // when the packets were tossed and may be deleted; the driver deletes
  // <bbsid>.Q* from QWKPATH only then.
  virtual bool importRun(RunState& run) = 0;
  virtual bool decryptRun(RunState& run) = 0;
  virtual void exportRun(RunState& run) = 0;
  // Bad-message mode KEEP: move bad messages whose conference now has a base.
  virtual void retossBadMessages(RunState& run) = 0;
  // Post the IMPORT= text files as messages to the sysop.
  virtual void importTextFiles(RunState& run) = 0;
  // `qtoss --check`: after the driver has read the configuration into run
  // (over a DosServices that changes nothing), looks at what only the
  // pipeline knows: the conferences' bases and the archivers.
  virtual void checkRun(RunState& run, HubCheck& report) {
    (void)run;
    report.note("bases and archivers are not looked at by this pipeline");
  }
};

}  // namespace qtoss
