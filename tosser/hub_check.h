// What `qtoss --check HUB` prints: one line per thing looked at, marked
// "ok", "note" (worth knowing, no harm to a run) or "PROBLEM" (a run would
// stop, or keep mail back), and a last line that sums up.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace qtoss {

class HubCheck {
 public:
  explicit HubCheck(std::ostream& out) : out_(out) {}

  void ok(std::string_view text) { line("ok     ", text); }
  void note(std::string_view text) { line("note   ", text); }
  void problem(std::string_view text) {
    ++problems_;
    line("PROBLEM", text);
  }
  int problems() const { return problems_; }

 private:
  void line(std::string_view mark, std::string_view text) { out_ << mark << " " << text << "\n"; }

  std::ostream& out_;
  int problems_ = 0;
};

}  // namespace qtoss
