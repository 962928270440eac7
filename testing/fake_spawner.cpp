/*
 * Stores each request, then answers with the action registered for its program or with the default
 * result. Registration and lookup both go through programKey, so they agree on case, directory and
 * extension.
 */
#include "testing/fake_spawner.h"

#include "platform/ascii_text.h"

namespace qtoss::testing {

std::string programKey(std::string_view program) {
  std::size_t cut = program.find_last_of("/\\");
  if (cut != std::string_view::npos) program.remove_prefix(cut + 1);
  // The first dot counts: "a.b.c" gives "A".
  std::size_t dot = program.find('.');
  return upperText(program.substr(0, dot));
}

void FakeSpawner::on(std::string_view name, Action action) {
  actions_[programKey(name)] = std::move(action);
}

RunResult FakeSpawner::run(const SpawnRequest& request) {
  requests_.push_back(request);
  auto it = actions_.find(programKey(request.program));
  return it == actions_.end() ? defaultResult_ : it->second(request);
}

}  // namespace qtoss::testing
