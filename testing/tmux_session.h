// A program run in a real terminal for end-to-end tests: a tmux server of
// the test's own (its socket in a directory the test gives), one window of a
// fixed size running the program, keys sent to it and its screen read back.
// The server goes with the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qtoss::testing {

struct TmuxStart {
  std::vector<std::string> command;        // the program and its arguments
  std::filesystem::path workDir;           // where it starts
  std::map<std::string, std::string> env;  // set for it (TERM is tmux's own)
  int columns = 80;
  int rows = 25;
};

class TmuxSession {
 public:
  // Starts the program. Throws std::runtime_error when tmux is missing or
  // the session cannot start.
  TmuxSession(const std::filesystem::path& socketDir, const TmuxStart& start);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux's names ("Enter", "Tab", "F8", "M-b", "Down"), one each.
  void keys(const std::vector<std::string>& names);
  // Text typed as it is.
  void type(std::string_view text);
  // The screen as rows of text (UTF-8), joined by "\n".
  std::string screen();
  // Polls the screen until it shows text; false when the time ran out.
  bool waitFor(std::string_view text,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Polls until the screen no longer shows text.
  bool waitForGone(std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Waits for the program to end; its exit status, or -1 when it is still
  // running when the time runs out.
  int waitForExit(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

 private:
  std::string tmux(std::vector<std::string> args);

  std::string socket_;
  std::filesystem::path statusFile_;
};

}  // namespace qtoss::testing
