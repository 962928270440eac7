// A Spawner for tests: records every request and answers by program name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runner/spawner.h"

namespace qtoss::testing {

class FakeSpawner final : public Spawner {
 public:
  using Action = std::function<RunResult(const SpawnRequest&)>;

  // Runs action for a program whose file name, without directory or
  // extension, is name (any case), e.g. "arj" for "/usr/bin/arj".
  void on(std::string_view name, Action action);
  // What a program without an action returns (0 unless set).
  void setDefaultResult(RunResult result) { defaultResult_ = result; }
  // What canExecute answers for every file (true unless set).
  void setExecutable(bool executable) { executable_ = executable; }

  RunResult run(const SpawnRequest& request) override;
  bool canExecute(const std::string&) const override { return executable_; }

  const std::vector<SpawnRequest>& requests() const { return requests_; }

 private:
  std::map<std::string, Action> actions_;
  std::vector<SpawnRequest> requests_;
  RunResult defaultResult_ = run::ok;
  bool executable_ = true;
};

// The key FakeSpawner matches programs by: "ARJ" for "/usr/bin/arj.exe".
std::string programKey(std::string_view program);

}  // namespace qtoss::testing
