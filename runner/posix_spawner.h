// Starts children with posix_spawn and an argument vector; no shell is ever
// involved. Redirection files are opened here, before the child starts, so
// that a failure is reported as run::badRedirection | DOS error.
#pragma once

#include "runner/spawner.h"

namespace qtoss {

class PosixSpawner final : public Spawner {
 public:
  RunResult run(const SpawnRequest& request) override;
  bool canExecute(const std::string& hostPath) const override;
};

}  // namespace qtoss
